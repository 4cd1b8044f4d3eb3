#pragma once

// Layouts are written for a lenient reader, and their text is not quite XML: numeric attributes
// are named "1" to "11" and the colours by their numbers, images are elements named by their
// number, and hand-written layouts may close an element under another name (as <player> with
// </Player>), put "--" inside a comment, or write '<' and line breaks into an attribute value.
// The reader took all of these. This turns a layout's bytes into XML that says the same, for a
// strict XML parser to read; it checks nothing itself, so whatever it passes on, the parser
// still judges as XML. Linear in the text, no recursion, nothing kept between calls.

#include <string>
#include <string_view>

// The layout's bytes, each one character (Latin-1) up to the first zero byte, as UTF-8 XML:
// - a name that starts with a digit, '-' or '.' (XML names may not) gets kLayoutNameMark before it;
// - an end tag takes the name of the element it closes (the start tag's name), as long as no
//   more than maxTrackedDepth elements are open;
// - a comment keeps only its line breaks, so line numbers stay those of the layout;
// - in an attribute value, '<', tab, line feed and carriage return become character references,
//   which keep them as they stand (a parser turns the bare characters into blanks);
// - white space before the XML declaration is dropped.
std::string rewriteLayoutAsXml (const std::string& layoutBytes, int maxTrackedDepth);

// U+0100, a letter that starts XML names and that the layout's Latin-1 text cannot hold.
inline constexpr std::string_view kLayoutNameMark = "\xc4\x80";

// The name as the layout wrote it: without the mark that rewriteLayoutAsXml put before it.
inline std::string_view unmarkLayoutName (std::string_view xmlName)
{
    return xmlName.substr (0, kLayoutNameMark.size()) == kLayoutNameMark ? xmlName.substr (kLayoutNameMark.size()) : xmlName;
}
