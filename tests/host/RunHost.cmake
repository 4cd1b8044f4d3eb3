# Runs the headless host once and checks its output: every line of EXPECT (a list) must appear
# in what it prints, and it must exit with 0.
#   cmake -DHOST=... -DARGS=a;b;c -DEXPECT=line1;line2 -P RunHost.cmake

execute_process(COMMAND ${HOST} ${ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "tessaly_host exited with ${result}: ${errors}")
endif()
foreach(line IN LISTS EXPECT)
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing from the host's output: ${line}")
    endif()
endforeach()
