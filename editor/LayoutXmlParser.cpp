#include "editor/LayoutXmlParser.h"

#include "editor/LayoutXmlDialect.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace
{
juce::String fromUtf8 (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Builds the tree from expat's events with a stack of open elements, one entry per level. Each
// element's children wait in its entry until its end tag and are then put in front of it one by
// one from the last, since the framework appends a child by walking all those before it.
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characterData);
        XML_SetCdataSectionHandler (parser, startCdata, endCdata);
        XML_SetStartDoctypeDeclHandler (parser, startDocumentType);
    }

    // The parser stopped at the end of the root element: the document is read.
    bool isComplete() const { return root != nullptr && open.empty() && refusalReason.isEmpty(); }
    const juce::String& refusal() const { return refusalReason; }
    std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

private:
    struct OpenElement
    {
        juce::XmlElement* element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    // The builder for an element's start or end, with the text before it taken in; null once the
    // parser has been stopped.
    static TreeBuilder* atMarkup (void* userData)
    {
        auto& self = of (userData);
        if (! self.stopped)
            self.flushText();
        return self.stopped ? nullptr : &self;
    }

    void refuse (const juce::String& reason)
    {
        refusalReason = reason;
        stop();
    }

    // Expat may still report an event or two after being stopped (the end of an empty element
    // whose start was refused): those are passed over.
    void stop()
    {
        stopped = true;
        XML_StopParser (parser, XML_FALSE);
    }

    bool countNode()
    {
        if (++nodes <= kMaxLayoutNodes)
            return true;
        refuse ("more than " + juce::String (kMaxLayoutNodes) + " elements");
        return false;
    }

    void addChild (std::unique_ptr<juce::XmlElement> child) { open.back().children.push_back (std::move (child)); }

    // As the framework's parser: a run of character data becomes a text element unless it is all
    // white space; comments between its pieces do not end it.
    void flushText()
    {
        if (pendingText.empty())
            return;
        const bool blank = std::all_of (pendingText.begin(), pendingText.end(), isBlank);
        if (! blank && ! open.empty() && countNode())
            addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (fromUtf8 (pendingText))));
        pendingText.clear();
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto* builder = atMarkup (userData);
        if (builder == nullptr)
            return;
        auto& self = *builder;
        if ((int) self.open.size() >= kMaxLayoutNestingDepth)
            return self.refuse ("elements nested deeper than " + juce::String (kMaxLayoutNestingDepth) + " levels");
        if (XML_GetSpecifiedAttributeCount (self.parser) > 2 * kMaxLayoutAttributes)
            return self.refuse ("more than " + juce::String (kMaxLayoutAttributes) + " attributes on one element");
        if (! self.countNode())
            return;

        auto element = std::make_unique<juce::XmlElement> (fromUtf8 (unmarkLayoutName (name)));
        for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2)
            element->setAttribute (juce::Identifier (fromUtf8 (unmarkLayoutName (attribute[0]))), fromUtf8 (attribute[1]));

        juce::XmlElement* const opened = element.get();
        if (self.open.empty())
            self.root = std::move (element);
        else
            self.addChild (std::move (element));
        self.open.push_back ({ opened, {} });
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto* builder = atMarkup (userData);
        if (builder == nullptr)
            return;
        auto& self = *builder;
        auto& closing = self.open.back();
        for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
            closing.element->prependChildElement (child->release());
        self.open.pop_back();
        if (self.open.empty())
            self.stop();  // the document is read; what follows is not
    }

    static void XMLCALL characterData (void* userData, const XML_Char* text, int length)
    {
        auto& self = of (userData);
        if (! self.stopped)
            (self.inCdata ? self.cdataText : self.pendingText).append (text, (size_t) length);
    }

    static void XMLCALL startCdata (void* userData)
    {
        auto& self = of (userData);
        if (self.stopped)
            return;
        self.flushText();
        self.inCdata = true;
    }

    // Each CDATA section is a text element of its own, white space or not, as in the framework.
    static void XMLCALL endCdata (void* userData)
    {
        auto& self = of (userData);
        self.inCdata = false;
        if (! self.stopped && ! self.open.empty() && self.countNode())
            self.addChild (std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (fromUtf8 (self.cdataText))));
        self.cdataText.clear();
    }

    static void XMLCALL startDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        if (hasInternalSubset != 0 && ! of (userData).stopped)
            of (userData).refuse ("document type declaration with an internal subset (entities are not read)");
    }

    const XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
    std::string pendingText, cdataText;
    bool inCdata = false, stopped = false;
    int nodes = 0;
    juce::String refusalReason;
};

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseLayoutText (const std::string& layoutBytes, juce::String& error)
{
    error.clear();
    const std::string xml = rewriteLayoutAsXml (layoutBytes, kMaxLayoutNestingDepth);
    if (xml.size() > (size_t) INT_MAX)
    {
        error = "layout text too long";
        return nullptr;
    }

    // The rewritten text is UTF-8 whatever its declaration says. It goes to expat in one piece:
    // a token split over several pieces is scanned again from its start with each one.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
    {
        error = "out of memory";
        return nullptr;
    }
    TreeBuilder builder (parser.get());
    const XML_Status status = XML_Parse (parser.get(), xml.data(), (int) xml.size(), XML_TRUE);
    if (builder.isComplete())
        return builder.takeRoot();

    const auto line = juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get()));
    if (builder.refusal().isNotEmpty())
        error = builder.refusal() + " at line " + line;
    else if (status == XML_STATUS_ERROR)
        error = juce::String (XML_ErrorString (XML_GetErrorCode (parser.get()))) + " at line " + line;
    else
        error = "no element found";
    return nullptr;
}
