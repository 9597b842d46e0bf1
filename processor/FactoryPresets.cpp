/*
 * Holds the built-in presets in one table, answers lookups by index and writes a chosen preset to
 * the parameters. The position in the table is the index, so reordering rows changes which preset
 * an index means.
 */
#include "processor/FactoryPresets.h"
#include "processor/Parameters.h"

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<FactoryPreset> presets {
        { "Init", "Basic", 25.0f, 0, 100.0f, true },
        { "Gentle Warmth", "Basic", 15.0f, 0, 100.0f, true },
        { "Tape Glue", "Basic", 35.0f, 0, 100.0f, true },
        { "Saturate", "Basic", 55.0f, 0, 100.0f, true },
        { "Hard Drive", "Basic", 75.0f, 0, 100.0f, true },
        { "Vocal Warmth", "Track", 22.0f, 1, 80.0f, true },
        { "Drum Bus Punch", "Track", 45.0f, 0, 100.0f, true },
        { "Bass Thickener", "Track", 40.0f, 2, 100.0f, true },
        { "Guitar Grit", "Track", 60.0f, 1, 100.0f, true },
        { "Snare Crack", "Track", 55.0f, 2, 70.0f, true },
        { "Mix Bus Subtle", "Master", 12.0f, 0, 100.0f, true },
        { "Mix Bus Glue", "Master", 28.0f, 0, 70.0f, true },
        { "Drum Parallel", "Parallel", 85.0f, 0, 40.0f, true },
        { "Tube Glow", "Colour", 38.0f, 1, 100.0f, true },
    };
    return presets;
}

int getNumFactoryPresets()
{
    return (int)getFactoryPresets().size();
}

juce::String getFactoryPresetName (int index)
{
    // Accepts 0 to 13 with the present 14 rows; a negative or larger index gives an empty string.
    return juce::isPositiveAndBelow (index, getNumFactoryPresets()) ? getFactoryPresets()[(size_t)index].name : "";
}

juce::String getFactoryPresetCategory (int index)
{
    return juce::isPositiveAndBelow (index, getNumFactoryPresets()) ? getFactoryPresets()[(size_t)index].category : "";
}

juce::StringArray getFactoryCategories()
{
    // Categories come in order of first appearance: Basic, Track, Master, Parallel, Colour.
    juce::StringArray categories;
    for (const auto& preset : getFactoryPresets())
        categories.addIfNotAlreadyThere (preset.category);
    return categories;
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& state, const FactoryPreset& preset)
{
    using namespace velmik::ParamIds;
    // Only these four parameters are written; the others keep their values.
    const std::pair<const char*, float> values[] = {
        { drive, preset.drive },
        { autoGain, preset.autoGain ? 1.0f : 0.0f },
        { character, (float)preset.character },
        { mix, preset.mix },
    };

    for (const auto& [id, value] : values)
        if (auto* parameter = state.getParameter (id))
        {
            // Preset values are in plain units, while setValueNotifyingHost expects 0 to 1, so
            // each is snapped and then normalised. On a linear 0 to 100 range, 25 would become
            // 0.25.
            const auto& range = parameter->getNormalisableRange();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
        }
}
