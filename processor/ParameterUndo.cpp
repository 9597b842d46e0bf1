/*
 * Turns parameter edits into undoable steps. GestureUndo listens to the processor's parameters,
 * remembers a value when its gesture starts and, when it ends on another value, performs a
 * ParameterChange holding both. The static valuesOf and since do the same comparison across all
 * parameters, from a list taken before a change. Values are the normalised ones of getValue
 * throughout.
 */
#include "processor/ParameterUndo.h"

namespace velmik
{
namespace
{
// Skipping equal values spares the host needless notifications. It also makes the perform that
// ends a gesture do nothing, as the parameter already holds the new value; a redo does set it.
void setIfDifferent (juce::RangedAudioParameter& parameter, float value)
{
    if (parameter.getValue() != value)
        parameter.setValueNotifyingHost (value);
}
} // namespace

ParameterChange::ParameterChange (std::vector<Value> changedValues)
    : values (std::move (changedValues))
{
}

bool ParameterChange::perform()
{
    for (const auto& value : values)
        setIfDifferent (*value.parameter, value.after);
    return true;
}

bool ParameterChange::undo()
{
    // Backwards, so that if a parameter were listed twice its earliest value would be the one
    // left.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        setIfDifferent (*it->parameter, it->before);
    return true;
}

std::vector<float> ParameterChange::valuesOf (const juce::AudioProcessor& processor)
{
    std::vector<float> result;
    for (const auto* parameter : processor.getParameters())
        result.push_back (parameter->getValue());
    return result;
}

std::vector<ParameterChange::Value> ParameterChange::since (const juce::AudioProcessor& processor,
                                                            const std::vector<float>& before)
{
    std::vector<Value> changed;
    const auto& parameters = processor.getParameters();
    // Values are matched by position, so the list must come from valuesOf on the same processor.
    // Parameters that are not ranged are skipped here but still hold their place in the list.
    for (size_t i = 0; i < before.size() && i < (size_t)parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int)i]))
            if (const auto now = ranged->getValue(); now != before[i])
                changed.push_back ({ ranged, before[i], now });
    return changed;
}

//==============================================================================
GestureUndo::GestureUndo (juce::AudioProcessor& processorToWatch, juce::UndoManager& undoHistory)
    : processor (processorToWatch)
    , undoManager (undoHistory)
    , valuesAtStart ((size_t)processorToWatch.getParameters().size())
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

GestureUndo::~GestureUndo()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void GestureUndo::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]);
    if (parameter == nullptr || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (parameterIndex, (int)valuesAtStart.size()))
        return;

    auto& start = valuesAtStart[(size_t)parameterIndex];
    if (gestureIsStarting)
    {
        // A second start before the end keeps the first value, so the step covers the whole
        // movement.
        if (! start.has_value())
            start = parameter->getValue();
        return;
    }

    // Clearing the start as it is read makes an end without a start do nothing. A drag from 0.2 to
    // 0.5 and back to 0.2 leaves no step either.
    const auto before = std::exchange (start, std::nullopt);
    if (before.has_value() && *before != parameter->getValue())
    {
        undoManager.beginNewTransaction (parameter->getName (64));
        undoManager.perform (new ParameterChange ({ { parameter, *before, parameter->getValue() } }));
        // The next gesture, or anything else, starts a step of its own.
        undoManager.beginNewTransaction();
    }
}
} // namespace velmik
