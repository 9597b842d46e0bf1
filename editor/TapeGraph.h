#pragma once

#include "editor/FrameClock.h"
#include "editor/LevelMeter.h"
#include "editor/RoundedPanel.h"
#include "processor/PluginProcessor.h"
#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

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
    float aliasingFigure() const;
    static float aliasingBarWidth (float figure);
    juce::String levelReadoutText() const;

private:
    // Everything the views draw that only a change of settings moves.
    struct Settings
    {
        std::array<float, 8> parameters {};
        double sampleRate = 0.0;
        float bandGain = 1.0f;
        bool operator== (const Settings& other) const;
    };

    // The highlight as drawn: the views it touches, and its colour, text and fade.
    struct HighlightLook
    {
        int panel = none, second = none;
        juce::Colour colour;
        juce::String text;
        float fade = 0.0f;
        bool operator== (const HighlightLook& other) const;
    };

    // The transfer curve for the current settings: the engine's saturation, limited to the view.
    struct TransferCurve
    {
        float drive, bias, gain;
        int character;
        float at (float input) const;
        bool operator== (const TransferCurve& other) const;
    };

    // What the transfer curve's outline was stroked for: it changes only with these.
    struct StrokedFor
    {
        TransferCurve curve;
        juce::Rectangle<float> bounds;
        float scale;
        bool operator== (const StrokedFor& other) const;
    };

    // What a tick can change on screen, taken before and after it.
    struct Drawn
    {
        Settings settings;
        HighlightLook highlight;
        std::optional<std::pair<float, float>> flatLevels, flatWow; // when every entry of the histories is one value
        juce::String readout;
    };

    // One tick of the graph's 33 ms clock, and the repaints it needs.
    void update();
    Drawn drawn() const;
    // Repaints the views whose picture the last tick changed: the level band while it moves,
    // the input marker when it moved a pixel, everything after a change of settings.
    void repaintChanges (const Drawn& before);
    Settings currentSettings() const;
    HighlightLook highlightLook() const;
    TransferCurve transferCurve() const;
    // Where the transfer view's input marker sits for an input peak, if it shows.
    std::optional<juce::Point<float>> markerCentre (const TransferCurve& curve, float peak) const;
    float readParameter (const char* id, float fallback) const;
    double sampleRate() const;
    // The settings the views draw, limited to the engine's ranges.
    float currentDrive() const;
    int currentCharacter() const;
    int currentSpeed() const;

    void drawTone (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawLevels (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawSpeed (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawTransfer (juce::Graphics& g, juce::Rectangle<float> r) const;
    void drawHighlight (juce::Graphics& g, int view, juce::Rectangle<float> r) const;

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
    mutable juce::Path transferStroke;
    mutable std::optional<StrokedFor> transferStrokedFor;
    juce::Rectangle<float> toneBounds, levelBounds, speedBounds, transferBounds;
    FrameClock clock { *this, 33.0, [this] { update(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapeGraph)
};
