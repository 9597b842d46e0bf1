#include "processor/ParameterValues.h"
#include "engine/FloatCompare.h"
#include "processor/UntrustedText.h"

namespace velmik
{
std::optional<double> storedNumber (const juce::var& value)
{
    double number = 0.0;

    if (value.isString())
    {
        const auto parsed = numberFromText (value.toString());
        if (! parsed.has_value())
            return std::nullopt;
        number = *parsed;
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        number = (double)value;
    }
    else
    {
        return std::nullopt;
    }

    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (parameter.getDefaultValue()));
}

float storedValueOrDefault (const juce::var& value, const juce::RangedAudioParameter& parameter)
{
    const auto number = storedNumber (value);
    if (! number.has_value())
        return defaultPlainValue (parameter);

    const auto& range = parameter.getNormalisableRange();
    return (float)juce::jlimit ((double)range.start, (double)range.end, *number);
}

void setPlainValue (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float value,
                    juce::UndoManager* undoManager)
{
    if (auto live = state.state.getChildWithProperty (idProperty, parameter.getParameterID()); live.isValid())
        live.setProperty (valueProperty, (double)value, undoManager);

    const auto normalised = parameter.convertTo0to1 (value);
    if (! approximatelyEqual (parameter.getValue(), normalised))
        parameter.setValueNotifyingHost (normalised);
}

void keepOnlyFiniteNumbers (juce::ValueTree& parameterTree)
{
    // JUCE connects a parameter to any child that carries its id, whatever the child's type.
    for (auto child : parameterTree)
    {
        if (! child.hasProperty (valueProperty))
            continue;
        if (const auto number = storedNumber (child.getProperty (valueProperty)))
            child.setProperty (valueProperty, *number, nullptr);
        else
            child.removeProperty (valueProperty, nullptr);
    }
}
} // namespace velmik
