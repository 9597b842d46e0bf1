#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmik
{
// The A/B part of a saved state: the root's property and the section holding the snapshot.
inline const juce::Identifier abSlotProperty { "abSlot" };
inline const juce::Identifier abInactiveType { "ABInactive" };

// Two complete settings, A and B: the live parameters are the active slot, the
// other is held as a snapshot of the parameter tree (with its preset selection).
// Switching and copying are undoable through the processor's undo manager. Like the
// parameter tree, it belongs to the message thread.
class ABCompare
{
public:
    ABCompare (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& undoHistory,
               juce::StringArray idsNeverApplied);

    // Called after a switch or a copy (and after undoing a copy).
    std::function<void()> onChange;

    juce::ValueTree captureSnapshot() const;
    void applySnapshot (const juce::ValueTree& snapshot);
    void toggleNow();
    void copyToInactive();

    // The host state's part: "abSlot" on the root and "ABInactive" holding the snapshot.
    void writeToState (juce::ValueTree& root) const;
    // Reads that part of a stored state into a clean one, on any thread: the slot, and the
    // stored snapshot or, when there is none, a copy of the parameters restored with it.
    static void readStoredSlots (const juce::ValueTree& stored, const juce::ValueTree& restoredParameters,
                                 const juce::AudioProcessorValueTreeState& parameterState, juce::ValueTree& clean);
    // Takes the slots from a clean state as they are.
    void restore (const juce::ValueTree& clean);

    int getActiveSlot() const noexcept { return activeSlot.load(); }
    juce::ValueTree getInactive() const { return inactive; }
    void setInactive (const juce::ValueTree& snapshot) { inactive = snapshot; }

    class ToggleAction : public juce::UndoableAction
    {
    public:
        explicit ToggleAction (ABCompare& owner)
            : ab (&owner)
        {
        }
        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 64; }

    private:
        ABCompare* ab;
    };

    class CopyAction : public juce::UndoableAction
    {
    public:
        explicit CopyAction (ABCompare& owner)
            : ab (&owner)
        {
        }
        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 64; }

    private:
        ABCompare* ab;
        juce::ValueTree previousInactive;
    };

private:
    void changed();

    juce::AudioProcessorValueTreeState& state;
    juce::UndoManager& undoManager;
    const juce::StringArray excludedIds;
    juce::ValueTree inactive;
    std::atomic<int> activeSlot { 0 };
};
} // namespace velmik
