# The demo instruments as the plug-in's programs: a copy of the plug-in file with the demo
# instruments in the folder beside it, listed by the headless host, then a program change to
# "Demo Keys" that loads and plays.
#   cmake -DHOST=... -DMAKE_DEMO=... -DPLUGIN=<KRVWin.vst3 or KRVWin.so> -DWORK=<folder> -P DemoPrograms.cmake

include("${CMAKE_CURRENT_LIST_DIR}/PluginCopy.cmake")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    message("${output}")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} exited with ${result}: ${errors}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect text)
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "missing from the output: ${text}")
    endif()
endfunction()

run("${MAKE_DEMO}" "${WORK}/${plugin_stem}.instruments")

run("${HOST}" programs "${plugin}")
expect("programs: 2")
expect("  program 0: Demo Keys Embedded")
expect("  program 1: Demo Keys\n")

# A note on the loaded instrument must sound.
run("${HOST}" render "${plugin}" "${WORK}/demo.wav" --program-name "Demo Keys" --seconds 1 --notes "60@0+0.5v100")
expect("32 channels, 48000 frames")
string(REGEX MATCH "peak ([0-9.e-]+)" peak_text "${output}")
if(NOT CMAKE_MATCH_1 GREATER 0.01)
    message(FATAL_ERROR "the demo instrument did not sound (${peak_text})")
endif()
