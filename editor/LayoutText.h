#pragma once

// How the panel reads the texts of a layout and of an instrument: numbers by the C atoi rule, and
// bytes one character each (Latin-1). The layout's XML itself is parsed by
// editor/LayoutXmlParser.h.

#include <juce_core/juce_core.h>

#include <string>

// The integer value of a layout text by the C atoi rule: leading white space, an optional sign,
// decimal digits up to the first other character; 0 without digits. Digits beyond 32 bits wrap
// as they do in the framework's String::getIntValue, without its overflow on "-2147483648".
int readLayoutInt (const juce::String& text);

// Bytes 0x80 to 0xff become the Latin-1 characters of the same value; a zero byte ends the text.
// Instrument and group names are shown this way too: as stored, never decoded as UTF-8.
juce::String layoutBytesToText (const std::string& bytes);
