/*
 * Captures the live parameters as a snapshot tree, writes such a snapshot back, and swaps or
 * copies between the live settings and the held one. A toggle exchanges the two; a copy runs
 * through the undo manager as an action that keeps the snapshot it displaced. For saved states,
 * readStoredSlots builds a complete A/B section without needing an instance, and restore relies on
 * that section being complete.
 */
#include "processor/ABCompare.h"
#include "processor/ParameterValues.h"
#include "processor/PresetSelection.h"

namespace velmik
{
ABCompare::ABCompare (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& undoHistory,
                      juce::StringArray idsNeverApplied)
    : state (parameterState)
    , undoManager (undoHistory)
    , excludedIds (std::move (idsNeverApplied))
{
}

void ABCompare::changed()
{
    if (onChange)
        onChange();
}

juce::ValueTree ABCompare::captureSnapshot() const
{
    auto snapshot = state.state.createCopy();
    setLiveValues (snapshot, state);
    return snapshot;
}

void ABCompare::applySnapshot (const juce::ValueTree& snapshot)
{
    for (const auto& child : snapshot)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        // An excluded id keeps its live value, so a toggle leaves it as it is.
        if (excludedIds.contains (id))
            continue;

        auto live = state.state.getChildWithProperty (idProperty, id);
        if (! live.isValid())
            continue;

        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
        {
            // An entry of the tree with no parameter behind it: its value goes straight into the
            // tree, outside the undo history.
            live.setProperty (valueProperty, child.getProperty (valueProperty), nullptr);
            continue;
        }

        // Snapshots hold numbers in range: captured from the parameters, or read by readParameterTree.
        setPlainValue (state, *parameter, (float)child.getProperty (valueProperty));
    }

    setPresetSelection (getPresetSelection (snapshot), state.state, nullptr);
}

void ABCompare::toggleNow()
{
    // Captured before applySnapshot overwrites the live values, which would otherwise be lost.
    // With slot 0 active, its values become the inactive snapshot, the held ones go live and the
    // slot becomes 1 - 0 = 1.
    const auto current = captureSnapshot();
    applySnapshot (getInactive());
    setInactive (current);
    activeSlot = 1 - activeSlot.load();
    changed();
}

void ABCompare::copyToInactive()
{
    undoManager.beginNewTransaction ("A>B");
    undoManager.perform (new CopyAction (*this));
}

void ABCompare::writeToState (juce::ValueTree& root) const
{
    root.setProperty (abSlotProperty, activeSlot.load(), nullptr);
    juce::ValueTree holder (abInactiveType);
    if (inactive.isValid())
        holder.appendChild (inactive.createCopy(), nullptr);
    root.appendChild (holder, nullptr);
}

void ABCompare::readStoredSlots (const juce::ValueTree& stored, const juce::ValueTree& restoredParameters,
                                 const juce::AudioProcessorValueTreeState& parameterState, juce::ValueTree& clean)
{
    clean.setProperty (abSlotProperty, storedInteger (stored.getProperty (abSlotProperty), 0, 1, 0), nullptr);

    const auto holder = stored.getChildWithName (abInactiveType);
    auto snapshot = holder.getNumChildren() > 0 ? readParameterTree (holder.getChild (0), parameterState)
                                                : restoredParameters.createCopy();
    if (! snapshot.hasProperty (PresetSelectionIds::program))
        setPresetSelection ({}, snapshot, nullptr);

    // Appended after the parameter tree, as the document's second child: applyRestore takes the
    // children from index 2 on as unknown parts.
    juce::ValueTree cleanHolder (abInactiveType);
    cleanHolder.appendChild (snapshot, nullptr);
    clean.appendChild (cleanHolder, nullptr);
}

void ABCompare::restore (const juce::ValueTree& clean)
{
    activeSlot = (int)clean.getProperty (abSlotProperty);
    inactive = clean.getChildWithName (abInactiveType).getChild (0).createCopy();
}

//==============================================================================
bool ABCompare::ToggleAction::perform()
{
    // A toggle is its own inverse, so undo makes the same call.
    ab->toggleNow();
    return true;
}

bool ABCompare::ToggleAction::undo()
{
    ab->toggleNow();
    return true;
}

bool ABCompare::CopyAction::perform()
{
    // Taken anew on each perform, so a redo also remembers what it displaces. setInactive replaces
    // the tree rather than editing it, which leaves this one intact for undo.
    previousInactive = ab->getInactive();
    ab->setInactive (ab->captureSnapshot());
    ab->changed();
    return true;
}

bool ABCompare::CopyAction::undo()
{
    ab->setInactive (previousInactive);
    ab->changed();
    return true;
}
} // namespace velmik
