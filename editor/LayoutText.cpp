/*
 * Reads layout numbers by the atoi rule and widens stored Latin-1 bytes to UTF-8 text.
 */
#include "editor/LayoutText.h"

int readLayoutInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    uint32_t value = 0;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = value * 10u + (uint32_t) (c - '0');
    // Accumulating unsigned lets overlong digits wrap; negating unsigned turns 2147483648 into
    // 0x80000000, which casts to INT_MIN.
    return (int) (negative ? 0u - value : value);
}

juce::String layoutBytesToText (const std::string& bytes)
{
    // Latin-1 is the first 256 code points, so each byte above 127 is two UTF-8 bytes.
    std::string utf8;
    utf8.reserve (bytes.size() + bytes.size() / 8);
    for (const char c : bytes)
    {
        const auto byte = (unsigned char) c;
        if (byte == 0)
            break;
        if (byte < 0x80)
        {
            utf8.push_back ((char) byte);
        }
        else
        {
            // Byte 0xE9 becomes 0xC3 0xA9: its top two bits go to the lead byte, its low six to
            // the continuation byte.
            utf8.push_back ((char) (0xc0 | (byte >> 6)));
            utf8.push_back ((char) (0x80 | (byte & 0x3f)));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
