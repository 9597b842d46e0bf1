#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

// Parameter trees that come from outside (a host project, an A/B snapshot in it, a
// preset file) are read once, into a tree that holds only what is valid, before any
// of their values reaches a parameter or JUCE's own conversions.
namespace velmik
{
inline const juce::Identifier parameterTreeType { "PARAMS" }; // the parameter state's root
inline const juce::Identifier paramType { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };
// The editor's settings, kept in the parameter tree so that they travel with the project.
inline const juce::Identifier updateCheckOffProperty { "updateCheckOff" };
inline const juce::Identifier updateDismissedProperty { "updateDismissed" };

// A finite number, stored as one or written as text; nothing for anything else.
std::optional<double> storedNumber (const juce::var& value);

// A stored number as an integer (truncated) within lowest..highest, or the fallback.
int storedInteger (const juce::var& value, int lowest, int highest, int fallback);

// The parameter's default as a plain (denormalised, snapped) value.
float defaultPlainValue (const juce::RangedAudioParameter& parameter);

// What a stored parameter tree holds that this version uses, as a new "PARAMS" tree:
// - for each parameter, its first "PARAM" entry, valued with the stored number clamped
//   to the parameter's range and snapped, or with the default when there is no finite number;
// - "PARAM" entries of identifiers this version does not know, as stored (a later
//   version's project keeps them through a save);
// - the preset selection (a factory index in range, -1 or -2) and the editor's settings,
//   when they are valid.
// Everything else is left out, so the caller's defaults apply.
juce::ValueTree readParameterTree (const juce::ValueTree& stored, const juce::AudioProcessorValueTreeState& state);

// The parameter's current value, plain (denormalised and snapped), as the state stores it.
float plainValueOf (const juce::RangedAudioParameter& parameter);

// The "PARAM" entries of a parameter tree set to the parameters' current values: the tree
// itself can lag behind the parameters until the parameter state flushes it.
void setLiveValues (juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state);

// Sets the parameter to a plain value together with its entry in the parameter tree,
// so the tree never lags behind; the host hears of it only when the value moves.
void setPlainValue (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter, float value);
} // namespace velmik
