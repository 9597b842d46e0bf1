/*
 * Keeps the second setting as a value tree and swaps it with the live parameters. Switching
 * captures the live values, applies the stored snapshot and then stores the capture; copying only
 * replaces the stored one. The lock guards the stored tree's handle and the slot number is atomic.
 * The undoable actions call back into this object, so it must outlive them.
 */
#include "processor/ABCompare.h"
#include "processor/ParameterValues.h"
#include "processor/PresetSelection.h"

namespace velmik
{
namespace
{
const juce::Identifier abSlotProperty { "abSlot" };
const juce::Identifier abInactiveType { "ABInactive" };
} // namespace

ABCompare::ABCompare (juce::AudioProcessorValueTreeState& parameterState, juce::StringArray idsNeverApplied)
    : state (parameterState)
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
    // The tree can lag behind the parameters until the parameter state flushes it;
    // the snapshot takes every value from the parameters themselves.
    auto snapshot = state.state.createCopy();
    for (auto child : snapshot)
    {
        if (! child.hasType (paramType))
            continue;
        if (auto* parameter = state.getParameter (child.getProperty (idProperty).toString()))
        {
            const auto& range = parameter->getNormalisableRange();
            // The value is clamped in its 0 to 1 form, converted to plain units and snapped, so
            // the snapshot holds what the parameter can really take.
            const auto value =
                range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
            child.setProperty (valueProperty, (double)value, nullptr);
        }
    }
    return snapshot;
}

void ABCompare::applySnapshot (const juce::ValueTree& snapshot)
{
    for (const auto& child : snapshot)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        // Excluded parameters keep their live value, though captured snapshots still contain them.
        if (excludedIds.contains (id))
            continue;

        auto live = state.state.getChildWithProperty (idProperty, id);
        // An id unknown to the live tree is skipped, so a snapshot cannot add entries to it.
        if (! live.isValid())
            continue;

        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
        {
            // Without a parameter object behind it, the entry exists only in the tree and is
            // written there directly.
            live.setProperty (valueProperty, child.getProperty (valueProperty), nullptr);
            continue;
        }

        // Snapshots hold numbers in range: captured from the parameters, or read by readParameterTree.
        setPlainValue (state, *parameter, (float)child.getProperty (valueProperty), nullptr);
    }

    setPresetSelection (getPresetSelection (snapshot), state.state, nullptr);
}

void ABCompare::toggleNow()
{
    // The capture must come first, because applying the other slot overwrites the live values.
    const auto current = captureSnapshot();
    applySnapshot (getInactive());
    setInactive (current);
    activeSlot = 1 - activeSlot.load();
    changed();
}

void ABCompare::copyToInactive()
{
    if (state.undoManager != nullptr)
    {
        // A new transaction makes the copy an undo step of its own. The undo manager takes
        // ownership of the action.
        state.undoManager->beginNewTransaction ("A>B");
        state.undoManager->perform (new CopyAction (*this));
        return;
    }

    setInactive (captureSnapshot());
    changed();
}

juce::ValueTree ABCompare::getInactive() const
{
    const juce::ScopedLock scoped (lock);
    // A ValueTree is a reference-counted handle, so the caller shares the stored nodes; the lock
    // covers the handle, not later edits to its contents.
    return inactive;
}

void ABCompare::setInactive (const juce::ValueTree& snapshot)
{
    const juce::ScopedLock scoped (lock);
    inactive = snapshot;
}

void ABCompare::resetToCurrent()
{
    activeSlot = 0;
    setInactive (captureSnapshot());
}

void ABCompare::writeToState (juce::ValueTree& root) const
{
    root.setProperty (abSlotProperty, activeSlot.load(), nullptr);
    juce::ValueTree holder (abInactiveType);
    // A node can have only one parent, so a copy goes into the holder and the stored snapshot
    // stays detached.
    if (const auto snapshot = getInactive(); snapshot.isValid())
        holder.appendChild (snapshot.createCopy(), nullptr);
    root.appendChild (holder, nullptr);
}

void ABCompare::readFromState (const juce::ValueTree& root)
{
    activeSlot = storedInteger (root.getProperty (abSlotProperty), 0, 1, 0);

    const auto holder = root.getChildWithName (abInactiveType);
    // With no stored snapshot, the inactive slot becomes a capture of whatever is live at this
    // moment.
    auto snapshot = holder.getNumChildren() > 0 ? readParameterTree (holder.getChild (0), state) : captureSnapshot();
    if (! snapshot.hasProperty (PresetSelectionIds::program))
        setPresetSelection ({}, snapshot, nullptr);

    setInactive (snapshot);
}

//==============================================================================
bool ABCompare::ToggleAction::perform()
{
    ab->toggleNow();
    return true;
}

bool ABCompare::ToggleAction::undo()
{
    // Swapping twice brings both slots back, so undo is the same call and the action needs no
    // saved state.
    ab->toggleNow();
    return true;
}

bool ABCompare::CopyAction::perform()
{
    // Saved on every perform, so a redo also records what its own undo has to put back.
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
