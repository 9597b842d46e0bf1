#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmik
{
// Parameter values changed together, as one undoable action: perform sets the new values,
// undo the old ones (normalised, as the parameters hold them). Only values that differ from
// the parameter's are sent, so recording a change made already sends nothing.
class ParameterChange : public juce::UndoableAction
{
public:
    struct Value
    {
        juce::RangedAudioParameter* parameter;
        float before, after;
    };

    explicit ParameterChange (std::vector<Value> changedValues);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 8 + 8 * (int)values.size(); }

    // Every parameter of the processor that moved from `before` (values in parameter order).
    static std::vector<Value> since (const juce::AudioProcessor& processor, const std::vector<float>& before);
    static std::vector<float> valuesOf (const juce::AudioProcessor& processor);

private:
    const std::vector<Value> values;
};

// Each change gesture the editor makes on a parameter (a knob's drag, wheel turn, key press
// or typed value, a switch's click, a choice) becomes one undo step, named after the
// parameter. Hosts automate without gestures: their changes never enter the history.
class GestureUndo : private juce::AudioProcessorParameter::Listener
{
public:
    GestureUndo (juce::AudioProcessor& processorToWatch, juce::UndoManager& undoHistory);
    ~GestureUndo() override;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessor& processor;
    juce::UndoManager& undoManager;
    std::vector<std::optional<float>> valuesAtStart; // message thread only

    JUCE_DECLARE_NON_COPYABLE (GestureUndo)
};
} // namespace velmik
