# Runs tessaly_host snapshot and checks the PNG it writes: the signature and a picture size that
# is not empty. It uses the display it is given, or starts one through RUNNER when there is none.
# With -DNO_DISPLAY=1 it checks instead that the host refuses with a clear message.
#   cmake -DHOST=... -DPLUGIN=... -DOUT=picture.png [-DRUNNER=scripts/with-xvfb.sh] [-DNO_DISPLAY=1] -P Snapshot.cmake

file(REMOVE "${OUT}")
# The picture folder is shared with the editor tests, which may not have run (or made it) yet.
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
if(NO_DISPLAY OR NOT "$ENV{DISPLAY}" STREQUAL "")
    set(RUNNER "")
endif()
execute_process(COMMAND ${RUNNER} ${HOST} snapshot ${PLUGIN} ${OUT} --settle-ms 500
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
message("${output}${errors}")

if(NO_DISPLAY)
    if(result EQUAL 0 OR EXISTS "${OUT}")
        message(FATAL_ERROR "a snapshot without a display must fail without writing a picture")
    endif()
    string(FIND "${errors}" "no display" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the host did not say that there is no display")
    endif()
    return()
endif()

if(NOT result EQUAL 0)
    message(FATAL_ERROR "tessaly_host snapshot exited with ${result}")
endif()
if(NOT EXISTS "${OUT}")
    message(FATAL_ERROR "no picture written to ${OUT}")
endif()
file(READ "${OUT}" header LIMIT 24 HEX)
string(SUBSTRING "${header}" 0 16 signature)
string(SUBSTRING "${header}" 32 16 size)
if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${OUT} is not a PNG file")
endif()
if(size MATCHES "^00000000" OR size MATCHES "00000000$")
    message(FATAL_ERROR "${OUT} has no pixels")
endif()
