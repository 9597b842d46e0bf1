#include "VelmikFonts.h"
#include "editor/InterfaceFont.h"

namespace velmik
{
namespace
{
// A font file's two measures of its height. JUCE takes a font's height to be its ascent plus
// its descent: on Linux (FreeType) those of the hhea table, on Windows (GDI) usWinAscent and
// usWinDescent of the OS/2 table. IPAexGothic's Windows descent is larger, so the same face at
// the same size came out 7.6 % smaller on Windows than the editor was drawn with on Linux.
struct FontHeights
{
    int ascender = 0, descender = 0, windowsTotal = 0;
};

std::optional<FontHeights> readFontHeights (const juce::uint8* data, size_t size)
{
    const auto u16 = [&] (size_t at) -> std::optional<int>
    {
        if (at + 2 > size)
            return std::nullopt;
        return (int)((data[at] << 8) | data[at + 1]);
    };
    const auto s16 = [&] (size_t at) -> std::optional<int>
    {
        const auto value = u16 (at);
        return value.has_value() ? std::optional<int> (*value >= 0x8000 ? *value - 0x10000 : *value) : std::nullopt;
    };
    const auto tableAt = [&] (const char* tag) -> std::optional<size_t>
    {
        const auto count = u16 (4).value_or (0);
        for (int i = 0; i < count; ++i)
        {
            const auto record = 12 + 16 * (size_t)i;
            if (record + 16 > size)
                return std::nullopt;
            if (std::memcmp (data + record, tag, 4) == 0)
                return ((size_t)data[record + 8] << 24) | ((size_t)data[record + 9] << 16)
                       | ((size_t)data[record + 10] << 8) | (size_t)data[record + 11];
        }
        return std::nullopt;
    };

    const auto hhea = tableAt ("hhea"), os2 = tableAt ("OS/2");
    if (! hhea.has_value() || ! os2.has_value())
        return std::nullopt;
    const auto ascender = s16 (*hhea + 4), descender = s16 (*hhea + 6);
    const auto winAscent = u16 (*os2 + 74), winDescent = u16 (*os2 + 76);
    if (! ascender || ! descender || ! winAscent || ! winDescent || *ascender - *descender <= 0
        || *winAscent + *winDescent <= 0)
        return std::nullopt;
    return FontHeights { *ascender, *descender, *winAscent + *winDescent };
}

// The same glyphs, at the size and on the baseline that the font's hhea height gives them.
class HheaSizedTypeface : public juce::Typeface
{
public:
    HheaSizedTypeface (juce::Typeface::Ptr windowsFace, const FontHeights& heights)
        : juce::Typeface (windowsFace->getName(), windowsFace->getStyle())
        , face (std::move (windowsFace))
        , scale ((float)heights.windowsTotal / (float)(heights.ascender - heights.descender))
        , ascent ((float)heights.ascender / (float)(heights.ascender - heights.descender))
    {
    }

    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor() * scale; }
    float getStringWidth (const juce::String& text) override { return face->getStringWidth (text) * scale; }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        const auto first = xOffsets.size();
        face->getGlyphPositions (text, glyphs, xOffsets);
        for (int i = first; i < xOffsets.size(); ++i)
            xOffsets.getReference (i) *= scale;
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        if (! face->getOutlineForGlyph (glyph, path))
            return false;
        // Outlines stand on the baseline at y = 0.
        path.applyTransform (juce::AffineTransform::scale (scale));
        return true;
    }

private:
    juce::Typeface::Ptr face;
    const float scale, ascent;
};
} // namespace

juce::Typeface::Ptr interfaceTypeface()
{
    // IPAexGothic, built into the plug-in from Debian's fonts-ipaexfont-gothic.
    static const auto face = []() -> juce::Typeface::Ptr
    {
        const auto* data = reinterpret_cast<const juce::uint8*> (VelmikFonts::ipaexg_ttf);
        const auto size = (size_t)VelmikFonts::ipaexg_ttfSize;
        auto windowsFace = juce::Typeface::createSystemTypefaceFor (data, size);
        if (const auto heights = readFontHeights (data, size))
            return new HheaSizedTypeface (windowsFace, *heights);
        return windowsFace;
    }();
    return face;
}
} // namespace velmik
