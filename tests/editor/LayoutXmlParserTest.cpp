// The layout text read by expat: every layout the framework's own parser read gives the same
// tree (that parser is the reference here, on layouts it survives), and what XML refuses, or what
// could overwhelm the panel, is refused with the reason and its line.

#include "editor/LayoutText.h"
#include "editor/LayoutXmlParser.h"
#include "engine/DefaultPlayerLayout.h"
#include "tests/editor/EditorFixture.h"
#include "tests/support/LayoutFixtures.h"
#include "tools/fuzz/HostileSkins.h"
#include "tools/make_demo/DemoSkin.h"

#include <gtest/gtest.h>

namespace
{
// The tree as the framework's parser built it before, from the same Latin-1 reading.
std::unique_ptr<juce::XmlElement> frameworkTree (const std::string& layout, juce::String& error)
{
    // getDocumentElement (false) parses the whole text; a null root with the parse error means the
    // framework's parser did not read this layout.
    juce::XmlDocument document (layoutBytesToText (layout));
    auto root = document.getDocumentElement (false);
    error = document.getLastParseError();
    return root;
}

// Attribute names are "1" to count, each with value "x": a count of 2 gives <Player 1="x" 2="x"/>.
std::string withAttributes (int count)
{
    std::string element = "<Player";
    for (int i = 0; i < count; ++i)
    {
        element += ' ';
        element += std::to_string (i + 1);
        element += "=\"x\"";
    }
    return element + "/>";
}
} // namespace

TEST (LayoutXmlParser, GivesTheTreeTheFrameworksParserGaveForEveryLayoutItRead)
{
    const struct
    {
        const char* name;
        std::string layout;
    } cases[] = {
        { "built-in layout", std::string (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes) },
        { "demo skin", makeDemoSkin (0xff2b4c6f, "Demo Keys").layout },
        { "editor test layout", edtest::testLayout ("5") },
        { "names starting with digits, '-' and '.'",
          "<Player><Images><12a>.A</12a><-1>.B</-1><.5>.C</.5></Images><knob 1=\"3\" 16782198=\"ff00ff00\" -x=\"1\" .y=\"2\"/></Player>" },
        { "text runs across comments holding --", "<Player><Images>ab<!-- -- x --- -->cd<!---->ef</Images><!-- a\n-- b -->\n</Player>" },
        { "CDATA sections, white space ones too", "<Player><Images><![CDATA[  ]]><1><![CDATA[.AB]]>CD<![CDATA[]]></1></Images></Player>" },
        { "entities and character references", "<Player><Label 8=\"a &amp; b &lt; &gt; &quot;&apos; &#65;&#x42;&#xe9;\"/>&amp;x&#10;</Player>" },
        { "bytes above 127 in values and text", "<Player><Label 8=\"caf\xe9 \xb5\"/>\xff\xa0</Player>" },
        { "line breaks and tabs in text and attributes", "<Player>\r\n<Label 8=\"one\r\ntwo\tthree\nfour\rfive\"/>\r\n x\ry\r\nz </Player>" },
        { "'<' in an attribute value", "<Player><Label 8=\"&lt;&lt; back << <b>\" 6='<'/></Player>" },
        { "attributes without a blank between them", "<Player><Label x=\"1\"y=\"2\"  z = '3'/></Player>" },
        { "end tags naming another element", "<player><Images><1>.A</2></images><knob/></PLAYER>" },
        { "white space before the declaration", "\r\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Player/>" },
        { "declared encodings other than the text's", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><Player><Label 8=\"\xe9\"/></Player>" },
        { "a declared encoding of two bytes a character", "<?xml version='1.0' encoding='UTF-16' standalone='yes'?><Player/>" },
        { "anything after the root", "<Player width=\"5\"/>trailing text <not closed & \"" },
        { "prolog with a plain document type, comments and instructions",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE player>\n<!-- c --><?pi x?>\n<player/>" },
        { "external document type", "<!DOCTYPE player SYSTEM \"player.dtd\"><Player>&amp;</Player>" },
        { "blanks in tags and single quotes", "<Player ><a /><b x = 'it\"s'></b ></Player >" },
        { "elements and text inside an image", "<Player><Images><3><b>.A</b>BC<c/> <d>DE</d></3></Images></Player>" },
        { "64 levels", layoutfx::nestedLayout (kMaxLayoutNestingDepth - 1) },
        { "64 attributes", withAttributes (kMaxLayoutAttributes) },
    };
    for (const auto& c : cases)
    {
        juce::String frameworkError, error;
        const auto expected = frameworkTree (c.layout, frameworkError);
        // Only layouts the framework's parser reads are compared; its failure stops the case with
        // its error.
        ASSERT_NE (expected, nullptr) << c.name << ": " << frameworkError;
        const auto root = parseLayoutText (c.layout, error);
        ASSERT_NE (root, nullptr) << c.name << ": " << error;
        EXPECT_TRUE (error.isEmpty()) << c.name;
        // isEquivalentTo with false also requires attributes in the same order.
        EXPECT_TRUE (root->isEquivalentTo (expected.get(), false))
            << c.name << "\nexpected:\n" << expected->toString() << "\ngot:\n" << root->toString();
    }
}

TEST (LayoutXmlParser, ReadsWhatTheFrameworksParserHungOrCrashedOn)
{
    juce::String error;
    // A processing instruction before text: the framework's parser stepped back over it for ever.
    auto root = parseLayoutText ("<Player><?a?>b<?c d?></Player>", error);
    ASSERT_NE (root, nullptr) << error;
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getText(), "b");

    // Its entity reading ran past the end of the text here; expat reads to the end and stops.
    EXPECT_EQ (parseLayoutText ("<Player>&#x", error), nullptr);
    // The error names expat's reason followed by the line where the text stopped.
    EXPECT_EQ (error, "unclosed token at line 1");
}

