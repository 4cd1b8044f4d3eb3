#include "editor/LayoutXmlDialect.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What ends a name inside a tag: white space and the tag's own punctuation.
bool endsName (char c) { return isBlank (c) || c == '>' || c == '/' || c == '=' || c == '"' || c == '\'' || c == '<'; }

// The characters the lenient reader took at the start of a name that XML takes only inside one.
bool startsOnlyLenientNames (char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// One pass over the text, markup told apart as XML tells it: a comment, a CDATA section, a
// processing instruction or a declaration is passed over as a whole (a declaration up to the
// '>' outside quotes and brackets), and quoted attribute values are passed over inside tags.
class Rewriter
{
public:
    Rewriter (const std::string& bytes, int maxTrackedDepth)
        : in (bytes), end (std::min (bytes.size(), bytes.find ('\0'))), maxTracked ((size_t) std::max (0, maxTrackedDepth))
    {
        out.reserve (end + end / 8);
    }

    std::string run()
    {
        skipBlanksBeforeDeclaration();
        while (pos < end)
        {
            if (in[pos] != '<')
                copyChar();
            else if (at ("<!--"))
                comment();
            else if (at ("<![CDATA["))
                copyThrough (9, "]]>");
            else if (at ("<?"))
                copyThrough (2, "?>");
            else if (at ("<!"))
                declaration();
            else
                tag();
        }
        return std::move (out);
    }

private:
    bool at (const char* text) const
    {
        const size_t length = std::strlen (text);
        return length <= end - pos && in.compare (pos, length, text) == 0;
    }

    // Latin-1 is the first 256 code points, so each byte above 127 is two bytes of UTF-8.
    void copyChar()
    {
        const auto byte = (unsigned char) in[pos++];
        if (byte < 0x80)
        {
            out.push_back ((char) byte);
        }
        else
        {
            out.push_back ((char) (0xc0 | (byte >> 6)));
            out.push_back ((char) (0x80 | (byte & 0x3f)));
        }
    }

    // Where the first terminator at or after from ends, or the end of the text without one.
    size_t endOf (size_t from, const char* terminator) const
    {
        const size_t length = std::strlen (terminator);
        const size_t found = from <= end ? in.find (terminator, from) : std::string::npos;
        return found == std::string::npos || found + length > end ? end : found + length;
    }

    void copyThrough (size_t openingLength, const char* terminator)
    {
        const size_t stop = endOf (pos + openingLength, terminator);
        while (pos < stop)
            copyChar();
    }

    void skipBlanksBeforeDeclaration()
    {
        size_t first = 0;
        while (first < end && isBlank (in[first]))
            ++first;
        if (5 <= end - first && in.compare (first, 5, "<?xml") == 0)
            pos = first;
    }

    void comment()
    {
        const size_t stop = endOf (pos + 4, "-->");
        const bool closed = stop >= 3 && in.compare (stop - 3, 3, "-->") == 0 && stop - 3 >= pos + 4;
        out += "<!--";
        for (pos += 4; pos < (closed ? stop - 3 : stop); ++pos)
            if (in[pos] == '\n' || (in[pos] == '\r' && (pos + 1 >= end || in[pos + 1] != '\n')))
                out.push_back ('\n');
        if (closed)
            out += "-->";
        pos = stop;
    }

    void declaration()
    {
        char quote = 0;
        int brackets = 0;
        copyChar();
        copyChar();
        while (pos < end)
        {
            const char c = in[pos];
            copyChar();
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[')
            {
                ++brackets;
            }
            else if (c == ']')
            {
                brackets = std::max (0, brackets - 1);
            }
            else if (c == '>' && brackets == 0)
            {
                return;
            }
        }
    }

    void name()
    {
        if (pos < end && startsOnlyLenientNames (in[pos]))
            out += kLayoutNameMark;
        while (pos < end && ! endsName (in[pos]))
            copyChar();
    }

    void quotedValue()
    {
        const char quote = in[pos];
        copyChar();
        while (pos < end && in[pos] != quote)
        {
            switch (in[pos])
            {
                case '<': out += "&lt;"; ++pos; break;
                case '\t': out += "&#9;"; ++pos; break;
                case '\n': out += "&#10;"; ++pos; break;
                case '\r': out += "&#13;"; ++pos; break;
                default: copyChar(); break;
            }
        }
        if (pos < end)
            copyChar();
    }

    void tag()
    {
        copyChar();
        const bool closing = pos < end && in[pos] == '/';
        if (closing)
            copyChar();
        const size_t nameStart = out.size();
        name();
        if (closing)
            nameTheClosedElement (nameStart);
        const size_t nameEnd = out.size();

        bool selfClosing = false;
        while (pos < end)
        {
            const char c = in[pos];
            if (c == '>')
            {
                copyChar();
                if (! closing && ! selfClosing)
                    opened (out.substr (nameStart, nameEnd - nameStart));
                return;
            }
            if (c == '<')
                return;  // the tag never closes; the parser says so
            if (isBlank (c) || c == '=')
            {
                copyChar();
            }
            else if (c == '/')
            {
                copyChar();
                selfClosing = pos < end && in[pos] == '>';
            }
            else if (c == '"' || c == '\'')
            {
                quotedValue();
                // The lenient reader took the next attribute without a blank before it.
                if (pos < end && ! isBlank (in[pos]) && in[pos] != '>' && in[pos] != '/')
                    out.push_back (' ');
            }
            else
            {
                name();
            }
        }
    }

    void opened (std::string elementName)
    {
        if (open.size() < maxTracked && untracked == 0)
            open.push_back (std::move (elementName));
        else
            ++untracked;
    }

    // The lenient reader ended the innermost open element at any end tag, whatever its name.
    void nameTheClosedElement (size_t nameStart)
    {
        if (untracked > 0)
        {
            --untracked;
            return;
        }
        if (open.empty())
            return;
        out.resize (nameStart);
        out += open.back();
        open.pop_back();
    }

    const std::string& in;
    const size_t end;
    const size_t maxTracked;
    size_t pos = 0;
    std::string out;
    std::vector<std::string> open;  // names of the open elements, as written, outermost first
    size_t untracked = 0;           // open elements deeper than maxTracked
};
} // namespace

std::string rewriteLayoutAsXml (const std::string& layoutBytes, int maxTrackedDepth)
{
    return Rewriter (layoutBytes, maxTrackedDepth).run();
}
