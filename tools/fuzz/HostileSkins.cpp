/*
 * Builds the skins that seed the fuzzers and the tests. Each case pairs a layout text and
 * background bytes with the failed-layout message it should produce, which is empty when the
 * layout reads. The two JPEG cases share one readable panel, so only the picture differs between
 * them. Three layout cases share one deeply nested string from repeatedText.
 * progressiveJpegOfEmptyScans assembles its picture from a fixed run of header segments followed
 * by one identical empty scan per count.
 */
#include "tools/fuzz/HostileSkins.h"

#include <algorithm>

namespace
{
// Writes the low 16 bits high byte first, the order the frame header stores sizes in: 780 becomes
// 0x03, 0x0C and 350 becomes 0x01, 0x5E. Values above 65535 lose their high bits.
void appendBigEndian16 (std::vector<uint8_t>& bytes, int value)
{
    bytes.push_back ((uint8_t) (value >> 8));
    bytes.push_back ((uint8_t) value);
}

void append (std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> more)
{
    for (const uint8_t byte : more)
        bytes.push_back (byte);
}

// Appends count copies of value; a count of zero appends nothing.
void appendRun (std::vector<uint8_t>& bytes, size_t count, uint8_t value)
{
    for (size_t i = 0; i < count; ++i)
        bytes.push_back (value);
}

// A panel that reads, so that only the picture is in question.
const char* const kPlainPanel = "<Player width=\"400\" height=\"200\"><knob x=\"20\" y=\"20\" width=\"40\" height=\"40\" 2=\"2\"/>"
                                "<Label x=\"80\" y=\"30\" width=\"200\" height=\"20\" 8=\"without its picture\"/></Player>";
} // namespace

std::vector<uint8_t> progressiveJpegOfEmptyScans (int width, int height, int scans)
{
    std::vector<uint8_t> bytes;
    // The fixed segments take 108 bytes and each scan takes 10, so reserving 120 plus 10 per scan
    // holds the whole picture without regrowing; 3,000 scans come to 30,108 bytes.
    bytes.reserve (120 + (size_t) scans * 10);
    append (bytes, { 0xff, 0xd8 });
    // Quantisation table 0, all ones.
    append (bytes, { 0xff, 0xdb, 0x00, 0x43, 0x00 });
    appendRun (bytes, 64, 1);
    // Progressive frame: 8-bit samples, one component (id 1, no subsampling, table 0).
    append (bytes, { 0xff, 0xc2, 0x00, 0x0b, 0x08 });
    // Height goes before width, as the frame header stores them.
    appendBigEndian16 (bytes, height);
    appendBigEndian16 (bytes, width);
    append (bytes, { 0x01, 0x01, 0x11, 0x00 });
    // DC Huffman table 0: one code of one bit for "no change".
    append (bytes, { 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01 });
    appendRun (bytes, 15, 0);
    bytes.push_back (0x00);
    // DC scans of the one component, none with any data.
    for (int i = 0; i < scans; ++i)
        append (bytes, { 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00 });
    // The closing marker follows the last scan, so the scan count alone sets how long the picture
    // is and how much decoding it costs.
    append (bytes, { 0xff, 0xd9 });
    return bytes;
}

std::vector<HostileSkin> hostileSkins()
{
    // Built once and shared by the three deep-nesting cases: 30,000 copies of "<a>" make 90,000
    // characters.
    const std::string deep = repeatedText ("<a>", 30000);
    return {
        { "processing instruction before text", "<Player><?a?>b</Player>", {}, "" },
        { "nesting hidden by a quote in a comment", "<Player <!-- \" -->>" + deep, {}, "not well-formed (invalid token) at line 1" },
        { "nesting hidden by a quote in an end tag", "<Player><x></x '>" + deep, {}, "not well-formed (invalid token) at line 1" },
        { "30,000 levels", "<Player>" + deep, {}, "elements nested deeper than 64 levels at line 1" },
        { "self-naming entity behind a comment",
          "<!--> <a b=\" --> <!DOCTYPE Player [<!ENTITY e 'a&e;'>]> <!-- \" --> <Player>&e;</Player>", {},
          "document type declaration with an internal subset (entities are not read) at line 1" },
        { "character reference cut at the end", "<Player>&#x", {}, "unclosed token at line 1" },
        { "not XML", "not xml", {}, "syntax error at line 1" },
        { "3,000 empty JPEG scans", kPlainPanel, progressiveJpegOfEmptyScans (780, 350, 3000), "" },
        { "12,000 empty JPEG scans", kPlainPanel, progressiveJpegOfEmptyScans (780, 350, 12000), "" },
    };
}

std::string repeatedText (const std::string& text, int times)
{
    std::string result;
    // A negative count reserves nothing and the loop never runs, so it gives an empty string.
    result.reserve (text.size() * (size_t) std::max (0, times));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
