/*
 * Keeps the preset selection as two properties of a tree; a tree without the program property
 * reads as none.
 */
#include "processor/PresetSelection.h"

PresetSelection getPresetSelection (const juce::ValueTree& tree)
{
    if (! tree.hasProperty (PresetSelectionIds::program))
        return {};

    return { (int)tree.getProperty (PresetSelectionIds::program),
             tree.getProperty (PresetSelectionIds::user).toString() };
}

void setPresetSelection (const PresetSelection& selection, juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    // Goes first, so a listener told of a new program finds its user name.
    tree.setProperty (PresetSelectionIds::user, selection.user, undoManager);
    tree.setProperty (PresetSelectionIds::program, selection.program, undoManager);
}
