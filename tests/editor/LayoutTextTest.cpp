#include "editor/LayoutImageDecoder.h"
#include "editor/LayoutText.h"
#include "tests/support/LayoutFixtures.h"

#include <gtest/gtest.h>

using namespace layoutfx;

TEST (LayoutText, IntegersFollowTheAtoiRule)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = { { "42", 42 }, { "  -7", -7 }, { "+5", 5 }, { "12x", 12 }, { "abc", 0 }, { "", 0 },
                  { "-2147483648", INT32_MIN }, { "4294967297", 1 }, { "3.9", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (readLayoutInt (c.text), c.expected) << c.text;
}

TEST (LayoutText, BytesAboveAsciiReadAsLatin1)
{
    const std::string bytes = "caf\xe9 \xff\xa9";
    const juce::String text = layoutBytesToText (bytes);
    ASSERT_EQ (text.length(), 7);
    EXPECT_EQ ((int) text[3], 0xe9);
    EXPECT_EQ ((int) text[5], 0xff);
    EXPECT_EQ ((int) text[6], 0xa9);
}

TEST (LayoutText, RefusesDeepNestingAndDocumentTypesBeforeParsing)
{
    const auto nested = [] (int depth, const std::string& open, const std::string& close)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const struct
    {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        { "allowed depth", nested (kMaxLayoutNestingDepth, "<a>", "</a>"), false },
        { "one level too deep", nested (kMaxLayoutNestingDepth + 1, "<a>", "</a>"), true },
        { "50000 levels", nested (50000, "<a>", "</a>"), true },
        { "unclosed run", std::string (200000, '<'), false },
        { "self-closing siblings", nested (1000, "<a/>", ""), false },
        { "markup in quotes and comments",
          "<a x=\"<b><c>\"><!-- <d><e><f> --><![CDATA[<g><h>]]><?pi <i>?></a>" + nested (kMaxLayoutNestingDepth - 1, "<b>", "</b>"), false },
        { "document type", "<!DOCTYPE p [<!ENTITY e \"&e;\">]><Player>&e;</Player>", true },
        { "document type in lower case", "<!doctype p><Player/>", true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (findUnsafeLayoutText (c.text).isNotEmpty(), c.refused) << c.name;
        juce::String error;
        if (c.refused)
        {
            EXPECT_EQ (parseLayoutText (c.text, error), nullptr) << c.name;
            EXPECT_TRUE (error.isNotEmpty()) << c.name;
        }
    }
}

TEST (LayoutImageDecoder, MemoryBlockTextIsBoundedByItsCharacters)
{
    const std::string png = pngBytes (3, 2, juce::Colours::red);
    const std::string text = blockText (png);
    std::string broken;
    for (size_t i = 0; i < text.size(); ++i)
        broken += (i % 7 == 6 ? "\n  " : "") + std::string (1, text[i]);

    const struct
    {
        const char* name;
        std::string text;
        bool decodes;
        size_t size;
    } cases[] = {
        { "as written", text, true, png.size() },
        { "broken into lines", broken, true, png.size() },
        { "no dot", "12ABCDEFG", false, 0 },
        { "negative count", "-5.ABCDEFGH", false, 0 },
        { "huge count", "2147483647.ABCD", false, 0 },
        { "count past the characters", "4.ABC", false, 0 },
        { "count the characters fill", "3.ABCD", true, 3 },
        { "empty", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        EXPECT_EQ (decodeMemoryBlockText (c.text, block), c.decodes) << c.name;
        EXPECT_EQ (block.getSize(), c.size) << c.name;
        if (c.decodes && c.size == png.size())
        {
            EXPECT_EQ (block, juce::MemoryBlock (png.data(), png.size())) << c.name;
        }
    }

    // The same bits as the framework's own decoder, characters outside the alphabet included.
    juce::MemoryBlock ours, theirs;
    const juce::String odd = "9.AZaz09+.,-/:@[`\n ";
    ASSERT_TRUE (decodeMemoryBlockText (odd, ours));
    ASSERT_TRUE (theirs.fromBase64Encoding (odd));
    EXPECT_EQ (ours, theirs);
}

TEST (LayoutImageDecoder, DeclaredSizesAreBoundedBeforeDecoding)
{
    const struct
    {
        const char* name;
        std::string bytes;
        int width, height;
        bool decodes;
    } cases[] = {
        { "small png", pngBytes (5, 4, juce::Colours::blue), 5, 4, true },
        { "gigapixel png", pngHeaderDeclaring (100000, 100000), 100000, 100000, false },
        { "png over 32 bits", pngHeaderDeclaring (0xffffffffu, 1), INT32_MAX, INT32_MAX, false },
        { "png side over the bound", pngHeaderDeclaring (kMaxImageSide + 1, 1), kMaxImageSide + 1, 1, false },
        { "jpeg of 65000 x 65000", jpegHeaderDeclaring (65000, 65000), 65000, 65000, false },
        { "gif screen", gifHeaderDeclaring (65535, 65535, 1, 1), 65535, 65535, false },
        { "gif image beyond its screen", gifHeaderDeclaring (2, 2, 60000, 60000), 60000, 60000, false },
    };
    for (const auto& c : cases)
    {
        const auto size = readImageFileSize (c.bytes.data(), c.bytes.size());
        ASSERT_TRUE (size.has_value()) << c.name;
        EXPECT_EQ (size->width, c.width) << c.name;
        EXPECT_EQ (size->height, c.height) << c.name;
        int64_t budget = kMaxLayoutImagePixels;
        EXPECT_EQ (decodeBoundedImage (c.bytes.data(), c.bytes.size(), budget).isValid(), c.decodes) << c.name;
    }

    EXPECT_FALSE (readImageFileSize ("not an image", 12).has_value());
    EXPECT_FALSE (readImageFileSize ("\xff\xd8\xff\xda", 4).has_value());

    // The budget of one layout: the second image that would pass it is refused.
    const std::string png = pngBytes (100, 100, juce::Colours::green);
    int64_t budget = 15000;
    EXPECT_TRUE (decodeBoundedImage (png.data(), png.size(), budget).isValid());
    EXPECT_EQ (budget, 5000);
    EXPECT_FALSE (decodeBoundedImage (png.data(), png.size(), budget).isValid());
}
