#pragma once

#include <juce_data_structures/juce_data_structures.h>

// XML from outside (a host project, a preset file, the window settings), read by
// libxml2, a parser built for untrusted input. A document counts only when it is
// well-formed: valid in its encoding, each attribute once, every element closed.
// Our documents never hold a document type declaration (whose entities could
// expand without bound) or namespaces, so documents with either are refused too.
namespace velmik
{
// The document's elements with their attributes, as a value tree (text, comments and
// processing instructions are left out); an invalid tree when the bytes are no such document.
juce::ValueTree readXml (const void* data, size_t size);

juce::ValueTree readXmlFile (const juce::File& file);

// The document inside JUCE's binary state wrapping: "VC2!", the text's length, the text.
juce::ValueTree readXmlFromBinaryState (const void* data, int size);
} // namespace velmik
