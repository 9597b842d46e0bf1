#include "processor/ParameterValues.h"

namespace velmik
{
std::optional<double> storedNumber (const juce::var& value)
{
    double number = 0.0;

    if (value.isString())
    {
        const auto text = value.toString().trim();
        auto cursor = text.getCharPointer();
        number = juce::CharacterFunctions::readDoubleValue (cursor);
        if (text.isEmpty() || cursor == text.getCharPointer() || ! cursor.isEmpty())
            return std::nullopt;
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

void dropValuesThatAreNotNumbers (juce::ValueTree& parameterTree)
{
    // JUCE connects a parameter to any child that carries its id, whatever the child's type.
    for (auto child : parameterTree)
        if (child.hasProperty (valueProperty) && ! storedNumber (child.getProperty (valueProperty)).has_value())
            child.removeProperty (valueProperty, nullptr);
}
} // namespace velmik
