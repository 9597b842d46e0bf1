/*
 * Turns raw bytes into strings, XML or numbers and hands JUCE only text that has passed a check.
 * Files and binary state both go through textFromBytes, which picks the encoding from the
 * byte-order mark, and then through parseXmlText, which screens processing instructions before
 * JUCE parses. Unreadable input comes back as an empty optional or a null pointer, so callers have
 * one failure to test for. numberFromText stands apart and shares nothing with that path.
 */
#include "processor/UntrustedText.h"
#include <clocale>
#include <cstdlib>

namespace velmik
{
namespace
{
bool isValidUtf8 (const unsigned char* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const auto lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length;
        juce::uint32 codePoint;
        if ((lead & 0xe0) == 0xc0)
            length = 2, codePoint = lead & 0x1fu;
        else if ((lead & 0xf0) == 0xe0)
            length = 3, codePoint = lead & 0x0fu;
        else if ((lead & 0xf8) == 0xf0)
            length = 4, codePoint = lead & 0x07u;
        else
            return false;

        // A sequence cut off by the end is refused before its continuation bytes are read.
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (s[i + k] & 0x3fu);
        }

        // Indexed by sequence length. A longer form than needed is refused: C0 80 decodes to 0
        // with length 2, below 0x80.
        const juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

std::optional<juce::String> fromUtf16 (const unsigned char* s, size_t n, bool bigEndian)
{
    std::vector<juce::juce_wchar> codePoints;
    // An odd last byte is ignored, since a unit needs two.
    for (size_t i = 0; i + 1 < n; i += 2)
    {
        auto unit = [&] (size_t at)
        { return (juce::uint32) (bigEndian ? (s[at] << 8) | s[at + 1] : s[at] | (s[at + 1] << 8)); };
        auto value = unit (i);
        if (value == 0)
            break;
        if (value >= 0xd800 && value <= 0xdbff)
        {
            if (i + 3 >= n)
                return std::nullopt;
            const auto low = unit (i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;
            // A pair makes one code point: D83D DE00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600. The
            // extra step of two skips the low half.
            value = 0x10000 + ((value - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        else if (value >= 0xdc00 && value <= 0xdfff)
        {
            return std::nullopt;
        }
        codePoints.push_back ((juce::juce_wchar)value);
    }
    // The pointer carries no length, so the string ends at this zero.
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

// JUCE 7's parser loops forever on a processing instruction followed by text inside an
// element ("<a><?x?>b</a>"). Our documents have them only before the root element (the
// XML declaration), so a document with one anywhere else is refused.
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    auto rest = text.getCharPointer().findEndOfWhitespace();
    while (rest.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
    {
        const auto end = rest.indexOf (juce::CharPointer_ASCII ("?>"));
        if (end < 0)
            return nullptr;
        rest = (rest + end + 2).findEndOfWhitespace();
    }
    // A plain text search, so a "<?" within a comment counts too.
    if (rest.indexOf (juce::CharPointer_ASCII ("<?")) >= 0)
        return nullptr;
    return juce::parseXML (text);
}
} // namespace

std::optional<juce::String> textFromBytes (const void* data, size_t size)
{
    const auto* s = static_cast<const unsigned char*> (data);
    if (size >= 2 && s[0] == 0xff && s[1] == 0xfe)
        return fromUtf16 (s + 2, size - 2, false);
    if (size >= 2 && s[0] == 0xfe && s[1] == 0xff)
        return fromUtf16 (s + 2, size - 2, true);
    if (size >= 3 && s[0] == 0xef && s[1] == 0xbb && s[2] == 0xbf)
        s += 3, size -= 3;

    // Only the bytes before the first zero are checked and used, so whatever follows cannot make
    // the text invalid.
    const auto length = (size_t)(std::find (s, s + size, 0) - s);
    if (! isValidUtf8 (s, length))
        return std::nullopt;
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (s), (int)length);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return nullptr;
    const auto text = textFromBytes (bytes.getData(), bytes.getSize());
    return text.has_value() ? parseXmlText (*text) : nullptr;
}

std::unique_ptr<juce::XmlElement> xmlFromBinaryState (const void* data, int size)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    // Eight bytes of header and at least one of text.
    if (data == nullptr || size < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto length = (int)juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    if (length <= 0)
        return nullptr;

    // The stored length may claim more than there is: 500 in a block of 100 reads 92 bytes.
    const auto text = textFromBytes (static_cast<const char*> (data) + 8, (size_t)juce::jmin (size - 8, length));
    return text.has_value() ? parseXmlText (*text) : nullptr;
}

std::optional<double> numberFromText (const juce::String& text)
{
    // The host may have set a locale whose decimal mark is not a point.
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto number = strtod_l (start, &end, cLocale);
    // Text left over after the number refuses the whole: "1.5 dB" stops at the space.
    if (trimmed.isEmpty() || end == start || *end != 0)
        return std::nullopt;
    return number;
}
} // namespace velmik