TEST (LayoutXmlParser, RefusesWithTheReasonAndItsLine)
{
    // 30,000 opening tags never closed, far past the nesting limit.
    const std::string deep = repeatedText ("<a>", 30000);
    // An entity whose value names itself would expand without end.
    const std::string selfNamingEntity = "<!DOCTYPE Player [<!ENTITY e 'a&e;'>]><Player>&e;</Player>";
    const struct
    {
        const char* name;
        std::string layout;
        const char* error;
    } cases[] = {
        { "not XML", "not xml", "syntax error at line 1" },
        { "empty", "", "no element found at line 1" },
        { "a zero byte first", std::string ("\0<Player/>", 10), "no element found at line 1" },
        { "unclosed element", "<Player>\n<knob>", "no element found at line 2" },
        { "lines counted across a comment", "<!-- one\ntwo -->\n<Player>\n<knob 1=\"1\">", "no element found at line 4" },
        { "mismatched quotes", "<Player>\n<Label 8=\"x/>\n</Player>", "unclosed token at line 2" },
        { "duplicate attribute", "<Player x=\"1\" x=\"2\"/>", "duplicate attribute at line 1" },
        { "undeclared entity", "<Player>&nbsp;</Player>", "undefined entity at line 1" },
        { "nesting hidden from a scan by a quote in a comment", "<Player <!-- \" -->>" + deep, "not well-formed (invalid token) at line 1" },
        { "nesting hidden by a quote in an end tag", "<Player><x></x '>" + deep, "not well-formed (invalid token) at line 1" },
        { "30,000 levels", "<Player>\n" + deep, "elements nested deeper than 64 levels at line 2" },
        { "one level too deep", layoutfx::nestedLayout (kMaxLayoutNestingDepth), "elements nested deeper than 64 levels at line 1" },
        { "self-naming entity behind a comment trick",
          "<!--> <a b=\" --> <!DOCTYPE Player [<!ENTITY e 'a&e;'>]> <!-- \" --> <Player>&e;</Player>",
          "document type declaration with an internal subset (entities are not read) at line 1" },
        { "self-naming entity", selfNamingEntity, "document type declaration with an internal subset (entities are not read) at line 1" },
        { "empty internal subset", "<!DOCTYPE Player []><Player/>", "document type declaration with an internal subset (entities are not read) at line 1" },
        { "65 attributes", withAttributes (kMaxLayoutAttributes + 1), "more than 64 attributes on one element at line 1" },
        { "too many elements", "<Player>" + repeatedText ("<a/>", kMaxLayoutNodes) + "</Player>", "more than 200000 elements at line 1" },
        { "too many text elements", "<Player>" + repeatedText ("x<![CDATA[]]>", kMaxLayoutNodes / 2 + 1) + "</Player>",
          "more than 200000 elements at line 1" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        // A refused layout gives a null tree and the reason with its line in error.
        EXPECT_EQ (parseLayoutText (c.layout, error), nullptr) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
    }
}
