# The VST2 interface comes from Debian's fst headers. They declare the speaker list of
# VstSpeakerArrangement as a flexible array, while the framework's VST2 code allocates and copies
# that struct by sizeof() as if it held eight speakers inline, as hosts lay it out. Compiling
# against the flexible array would make those copies overflow their heap blocks, so the build
# uses a private copy of the headers with eight inline speakers.

set(TESSALY_FST_SOURCE_DIR "/usr/include/pluginterfaces/fst" CACHE PATH "Folder of the fst VST2 headers")
set(TESSALY_VST2_SDK_DIR "${CMAKE_BINARY_DIR}/vst2sdk")
set(_vst2_dir "${TESSALY_VST2_SDK_DIR}/pluginterfaces/vst2.x")

if(NOT EXISTS "${TESSALY_FST_SOURCE_DIR}/fst.h")
    message(FATAL_ERROR "fst headers not found in ${TESSALY_FST_SOURCE_DIR} (apt-get install fst-dev)")
endif()

file(MAKE_DIRECTORY "${_vst2_dir}")
file(READ "${TESSALY_FST_SOURCE_DIR}/fst.h" _fst_text)
string(REPLACE "t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];" _fst_patched "${_fst_text}")
if(_fst_patched STREQUAL _fst_text)
    message(FATAL_ERROR "fst.h: the speaker array declaration was not found; check the header version")
endif()
file(WRITE "${_vst2_dir}/fst.h" "${_fst_patched}")
configure_file("${TESSALY_FST_SOURCE_DIR}/aeffect.h" "${_vst2_dir}/aeffect.h" COPYONLY)
configure_file("${TESSALY_FST_SOURCE_DIR}/aeffectx.h" "${_vst2_dir}/aeffectx.h" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TESSALY_FST_SOURCE_DIR}/fst.h")

juce_set_vst2_sdk_path("${TESSALY_VST2_SDK_DIR}")
