/*
 * Converts between framework strings and UTF-8 byte strings. Encoding copies the framework's own
 * UTF-8 bytes. Decoding walks the given bytes one sequence at a time and builds a well-formed copy
 * through appendCodePoint, and only that copy reaches the framework.
 */
#include "processor/Utf8Text.h"

std::string toStdString (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    // The byte count is passed explicitly, so the copy has exactly that many bytes and no
    // terminator.
    return std::string (utf8, text.getNumBytesAsUTF8());
}

namespace
{
void appendCodePoint (std::string& out, uint32_t c)
{
    // Picks the shortest form by range: one byte below 0x80, two below 0x800, three below 0x10000,
    // else four. For example, 0xE9 becomes 0xC3 0xA9.
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;
} // namespace

juce::String fromUtf8Bytes (const uint8_t* bytes, size_t length)
{
    if (bytes == nullptr || length == 0)
        return {};

    // Rebuild the text as well-formed UTF-8 first, so the framework only ever sees valid input.
    std::string valid;
    valid.reserve (length);

    size_t i = 0;
    while (i < length)
    {
        const uint8_t lead = bytes[i];
        if (lead == 0)
            break;

        if (lead < 0x80)
        {
            valid += (char) lead;
            ++i;
            continue;
        }

        int extra = 0;
        uint32_t c = 0, minimum = 0;
        // The lead byte sets how many continuation bytes follow and the smallest value that length
        // may carry. The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; minimum = 0x10000; }
        else
        {
            // A stray continuation byte, or a lead of 0xF8 or above, becomes one U+FFFD and
            // consumes only itself.
            appendCodePoint (valid, kReplacementCharacter);
            ++i;
            continue;
        }

        size_t used = 1;
        bool complete = true;
        for (int k = 0; k < extra; ++k)
        {
            // Stops at the end of length or at a byte that is not a continuation. That byte is not
            // consumed, so it starts the next sequence.
            if (i + used >= length || (bytes[i + used] & 0xC0) != 0x80)
            {
                complete = false;
                break;
            }
            c = (c << 6) | (bytes[i + used] & 0x3F);
            ++used;
        }

        if (! complete || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacementCharacter;

        appendCodePoint (valid, c);
        // used counts the lead and every continuation byte taken, so a truncated sequence gives
        // one replacement for all of them.
        i += used;
    }

    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

juce::String fromUtf8Bytes (const std::string& bytes)
{
    return fromUtf8Bytes (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}
