#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The editor's drawing style: JUCE's dark scheme with our colours, the knob and the
// label drawn our way, and an interface typeface that has the Japanese texts' glyphs.
class VelmikKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelmikKnobLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};

// The small "PRO" badge on controls of the paid edition (a 26 x 11 rectangle).
void drawProBadge (juce::Graphics& g, juce::Rectangle<int> area);

// The rotary control of a knob, with the keys and drags of professional plug-ins: arrows
// step the value, Shift finer, Page Up and Page Down coarser, Return opens the value box;
// a drag with Shift or Ctrl held moves a tenth as far. Each key press, and each turn of the
// wheel up to a pause, is one change for the host (a gesture) and one undo step.
class KnobSlider : public juce::Slider, private juce::Timer
{
public:
    // What one key press moves the value by, in the parameter's own unit.
    struct KeySteps
    {
        double fine, normal, coarse;
    };

    KnobSlider();

    void setKeySteps (KeySteps steps) noexcept { keySteps = steps; }
    static constexpr float fineDragShare = 0.1f;

    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void focusLost (FocusChangeType cause) override;

    static constexpr int wheelPauseMs = 500;
    // Ends a turn of the wheel before its pause (another change, the knob going away).
    void endWheelTurn() { wheelTurn.reset(); }

private:
    void timerCallback() override;

    std::optional<KeySteps> keySteps;
    std::optional<ScopedDragNotification> wheelTurn;
    juce::Time lastWheelEvent;
    // The pointer as it is and as the slider sees it: a fine drag moves the latter less.
    juce::Point<float> lastPointer, draggedPointer;
};

// A caption above a rotary knob with its value box below. A parameter knob is bound
// to one parameter; a display-only knob shows a fixed value, ignores the mouse and
// carries the "PRO" badge.
class LabeledKnob : public juce::Component
{
public:
    LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                 const juce::String& caption, juce::Colour accent, KnobSlider::KeySteps keySteps);
    LabeledKnob (const juce::String& caption, juce::Colour accent, const juce::String& fixedText, double value);
    ~LabeledKnob() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    KnobSlider slider;
    juce::Label label;

    static constexpr int captionHeight = 13;
    static constexpr int valueBoxWidth = 62;
    static constexpr int valueBoxHeight = 15;
    static constexpr int minimumKnob = 24;

private:
    void setUpCaption (const juce::String& caption);

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
