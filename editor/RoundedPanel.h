#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A rounded panel on a plain background. Told that background, it paints it in its
// corners itself and is opaque, so that JUCE paints nothing beneath it when it repaints.
class RoundedPanel : public juce::Component
{
public:
    // The colour behind the panel, which shows in its rounded corners.
    void setBackdrop (juce::Colour colour)
    {
        backdrop = colour;
        setOpaque (colour.isOpaque());
    }

protected:
    void paintPanel (juce::Graphics& g, juce::Colour body, float cornerSize) const
    {
        if (isOpaque())
        {
            // The body covers its inside whole: only the corners and the outermost pixels,
            // which its antialiased outline covers in part, need the backdrop beneath.
            const juce::Graphics::ScopedSaveState state (g);
            const auto corner = (int)std::ceil (cornerSize) + 2;
            g.excludeClipRegion (getLocalBounds().reduced (corner, 1));
            g.excludeClipRegion (getLocalBounds().reduced (1, corner));
            g.fillAll (backdrop);
        }
        g.setColour (body);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
    }

private:
    juce::Colour backdrop;
};
