#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Text and XML from outside (a host project, a preset or settings file, a download).
// JUCE 7's string and XML code steps over the end of a buffer on broken UTF-8, so
// bytes are checked before JUCE reads them: anything that is not valid UTF-8 (or
// UTF-16 with a byte-order mark) counts as unreadable. XML that would send JUCE's
// parser into an endless loop is refused too.
namespace velmik
{
// The text up to the first zero byte; UTF-8 (with or without its byte-order mark) or
// UTF-16 with a byte-order mark. Nothing when the bytes are not valid text.
std::optional<juce::String> textFromBytes (const void* data, size_t size);

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file);

// The XML document in JUCE's binary state wrapping ("VC2!", a length, the text).
std::unique_ptr<juce::XmlElement> xmlFromBinaryState (const void* data, int size);

// The whole text (white space around it aside) read as a number in the C locale, as JUCE
// writes numbers; infinities included. Nothing when it is not one number. JUCE 7's own
// reader overflows an int on a long exponent.
std::optional<double> numberFromText (const juce::String& text);
} // namespace velmik
