/*
 * Defines the plug-in's parameters: their labels, value texts, two stepped types and the layout
 * handed to the parameter state. SnappedBool and SnappedChoice round an incoming normalised value
 * to a legal state before storing it, and use the same rounding when they turn a value into text,
 * so the label shown for a position is that of the state it would set. createParameterLayout joins
 * the identifiers and names from the header with ranges and defaults; the processor then reads the
 * plain values and scales them for the engine.
 */
#include "processor/Parameters.h"

namespace velmik
{
// A choice is stored as its index in this list, so reordering the names changes what saved
// projects mean.
const juce::StringArray characterNames { "Tape", "Tube", "Transformer" };
const juce::StringArray oversamplingNames { "1x", "2x", "4x", "8x" };
const juce::StringArray tapeSpeedNames { "7.5 ips", "15 ips", "30 ips" };
const juce::StringArray stereoModeNames { "Stereo", "Mid-Side" };

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String decibelText (float value, int)
{
    // The gains move in steps of 0.01 dB but show one decimal: 3.14 reads "3.1 dB".
    return juce::String (value, 1) + " dB";
}

//==============================================================================
SnappedBool::SnappedBool (const juce::ParameterID& parameterId, const juce::String& parameterName, bool defaultOn,
                          const juce::AudioParameterBoolAttributes& attributes)
    : RangedAudioParameter (parameterId, parameterName, attributes.getAudioProcessorParameterWithIDAttributes())
    , value (defaultOn ? 1.0f : 0.0f)
    , defaultValue (defaultOn ? 1.0f : 0.0f)
    , stringFromBool (attributes.getStringFromValueFunction())
    , valueFromString (attributes.getValueFromStringFunction())
{
}

void SnappedBool::setValue (float newValue)
{
    // Exactly 0.5 switches on. NaN fails the comparison and switches off.
    value = newValue >= 0.5f ? 1.0f : 0.0f;
}

juce::String SnappedBool::getText (float normalisedValue, int maximumLength) const
{
    const bool on = normalisedValue >= 0.5f;

    if (stringFromBool)
        return stringFromBool (on, maximumLength);

    return on ? "On" : "Off";
}

float SnappedBool::getValueForText (const juce::String& text) const
{
    if (valueFromString)
        return valueFromString (text) ? 1.0f : 0.0f;

    // getIntValue reads leading digits, so "1" and "2" mean on; "0", "off" and unrecognised words
    // give 0 and mean off.
    const bool on = text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("yes") || text.equalsIgnoreCase ("true")
                    || text.getIntValue() != 0;
    return on ? 1.0f : 0.0f;
}

//==============================================================================
SnappedChoice::SnappedChoice (const juce::ParameterID& parameterId, const juce::String& parameterName,
                              const juce::StringArray& choiceTexts, int defaultIndex,
                              const juce::AudioParameterChoiceAttributes& attributes)
    : RangedAudioParameter (parameterId, parameterName, attributes.getAudioProcessorParameterWithIDAttributes())
    , choices (choiceTexts)
    , range (0.0f, (float)juce::jmax (1, choiceTexts.size() - 1), 1.0f)
    , index (range.snapToLegalValue ((float)defaultIndex))
    , defaultValue (range.convertTo0to1 (range.snapToLegalValue ((float)defaultIndex)))
    , stringFromIndex (attributes.getStringFromValueFunction())
    , indexFromString (attributes.getValueFromStringFunction())
{
}

int SnappedChoice::indexForValue (float normalisedValue) const
{
    // With three choices the range is 0 to 2: 0.3 becomes 0.6 and snaps to index 1, while 0.2
    // becomes 0.4 and snaps to 0.
    const auto snapped = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue)));
    // The range spans at least 1 even for a single choice, so index 1 could come out of it; this
    // limit brings it back to 0. The list needs at least one entry, or the limits would cross.
    return juce::jlimit (0, choices.size() - 1, juce::roundToInt (snapped));
}

float SnappedChoice::getValue() const
{
    // Gives back the snapped position, not the one received: with three choices, setting 0.3
    // stores index 1 and reads as 0.5.
    return range.convertTo0to1 (range.snapToLegalValue (index.load()));
}

void SnappedChoice::setValue (float newValue)
{
    index = (float)indexForValue (newValue);
}

juce::String SnappedChoice::getText (float normalisedValue, int maximumLength) const
{
    const auto k = indexForValue (normalisedValue);
    return stringFromIndex ? stringFromIndex (k, maximumLength) : choices[k];
}

float SnappedChoice::getValueForText (const juce::String& text) const
{
    // indexOf matches case and returns -1 for unknown text, which the limit turns into the first
    // choice. An index from a custom function is limited in the same way.
    const auto k =
        juce::jlimit (0, choices.size() - 1, indexFromString ? indexFromString (text) : choices.indexOf (text));
    return range.convertTo0to1 (range.snapToLegalValue ((float)k));
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto percent = juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);
    const auto decibels = juce::AudioParameterFloatAttributes().withStringFromValueFunction (decibelText);
    // The 1 is JUCE's version hint, which Audio Unit builds use to order parameters; one added in
    // a later release needs a higher hint to keep the existing order.
    auto id = [] (const char* identifier) { return juce::ParameterID { identifier, 1 }; };
    auto nameOf = [] (const char* identifier)
    {
        // Wrapping the identifier in a juce::String makes == compare the text; two plain char
        // pointers would compare addresses. An identifier absent from the table asserts in debug
        // builds and gets an empty name.
        for (const auto& entry : parameterNames)
            if (juce::String (entry.id) == identifier)
                return juce::String (entry.name);
        jassertfalse;
        return juce::String();
    };

    // Hosts number the parameters in the order of these add calls, which must stay the order of
    // parameterNames.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Drive is held in percent and makeEngineParams multiplies it by 0.01, so the default of 25
    // reaches the engine as 0.25.
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (ParamIds::drive), nameOf (ParamIds::drive),
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 25.0f,
                                                             percent));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (ParamIds::inGain), nameOf (ParamIds::inGain),
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f),
                                                             0.0f, decibels));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (ParamIds::outGain), nameOf (ParamIds::outGain),
                                                             juce::NormalisableRange<float> (-24.0f, 24.0f, 0.01f),
                                                             0.0f, decibels));
    layout.add (std::make_unique<SnappedBool> (id (ParamIds::autoGain), nameOf (ParamIds::autoGain), true));
    layout.add (std::make_unique<SnappedBool> (id (ParamIds::bypass), nameOf (ParamIds::bypass), false));
    // Only the first two labels are offered, "1x" and "2x", with "2x" as the default.
    // makeEngineParams limits the index to 0..1 too, so offering more means changing both places.
    layout.add (std::make_unique<SnappedChoice> (id (ParamIds::oversample), nameOf (ParamIds::oversample),
                                                 juce::StringArray (oversamplingNames.begin(), 2), 1));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (ParamIds::mix), nameOf (ParamIds::mix),
                                                             juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f),
                                                             100.0f, percent));
    // Three names give indices 0 to 2, the limits makeEngineParams applies; a fourth name needs
    // that limit raised.
    layout.add (
        std::make_unique<SnappedChoice> (id (ParamIds::character), nameOf (ParamIds::character), characterNames, 0));
    return layout;
}

} // namespace velmik
