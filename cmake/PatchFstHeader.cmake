# Writes the build's private copy of Debian's fst.h with two kinds of correction:
#
# - Structs laid out as hosts lay them out. fst declares the speaker list of
#   VstSpeakerArrangement as a flexible array, while the framework's VST2 code allocates and
#   copies that struct by sizeof() as if it held eight speakers inline; compiling against the
#   flexible array would make those copies overflow their heap blocks. fst's VstPinProperties
#   ends at the short label, without the 48 reserved bytes that follow it, and the framework
#   writes one byte past that label (its length limit plus the terminating zero): into the
#   reserved bytes of a host's struct, but past the end of fst's.
# - Names whose value fst does not know it numbers 100000 + their line (opcodes, speakers, frame
#   rates) or 0 (flags). The framework's plug-in wrapper would then never recognise a host's real
#   call for them (effSetBypass, effGetTailSize, ...), and would give every output pin flags 0,
#   which hosts read as unpaired mono outputs. Every such name that the wrapper uses gets the
#   value of the published VST 2.4 interface.
#
# Each correction must find its text exactly once, or the script fails naming it: a different
# header version stops the build instead of giving a plug-in that speaks a private dialect. The
# copy's time changes only when its text does, so a reconfigure does not rebuild what includes it.
#
#   cmake -DFST_SOURCE=/usr/include/pluginterfaces/fst/fst.h -DFST_OUT=<copy> -P PatchFstHeader.cmake

cmake_minimum_required(VERSION 3.22)

if(NOT FST_SOURCE OR NOT FST_OUT)
    message(FATAL_ERROR "usage: cmake -DFST_SOURCE=<fst.h> -DFST_OUT=<copy> -P PatchFstHeader.cmake")
endif()

file(READ "${FST_SOURCE}" _fst_text)

# Replaces the one occurrence of old in _fst_text by new; fails unless old occurs exactly once.
function(_tessaly_fst_replace old new what)
    string(FIND "${_fst_text}" "${old}" _first)
    string(FIND "${_fst_text}" "${old}" _last REVERSE)
    if(_first EQUAL -1)
        message(FATAL_ERROR "fst.h: ${what}: '${old}' was not found; check the header version")
    endif()
    if(NOT _first EQUAL _last)
        message(FATAL_ERROR "fst.h: ${what}: '${old}' occurs more than once; check the header version")
    endif()
    string(REPLACE "${old}" "${new}" _patched "${_fst_text}")
    set(_fst_text "${_patched}" PARENT_SCOPE)
endfunction()

_tessaly_fst_replace("t_fstSpeakerProperties speakers[];" "t_fstSpeakerProperties speakers[8];"
    "the speaker array declaration")
_tessaly_fst_replace("char shortLabel[8];\n} FST_UNKNOWN(t_fstPinProperties);"
    "char shortLabel[8];\n  char future[48];\n} FST_UNKNOWN(t_fstPinProperties);"
    "the end of the pin properties")

# Rows of: fst macro kind, name without its prefix, published value. FLAG takes the bit number
# (FST_FLAG(x, n) is 1 << n).
set(_fst_published_values
    # Output and input pins
    FLAG PinIsActive 0
    FLAG PinIsStereo 1
    FLAG PinUseSpeaker 2
    # Plug-in opcodes
    EFFECT_OPCODE SetBypass 44
    EFFECT_OPCODE GetTailSize 52
    EFFECT_OPCODE KeysRequired 57
    EFFECT_OPCODE GetNumMidiInputChannels 78
    EFFECT_OPCODE GetNumMidiOutputChannels 79
    # Host opcodes the plug-in calls
    HOST_OPCODE IOChanged 13
    HOST_OPCODE VendorSpecific 35
    HOST_OPCODE UpdateDisplay 42
    # Speaker arrangements
    SPEAKER ArrStereoSurround 2
    SPEAKER ArrStereoCenter 3
    SPEAKER ArrStereoSide 4
    SPEAKER ArrStereoCLfe 5
    SPEAKER Arr30Cine 6
    SPEAKER Arr30Music 7
    SPEAKER Arr31Cine 8
    SPEAKER Arr31Music 9
    SPEAKER Arr40Cine 10
    SPEAKER Arr40Music 11
    SPEAKER Arr41Cine 12
    SPEAKER Arr41Music 13
    SPEAKER Arr50 14
    SPEAKER Arr51 15
    SPEAKER Arr60Cine 16
    SPEAKER Arr60Music 17
    SPEAKER Arr61Cine 18
    SPEAKER Arr61Music 19
    SPEAKER Arr70Cine 20
    SPEAKER Arr70Music 21
    SPEAKER Arr71Cine 22
    SPEAKER Arr71Music 23
    SPEAKER Arr80Cine 24
    SPEAKER Arr80Music 25
    SPEAKER Arr81Cine 26
    SPEAKER Arr81Music 27
    # Speakers
    SPEAKER C 3
    SPEAKER Lfe 4
    SPEAKER Ls 5
    SPEAKER Rs 6
    SPEAKER Lc 7
    SPEAKER Rc 8
    SPEAKER S 9
    SPEAKER Sl 10
    SPEAKER Sr 11
    SPEAKER Tm 12
    SPEAKER Tfl 13
    SPEAKER Tfc 14
    SPEAKER Tfr 15
    SPEAKER Trl 16
    SPEAKER Trc 17
    SPEAKER Trr 18
    SPEAKER Lfe2 19
    # SMPTE frame rates of the host's time information
    CONSTANT Smpte24fps 0
    CONSTANT Smpte25fps 1
    CONSTANT Smpte2997fps 2
    CONSTANT Smpte30fps 3
    CONSTANT Smpte2997dfps 4
    CONSTANT Smpte30dfps 5
    CONSTANT SmpteFilm16mm 6
    CONSTANT SmpteFilm35mm 7
    CONSTANT Smpte239fps 10
    CONSTANT Smpte249fps 11
    CONSTANT Smpte599fps 12
    CONSTANT Smpte60fps 13)

list(LENGTH _fst_published_values _count)
math(EXPR _last_row "${_count} - 3")
foreach(_row RANGE 0 ${_last_row} 3)
    math(EXPR _name_at "${_row} + 1")
    math(EXPR _value_at "${_row} + 2")
    list(GET _fst_published_values ${_row} _kind)
    list(GET _fst_published_values ${_name_at} _name)
    list(GET _fst_published_values ${_value_at} _value)
    _tessaly_fst_replace("FST_${_kind}_UNKNOWN(${_name})," "FST_${_kind}(${_name}, ${_value})," "${_name}")
endforeach()

file(WRITE "${FST_OUT}.in" "${_fst_text}")
configure_file("${FST_OUT}.in" "${FST_OUT}" COPYONLY)
file(REMOVE "${FST_OUT}.in")
