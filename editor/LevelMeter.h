#pragma once

#include "editor/FrameClock.h"
#include "editor/RoundedPanel.h"
#include "processor/MeterSource.h"
#include <juce_gui_basics/juce_gui_basics.h>

// Steadies a number on screen: in hold-maximum mode it jumps up to every new maximum
// and holds it for 30 updates, then follows the largest value of each window of 8;
// in average-of-8 mode it shows the mean of every 8 updates.
struct ReadoutHold
{
    enum class Mode
    {
        holdMaximum,
        averageOf8
    };

    Mode mode = Mode::holdMaximum;
    bool initialised = false;
    float shown = 0.0f;
    float candidate = 0.0f;
    int holdTicks = 0;
    int count = 0;
    float sum = 0.0f;
    int sumCount = 0;

    void update (float value);
    void clear();
};

// Input and output peak meters with their ballistics: instant rise, a smooth fall and a
// held, slowly falling peak line, on a scale from +6 dB to -48 dB, with the peaks in numbers.
class LevelMeter : public RoundedPanel
{
public:
    explicit LevelMeter (MeterSource& meterSource);

    void paint (juce::Graphics& g) override;
    // A progress bar to screen readers, whose value is the peaks as the readouts show them.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The ballistics of one tick, public so they can be checked without waiting for the clock.
    void tick();

    // Level in dB, floored at -100; silence and non-finite levels read as the floor.
    static float toDb (float linear);
    static juce::String readoutText (const ReadoutHold& readout);

    struct Layout
    {
        juce::Rectangle<float> header, meter, scale, inGroup, outGroup, footer;
        juce::Rectangle<float> bars[4]; // in left, in right, out left, out right
        juce::Rectangle<float> inBarArea, outBarArea;
        float dbToY (float db) const;
    };
    static Layout layoutFor (float width, float height);

    float levelDb[4] { -100.0f, -100.0f, -100.0f, -100.0f };
    float peakDb[4] { -100.0f, -100.0f, -100.0f, -100.0f };
    int holdTicks[4] {};
    ReadoutHold inReadout, outReadout;

    static constexpr float topDb = 6.0f, bottomDb = -48.0f;
    static constexpr float barCorner = 2.0f;

private:
    // The peak lines (whole-pixel rows, -1 for none) and the readouts as they are drawn.
    struct Drawn
    {
        int peakRows[4];
        juce::String readouts[2];
    };

    // One tick of the meter's 33 ms clock, and the repaints it needs.
    void update();
    Drawn drawn (const Layout& layout) const;
    // Repaints the bars that moved by a pixel or more and the peak lines and readouts that changed.
    void repaintChanges (const Drawn& before);
    // The height in the area where a level of db reaches, from topDb at its top to bottomDb at its bottom.
    static float yForDb (juce::Rectangle<float> area, float db);
    // Where a group's readout is drawn: its bar area's width and 2 more on each side, in the footer.
    static juce::Rectangle<int> readoutArea (juce::Rectangle<float> barArea, juce::Rectangle<float> footer);
    static void drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float db);

    MeterSource& source;
    // The bar levels as drawn: a bar is redrawn once its top has moved by a pixel on screen.
    float drawnLevelDb[4] { -100.0f, -100.0f, -100.0f, -100.0f };
    FrameClock clock { *this, 33.0, [this] { update(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
