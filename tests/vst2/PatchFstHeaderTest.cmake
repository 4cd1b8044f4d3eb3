# The private copy of fst.h (cmake/PatchFstHeader.cmake) on the installed header and on damaged
# copies of it: the installed one gets the published values, and a header where a corrected text
# is missing or doubled stops the build, naming that text, instead of leaving a placeholder.
#   cmake -DFST_SOURCE=<fst.h> -DPATCH=<PatchFstHeader.cmake> -DWORK=<folder> -P PatchFstHeaderTest.cmake

cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(READ "${FST_SOURCE}" original)

set(tail_size "FST_EFFECT_OPCODE_UNKNOWN(GetTailSize),")
set(pin_stereo "FST_FLAG_UNKNOWN(PinIsStereo),")
string(REPLACE "${tail_size}" "" without_tail_size "${original}")
string(REPLACE "${pin_stereo}" "${pin_stereo}\n  ${pin_stereo}" doubled_pin_stereo "${original}")

# Rows of: case name, header variable, expected error text ("" for success).
set(cases
    installed original ""
    missing_opcode without_tail_size "GetTailSize: 'FST_EFFECT_OPCODE_UNKNOWN(GetTailSize),' was not found"
    doubled_flag doubled_pin_stereo "PinIsStereo: 'FST_FLAG_UNKNOWN(PinIsStereo),' occurs more than once")

list(LENGTH cases count)
math(EXPR last "${count} - 3")
foreach(row RANGE 0 ${last} 3)
    math(EXPR header_at "${row} + 1")
    math(EXPR error_at "${row} + 2")
    list(GET cases ${row} name)
    list(GET cases ${header_at} header)
    list(GET cases ${error_at} expected_error)

    file(WRITE "${WORK}/${name}/fst.h" "${${header}}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DFST_SOURCE=${WORK}/${name}/fst.h -DFST_OUT=${WORK}/${name}/out/fst.h -P ${PATCH}
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    # CMake wraps long messages; compare without the line breaks.
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")

    if(expected_error STREQUAL "")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${name}: the patch failed: ${errors}")
        endif()
        file(READ "${WORK}/${name}/out/fst.h" patched)
        foreach(wanted "t_fstSpeakerProperties speakers[8];" "char future[48];" "FST_FLAG(PinIsActive, 0)," "FST_FLAG(PinIsStereo, 1),"
                       "FST_FLAG(PinUseSpeaker, 2)," "FST_EFFECT_OPCODE(GetTailSize, 52),")
            string(FIND "${patched}" "${wanted}" at)
            if(at EQUAL -1)
                message(FATAL_ERROR "${name}: the copy lacks ${wanted}")
            endif()
        endforeach()
    else()
        string(FIND "${errors}" "${expected_error}" at)
        if(result EQUAL 0 OR at EQUAL -1 OR EXISTS "${WORK}/${name}/out/fst.h")
            message(FATAL_ERROR "${name}: expected a failure naming \"${expected_error}\" and no copy; "
                                "got exit code ${result}: ${errors}")
        endif()
    endif()
    message("PASS: ${name}")
endforeach()
