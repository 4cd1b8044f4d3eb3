# The skins that once took the host down (tools/fuzz/HostileSkins.h), each carried by an
# instrument in the folder beside a copy of the plug-in file, opened by tessaly_host snapshot one
# program after another: every snapshot returns well within its time with a picture of the editor.
# The seeds' other instruments (the built-in layout, the demo skin) come along.
#   cmake -DHOST=... -DSEEDS=<tessaly_fuzz_seeds> -DPLUGIN=<KRVWin.vst3 or KRVWin.so> -DWORK=<folder>
#         [-DRUNNER=scripts/with-xvfb.sh] -P HostileSkinSnapshots.cmake

include("${CMAKE_CURRENT_LIST_DIR}/PluginCopy.cmake")
if(NOT "$ENV{DISPLAY}" STREQUAL "")
    set(RUNNER "")
endif()

execute_process(COMMAND "${SEEDS}" "${WORK}/seeds" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "tessaly_fuzz_seeds exited with ${result}")
endif()
file(GLOB instruments "${WORK}/seeds/instrument/*.tvq")
list(LENGTH instruments count)
file(COPY ${instruments} DESTINATION "${WORK}/${plugin_stem}.instruments")

math(EXPR last "${count} - 1")
foreach(program RANGE ${last})
    set(picture "${WORK}/program-${program}.png")
    execute_process(COMMAND ${RUNNER} "${HOST}" snapshot "${plugin}" "${picture}" --program ${program} --settle-ms 500
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
    message("program ${program}: ${output}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "snapshot of program ${program} ended with ${result} (a time-out reads as a text): ${errors}")
    endif()
    if(NOT EXISTS "${picture}")
        message(FATAL_ERROR "no picture of program ${program}")
    endif()
endforeach()
