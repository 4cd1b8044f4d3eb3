# The VST2 interface comes from Debian's fst headers, through a private copy of fst.h with the
# corrections that cmake/PatchFstHeader.cmake explains; the Linux and the Windows build both
# compile against that copy. The configure stops when a correction does not find its text.

set(TESSALY_FST_SOURCE_DIR "/usr/include/pluginterfaces/fst" CACHE PATH "Folder of the fst VST2 headers")
set(TESSALY_VST2_SDK_DIR "${CMAKE_BINARY_DIR}/vst2sdk")
set(_vst2_dir "${TESSALY_VST2_SDK_DIR}/pluginterfaces/vst2.x")

if(NOT EXISTS "${TESSALY_FST_SOURCE_DIR}/fst.h")
    message(FATAL_ERROR "fst headers not found in ${TESSALY_FST_SOURCE_DIR} (apt-get install fst-dev)")
endif()

file(MAKE_DIRECTORY "${_vst2_dir}")
execute_process(
    COMMAND ${CMAKE_COMMAND} -DFST_SOURCE=${TESSALY_FST_SOURCE_DIR}/fst.h -DFST_OUT=${_vst2_dir}/fst.h
            -P ${CMAKE_CURRENT_LIST_DIR}/PatchFstHeader.cmake
    RESULT_VARIABLE _patch_result ERROR_VARIABLE _patch_errors)
if(NOT _patch_result EQUAL 0)
    message(FATAL_ERROR "cannot write the VST2 header copy:\n${_patch_errors}")
endif()
configure_file("${TESSALY_FST_SOURCE_DIR}/aeffect.h" "${_vst2_dir}/aeffect.h" COPYONLY)
configure_file("${TESSALY_FST_SOURCE_DIR}/aeffectx.h" "${_vst2_dir}/aeffectx.h" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${TESSALY_FST_SOURCE_DIR}/fst.h" "${CMAKE_CURRENT_LIST_DIR}/PatchFstHeader.cmake")

juce_set_vst2_sdk_path("${TESSALY_VST2_SDK_DIR}")
