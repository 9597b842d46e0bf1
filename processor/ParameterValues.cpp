/*
 * Checks parameter trees from outside and carries plain values between the live parameters and the
 * state tree. readParameterTree starts an empty tree, lets readSettings copy the valid settings,
 * then walks the stored children and rebuilds the entries of known parameters through
 * readParameterEntry. Numbers pass through storedNumber, so a missing, malformed or non-finite one
 * turns into a default or is left out. The other direction is setLiveValues, from parameters to
 * tree, while setPlainValue writes both sides.
 */
#include "processor/ParameterValues.h"
#include "engine/FloatCompare.h"
#include "processor/FactoryPresets.h"
#include "processor/PresetSelection.h"
#include "untrusted/NumberReader.h"

namespace velmik
{
namespace
{
juce::ValueTree readParameterEntry (const juce::ValueTree& stored, const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    const auto number = storedNumber (stored.getProperty (valueProperty));
    // Clamped as a double, before the cast, since a float cannot hold every double: for a range of
    // 0 to 100 in steps of 0.1, a stored 1e300 becomes 100 and 33.333 becomes 33.3.
    const auto value =
        number.has_value()
            ? range.snapToLegalValue ((float)juce::jlimit ((double)range.start, (double)range.end, *number))
            : defaultPlainValue (parameter);

    juce::ValueTree entry (paramType);
    entry.setProperty (idProperty, parameter.getParameterID(), nullptr);
    entry.setProperty (valueProperty, (double)value, nullptr);
    return entry;
}

void readSettings (const juce::ValueTree& stored, juce::ValueTree& clean)
{
    // The range is tested on the double, before the cast to int, which then drops a fraction: 1.7
    // selects program 1. The user name is copied only along with a valid program.
    if (const auto program = storedNumber (stored.getProperty (PresetSelectionIds::program));
        program.has_value() && *program >= PresetSelection::none && *program < getNumFactoryPresets())
    {
        clean.setProperty (PresetSelectionIds::user, stored.getProperty (PresetSelectionIds::user).toString(), nullptr);
        clean.setProperty (PresetSelectionIds::program, (int)*program, nullptr);
    }

    if (const auto checkOff = storedNumber (stored.getProperty (updateCheckOffProperty)))
        clean.setProperty (updateCheckOffProperty, *checkOff != 0.0, nullptr);

    if (stored.hasProperty (updateDismissedProperty))
        clean.setProperty (updateDismissedProperty, stored.getProperty (updateDismissedProperty).toString(), nullptr);
}
} // namespace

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

    // NaN compares false with both limits, so it would pass through the callers' jlimit unchanged;
    // it has to stop here.
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

int storedInteger (const juce::var& value, int lowest, int highest, int fallback)
{
    // Clamped before the conversion: a double beyond int's range does not convert.
    const auto number = storedNumber (value);
    return number.has_value() ? (int)juce::jlimit ((double)lowest, (double)highest, *number) : fallback;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // getDefaultValue is normalised. Snapping after the conversion removes float error, so the
    // result lies on a step of the range.
    return range.snapToLegalValue (range.convertFrom0to1 (parameter.getDefaultValue()));
}

juce::ValueTree readParameterTree (const juce::ValueTree& stored, const juce::AudioProcessorValueTreeState& state)
{
    juce::ValueTree clean (parameterTreeType);
    readSettings (stored, clean);

    for (const auto& child : stored)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        // JUCE binds a parameter to the first child carrying its id: later ones would be dead weight.
        if (id.isEmpty() || clean.getChildWithProperty (idProperty, id).isValid())
            continue;

        // An unknown entry is copied because a ValueTree node has one parent: appending the child
        // itself would take it out of the stored tree during the loop.
        if (auto* parameter = state.getParameter (id))
            clean.appendChild (readParameterEntry (child, *parameter), nullptr);
        else
            clean.appendChild (child.createCopy(), nullptr);
    }
    return clean;
}

float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

void setLiveValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state)
{
    // A ValueTree is a handle to shared data, so setting a property on this copy changes the tree
    // itself.
    for (auto child : tree)
        if (child.hasType (paramType))
            if (const auto* parameter = state.getParameter (child.getProperty (idProperty).toString()))
                child.setProperty (valueProperty, (double)plainValueOf (*parameter), nullptr);
}

void setPlainValue (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float value)
{
    // The parameter state listens to its tree, so this write can already move the parameter; the
    // comparison below then spares the host a second notification.
    if (auto live = state.state.getChildWithProperty (idProperty, parameter.getParameterID()); live.isValid())
        live.setProperty (valueProperty, (double)value, nullptr);

    const auto normalised = parameter.convertTo0to1 (value);
    if (! approximatelyEqual (parameter.getValue(), normalised))
        parameter.setValueNotifyingHost (normalised);
}
} // namespace velmik
