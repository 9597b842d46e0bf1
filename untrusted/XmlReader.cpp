#include "untrusted/XmlReader.h"
#include <climits>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <mutex>

namespace velmik
{
namespace
{
// Parse errors are answers, not news: nothing reaches stderr or a handler the host installed.
void ignoreError (void*, xmlErrorPtr) {}
void ignoreMessage (void*, const char*, ...) {}

// libxml2 reports encoding errors through its generic handler, which belongs to the thread
// (and so possibly to the host): silenced only while we parse.
struct QuietGenericErrors
{
    QuietGenericErrors() { xmlSetGenericErrorFunc (nullptr, ignoreMessage); }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc (previousContext, previous); }

    void* const previousContext = xmlGenericErrorContext;
    const xmlGenericErrorFunc previous = xmlGenericError;
};

// Stopping leaves the parser's error number set, which refuses the document.
void refuseDocumentType (void* parser, const xmlChar*, const xmlChar*, const xmlChar*)
{
    xmlStopParser (static_cast<xmlParserCtxtPtr> (parser));
}

juce::String fromXmlText (const xmlChar* text)
{
    // libxml2 hands out UTF-8 it has checked.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

// Our documents are a few levels deep; libxml2 itself refuses nesting beyond 256 levels.
juce::ValueTree treeFromElement (const xmlNode& element)
{
    if (element.ns != nullptr || element.nsDef != nullptr)
        return {};

    juce::ValueTree tree (fromXmlText (element.name));
    for (auto* attribute = element.properties; attribute != nullptr; attribute = attribute->next)
    {
        if (attribute->ns != nullptr)
            return {};

        auto* value = xmlNodeGetContent (reinterpret_cast<const xmlNode*> (attribute));
        tree.setProperty (fromXmlText (attribute->name), value != nullptr ? fromXmlText (value) : juce::String(),
                          nullptr);
        xmlFree (value);
    }

    for (auto* child = element.children; child != nullptr; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        auto childTree = treeFromElement (*child);
        if (! childTree.isValid())
            return {};
        tree.appendChild (childTree, nullptr);
    }
    return tree;
}
} // namespace

juce::ValueTree readXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t)INT_MAX)
        return {};

    static std::once_flag initialised;
    std::call_once (initialised, [] { xmlInitParser(); });

    const QuietGenericErrors quiet;
    const std::unique_ptr<xmlParserCtxt, decltype (&xmlFreeParserCtxt)> parser (xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (parser == nullptr)
        return {};

    parser->sax->serror = ignoreError;
    parser->sax->internalSubset = refuseDocumentType;

    // No network, no external files, entities left unexpanded; errors are not printed.
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const std::unique_ptr<xmlDoc, decltype (&xmlFreeDoc)> document (
        xmlCtxtReadMemory (parser.get(), static_cast<const char*> (data), (int)size, nullptr, nullptr, options),
        &xmlFreeDoc);

    // Any error counts, namespace errors included; warnings (such as an unknown XML version) do not.
    if (document == nullptr || parser->errNo != XML_ERR_OK || ! parser->wellFormed)
        return {};

    const auto* root = xmlDocGetRootElement (document.get());
    return root != nullptr ? treeFromElement (*root) : juce::ValueTree();
}

juce::ValueTree readXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    return readXml (bytes.getData(), bytes.getSize());
}

juce::ValueTree readXmlFromBinaryState (const void* data, int size)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || size < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int)juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length <= 0)
        return {};

    // The text ends at its terminating zero byte, as JUCE reads it.
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = text + juce::jmin (size - 8, length);
    return readXml (text, (size_t)(std::find (text, end, '\0') - text));
}
} // namespace velmik
