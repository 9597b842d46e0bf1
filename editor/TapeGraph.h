#pragma once

#include "editor/FrameClock.h"
#include "editor/LevelMeter.h"
#include "editor/RoundedPanel.h"
#include "processor/PluginProcessor.h"
#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <tuple>

// What the tape engine does with the current settings, drawn from the engine's own
// pure functions: the tone's frequency response, the level before and after over the
// last ten seconds, the wow and flutter excursion and the transfer curve. A view that
// a parameter change affects is outlined for two seconds with the new value.
class TapeGraph : public RoundedPanel
{
public:
    explicit TapeGraph (VelmikTapeAudioProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;
    // An image to screen readers, whose value is the level readout.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The state of one tick, public so that tests can step it.
    void tick();

    enum View
    {
        none = 0,
        toneView = 1,
        speedView = 2,
        transferView = 3,
        levelView = 4
    };

    static constexpr int historyLength = 320;
    static const float aliasingFigures[4];

    juce::Rectangle<float> getViewBounds (int view) const;
    int getHighlightPanel() const noexcept { return highlightPanel; }
    int getSecondPanel() const noexcept { return secondPanel; }
    const juce::String& getHighlightText() const noexcept { return highlightText; }

    // Texts the views show, as drawn.
    juce::String toneCornerText() const;
    juce::String toneTopFrequencyText() const;
    float toneTopFrequency() const;
    static float toneTopFrequency (double sampleRate);
    static juce::String toneTopFrequencyText (double sampleRate);
    float aliasingFigure() const;
    static float aliasingBarWidth (float figure);
    juce::String levelReadoutText() const;

private:
    // The outline and chip that mark a view after a change of one of its settings.
    struct Highlight
    {
        juce::Colour colour;
        juce::String text; // on the view's own chip; empty on a second view
        float fade = 0.0f;
        bool operator== (const Highlight& other) const;
    };

    // Everything each view draws, as values: a view is drawn from its look alone, and it is
    // repainted when its look differs from the one it was last repainted for, so that no
    // input can be missed by the rule that decides what to repaint.
    struct ToneLook
    {
        double sampleRate;
        int speed, character;
        float drive, bandLow, bandHigh;
        bool cornerText; // the corner shows the tone's settings unless its chip does
        std::optional<Highlight> highlight;
        bool operator== (const ToneLook& other) const;
    };

    struct LevelLook
    {
        std::array<float, historyLength> before, after; // oldest first
        juce::String readout;
        std::optional<Highlight> highlight;
        bool operator== (const LevelLook& other) const;
    };

    struct SpeedLook
    {
        std::array<float, historyLength> low, high; // oldest first
        float wow;
        bool cornerText;
        std::optional<Highlight> highlight;
        bool operator== (const SpeedLook& other) const;
    };

    // The transfer curve for the current settings: the engine's saturation, limited to the view.
    struct TransferCurve
    {
        float drive, bias, gain;
        int character;
        float at (float input) const;
        bool operator== (const TransferCurve& other) const;
    };

    // The transfer view without its input marker, which moves on its own and is repainted
    // where it was and where it is.
    struct TransferLook
    {
        TransferCurve curve;
        float aliasingFigure;
        std::optional<Highlight> highlight;
        bool operator== (const TransferLook& other) const;
    };

    struct Looks
    {
        ToneLook tone;
        LevelLook level;
        SpeedLook speed;
        TransferLook transfer;
    };

    // The outline of the transfer curve, stroked once for a curve, a size and a scale.
    struct TransferStroke
    {
        juce::Path path;
        std::optional<std::tuple<TransferCurve, juce::Rectangle<float>, float>> strokedFor;
    };

    // One tick of the graph's 33 ms clock, and the repaints it needs.
    void update();
    Looks currentLooks() const;
    std::optional<Highlight> highlightFor (int view) const;
    // Repaints the views whose look changed since they were last repainted, and the input
    // marker when it moved by a pixel.
    void repaintChanges();
    TransferCurve transferCurve() const;
    // Where the transfer view's input marker sits for an input peak, if it shows.
    std::optional<juce::Point<float>> markerCentre (const TransferCurve& curve, float peak) const;
    float readParameter (const char* id, float fallback) const;
    double sampleRate() const;
    // The settings the views draw, limited to the engine's ranges.
    float currentDrive() const;
    int currentCharacter() const;
    int currentSpeed() const;

    static juce::String toneCornerText (const ToneLook& look);
    static void drawTone (juce::Graphics& g, juce::Rectangle<float> r, const ToneLook& look);
    static void drawLevels (juce::Graphics& g, juce::Rectangle<float> r, const LevelLook& look);
    static void drawSpeed (juce::Graphics& g, juce::Rectangle<float> r, const SpeedLook& look);
    static void drawTransfer (juce::Graphics& g, juce::Rectangle<float> r, const TransferLook& look,
                              TransferStroke& stroke);
    static void drawMarker (juce::Graphics& g, std::optional<juce::Point<float>> centre);
    static void drawHighlight (juce::Graphics& g, juce::Rectangle<float> r, const std::optional<Highlight>& highlight);

    VelmikTapeAudioProcessor& processor;
    float inputDb[historyLength], outputDb[historyLength];
    ReadoutHold levelDifference;
    float wowLowHistory[historyLength] {}, wowHighHistory[historyLength] {};
    int historyIndex = 0;
    bool historyPrimed = false;
    float lastValues[8] {};
    int highlightPanel = none, secondPanel = none;
    juce::Colour highlightColour;
    juce::String highlightText;
    int highlightTicks = 0;
    float inputPeak = 0.0f;      // as the last tick read it
    float drawnInputPeak = 0.0f; // where the transfer view's marker is drawn
    std::optional<Looks> repaintedFor;
    mutable TransferStroke transferStroke;
    juce::Rectangle<float> toneBounds, levelBounds, speedBounds, transferBounds;
    FrameClock clock { *this, 33.0, [this] { update(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeGraph)
};
