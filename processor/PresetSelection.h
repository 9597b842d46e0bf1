#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Which preset the editor shows as selected. It lives in the parameter tree as
// "presetProgram" and "presetUser", so it travels with the host project.
struct PresetSelection
{
    static constexpr int userPreset = -1;
    static constexpr int none = -2;

    int program = none; // >= 0 factory index, -1 user preset, -2 none
    juce::String user;
};

namespace PresetSelectionIds
{
inline const juce::Identifier program { "presetProgram" };
inline const juce::Identifier user { "presetUser" };
} // namespace PresetSelectionIds

PresetSelection getPresetSelection (const juce::ValueTree& tree);
void setPresetSelection (const PresetSelection& selection, juce::ValueTree& tree, juce::UndoManager* undoManager);
