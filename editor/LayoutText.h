#pragma once

// The player layout text as the panel reads it: the instrument's bytes taken one byte per
// character (Latin-1), checked for what would overwhelm the framework's recursive XML parser, and
// parsed as a whole document. It keeps nothing between calls.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// Deepest element nesting a layout may have. A layout needs three levels (root, images block,
// image); the framework's parser recurses once per level and a few thousand end the stack.
constexpr int kMaxLayoutNestingDepth = 64;

// The integer value of a layout text by the C atoi rule: leading white space, an optional sign,
// decimal digits up to the first other character; 0 without digits. Digits beyond 32 bits wrap
// as they do in the framework's String::getIntValue, without its overflow on "-2147483648".
int readLayoutInt (const juce::String& text);

// Bytes 0x80 to 0xff become the Latin-1 characters of the same value; a zero byte ends the text.
// Instrument and group names are shown this way too: as stored, never decoded as UTF-8.
juce::String layoutBytesToText (const std::string& bytes);

// Empty when the parser may be given the text. Otherwise the reason it may not: elements nested
// deeper than kMaxLayoutNestingDepth, a document type declaration with an internal subset, or an
// entity declaration (entities can name themselves and recurse without end). A plain document
// type declaration is harmless and passes.
juce::String findUnsafeLayoutText (const juce::String& text);

// The root element of the whole document, or null with the parser's message (or the refusal's
// reason) in error.
std::unique_ptr<juce::XmlElement> parseLayoutText (const std::string& bytes, juce::String& error);
