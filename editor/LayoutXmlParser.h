#pragma once

// The player layout text parsed as a whole document by expat, a parser made for untrusted input,
// into the framework's element tree that the panel reads: elements with their attributes in
// document order and text elements where the framework's own parser made them (runs of
// character data that are not all white space, and every CDATA section on its own). Element
// names stay as the layout wrote them, digits first included (editor/LayoutXmlDialect.h).
//
// Refused, with the reason and its line in the error text:
// - anything expat refuses as XML (its own message);
// - a document type declaration with an internal subset: entities are declared there, and no
//   entity the document declares is ever expanded (an external subset is never read);
// - elements nested deeper than kMaxLayoutNestingDepth, more than kMaxLayoutAttributes on one
//   element, or more than kMaxLayoutNodes elements and text elements in all.
// What follows the root element's end is not read. Nothing recurses on the input's depth, and the
// work is linear in its size. Any thread; nothing is kept between calls.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// A layout needs three levels (root, images block, image). The tree is the framework's, whose
// destructor and text gathering recurse once per level.
constexpr int kMaxLayoutNestingDepth = 64;
// A widget element has 31 attributes the panel reads; the framework's element looks each new
// attribute up among those before it, so their number is bounded to keep that cheap.
constexpr int kMaxLayoutAttributes = 64;
// Far above what a panel holds (10,000 widgets, 4,096 images), far below what memory minds.
constexpr int kMaxLayoutNodes = 200000;

// The root element of the layout text (bytes taken one character each, as Latin-1, up to the
// first zero byte), or null with the reason in error.
std::unique_ptr<juce::XmlElement> parseLayoutText (const std::string& layoutBytes, juce::String& error);
