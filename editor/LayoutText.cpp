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
            utf8.push_back ((char) (0xc0 | (byte >> 6)));
            utf8.push_back ((char) (0x80 | (byte & 0x3f)));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

namespace
{
bool startsWith (juce::String::CharPointerType p, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (*p != (juce::juce_wchar) *prefix)
            return false;
    return true;
}

bool startsWithIgnoringCase (juce::String::CharPointerType p, const char* prefix)
{
    for (; *prefix != 0; ++prefix, ++p)
        if (juce::CharacterFunctions::toUpperCase (*p) != juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) *prefix))
            return false;
    return true;
}

// Moves p past the first occurrence of terminator, or to the end of the text.
void skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    while (! p.isEmpty() && ! startsWith (p, terminator))
        ++p;
    for (const char* t = terminator; *t != 0 && ! p.isEmpty(); ++t)
        ++p;
}

// Moves p past a document type declaration as the parser bounds it: up to the '>' that balances
// every '<' inside, quotes or not. True when it holds an internal subset, which the parser reads
// from the first '[' anywhere in the declaration, or declares an entity: entities may name
// themselves and expand without end. An external identifier names a file the parser never opens,
// since the layout is parsed from a string without an input source.
bool skipDocumentType (juce::String::CharPointerType& p)
{
    ++p; // past the '<' that opens the declaration, counted below
    bool unsafe = false;
    for (int open = 1; open > 0 && ! p.isEmpty();)
    {
        if (startsWithIgnoringCase (p, "<!ENTITY") || *p == '[')
            unsafe = true;
        const auto c = p.getAndAdvance();
        if (c == '<')
            ++open;
        else if (c == '>')
            --open;
    }
    return unsafe;
}
} // namespace

juce::String findUnsafeLayoutText (const juce::String& text)
{
    // Counts open elements the way the parser will meet them: comments, processing instructions
    // and character data open nothing, quoted attribute values may hold any character, and a
    // tag closed by "/>" opens nothing. Text between tags is passed over.
    int depth = 0;
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            skipPast (p, "-->");
            continue;
        }
        if (startsWith (p, "<![CDATA["))
        {
            skipPast (p, "]]>");
            continue;
        }
        if (startsWithIgnoringCase (p, "<!ENTITY"))
            return "The layout declares an entity, which is not read.";
        if (startsWithIgnoringCase (p, "<!DOCTYPE"))
        {
            if (skipDocumentType (p))
                return "The layout's document type declaration has an internal subset or an entity, which are not read.";
            continue;
        }
        if (startsWith (p, "<?"))
        {
            skipPast (p, "?>");
            continue;
        }

        const bool closing = startsWith (p, "</");
        ++p;
        bool selfClosing = false;
        juce::juce_wchar quote = 0;
        while (! p.isEmpty())
        {
            const auto c = p.getAndAdvance();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                break;
            }
            else if (c == '/' && *p == '>')
            {
                selfClosing = true;
            }
        }

        if (closing)
            depth = juce::jmax (0, depth - 1);
        else if (! selfClosing && ++depth > kMaxLayoutNestingDepth)
            return "The layout nests elements deeper than " + juce::String (kMaxLayoutNestingDepth) + " levels.";
    }
    return {};
}

std::unique_ptr<juce::XmlElement> parseLayoutText (const std::string& bytes, juce::String& error)
{
    const juce::String text = layoutBytesToText (bytes);
    error = findUnsafeLayoutText (text);
    if (error.isNotEmpty())
        return nullptr;

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement (false);
    if (root == nullptr)
        error = document.getLastParseError();
    return root;
}
