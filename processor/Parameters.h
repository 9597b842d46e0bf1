#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmik
{
namespace ParamIds
{
inline constexpr const char* drive = "drive";
inline constexpr const char* inGain = "in_gain";
inline constexpr const char* outGain = "out_gain";
inline constexpr const char* autoGain = "auto_gain";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* mix = "mix";
inline constexpr const char* character = "character";
} // namespace ParamIds

// Host order of the parameters, with the names hosts show for them.
struct ParameterName
{
    const char* id;
    const char* name;
};
// createParameterLayout takes names from here, but the order the host sees comes from its
// layout.add calls. A new parameter needs an entry in both, at the same position.
inline constexpr ParameterName parameterNames[] = {
    { ParamIds::drive, "Drive" },    { ParamIds::inGain, "Input" },
    { ParamIds::outGain, "Output" }, { ParamIds::autoGain, "Auto Gain" },
    { ParamIds::bypass, "Bypass" },  { ParamIds::oversample, "Oversampling" },
    { ParamIds::mix, "Mix" },        { ParamIds::character, "Character" },
};

// Shared label lists; the parameters, the editor and the graph read them.
extern const juce::StringArray characterNames;
extern const juce::StringArray oversamplingNames;
extern const juce::StringArray tapeSpeedNames;
extern const juce::StringArray stereoModeNames;

// The second argument is there to fit JUCE's text function signature; both functions ignore it.
juce::String percentText (float value, int maximumLength);
juce::String decibelText (float value, int maximumLength);

// A switch that stores its snapped state: getValue() is always exactly 0 or 1. Hosts set it
// from their threads while the audio and message threads read it: the state is atomic.
class SnappedBool : public juce::RangedAudioParameter
{
public:
    SnappedBool (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn,
                 const juce::AudioParameterBoolAttributes& attributes = {});

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;
    const std::function<juce::String (bool, int)> stringFromBool;
    const std::function<bool (const juce::String&)> valueFromString;
};

// A choice that stores its snapped index: getValue() is always exactly k / (n - 1). The
// index is atomic, as the switch's state.
class SnappedChoice : public juce::RangedAudioParameter
{
public:
    SnappedChoice (const juce::ParameterID& parameterId, const juce::String& parameterName,
                   const juce::StringArray& choiceTexts, int defaultIndex,
                   const juce::AudioParameterChoiceAttributes& attributes = {});

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return choices.size(); }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    juce::StringArray getAllValueStrings() const override { return choices; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    int getIndex() const noexcept { return (int)index.load(); }

private:
    int indexForValue (float normalisedValue) const;

    const juce::StringArray choices;
    const juce::NormalisableRange<float> range;
    std::atomic<float> index;
    // Normalised, unlike index: a default index of 1 among three choices is held as 0.5.
    const float defaultValue;
    const std::function<juce::String (int, int)> stringFromIndex;
    const std::function<int (const juce::String&)> indexFromString;
};

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace velmik
