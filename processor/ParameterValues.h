#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

// Reading parameter values that come from outside (a host project, an A/B
// snapshot, a preset file): only a finite number is a value; anything else
// ("nan", "inf", text) counts as missing, so the parameter takes its default.
namespace velmik
{
inline const juce::Identifier parameterTreeType { "PARAMS" }; // the parameter state's root
inline const juce::Identifier paramType { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };

std::optional<double> storedNumber (const juce::var& value);

// The parameter's default as a plain (denormalised, snapped) value.
float defaultPlainValue (const juce::RangedAudioParameter& parameter);

// The plain value stored for a parameter, or its default.
float storedValueOrDefault (const juce::var& value, const juce::RangedAudioParameter& parameter);

// Sets the parameter to a plain value together with its entry in the parameter tree,
// so the tree never lags behind; the host hears of it only when the value moves.
void setPlainValue (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float value,
                    juce::UndoManager* undoManager);

// Removes every child's "value" that is not a finite number, so that restoring the
// tree gives those parameters their defaults, and stores the others as numbers, so
// that JUCE never reads the text itself (its reader overflows on long exponents).
void keepOnlyFiniteNumbers (juce::ValueTree& parameterTree);
} // namespace velmik
