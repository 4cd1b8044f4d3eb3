#pragma once

// Conversions between the framework's strings and the UTF-8 byte strings in which paths and
// names pass to and from the engine and stored chunks. Bytes from outside (instrument files,
// host chunks, the engine) may be any bytes at all, so decoding never trusts them: invalid
// sequences become U+FFFD and nothing is read beyond the given length.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The UTF-8 bytes of text, without the terminating zero.
std::string toStdString (const juce::String& text);

// Decodes at most length bytes (no terminator needed) into a string. Each malformed, overlong,
// surrogate or truncated sequence becomes one U+FFFD; a zero byte ends the text, since the
// framework's strings are zero-terminated.
juce::String fromUtf8Bytes (const uint8_t* bytes, size_t length);
juce::String fromUtf8Bytes (const std::string& bytes);
