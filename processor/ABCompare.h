#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmik
{
// Two complete settings, A and B: the live parameters are the active slot, the
// other is held as a snapshot of the parameter tree (with its preset selection).
// Switching and copying are undoable through the parameter state's undo manager.
class ABCompare
{
public:
    ABCompare (juce::AudioProcessorValueTreeState& parameterState, juce::StringArray idsNeverApplied);

    // Called after a switch or a copy (and after undoing a copy).
    std::function<void()> onChange;

    juce::ValueTree captureSnapshot() const;
    void applySnapshot (const juce::ValueTree& snapshot);
    void toggleNow();
    void copyToInactive();

    void writeToState (juce::ValueTree& root) const;
    void readFromState (const juce::ValueTree& root);

    int getActiveSlot() const noexcept { return activeSlot.load(); }
    juce::ValueTree getInactive() const;
    void setInactive (const juce::ValueTree& snapshot);
    // After a bare parameter tree was restored: A is live and B equals it.
    void resetToCurrent();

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
    const juce::StringArray excludedIds;
    juce::CriticalSection lock;
    juce::ValueTree inactive;
    std::atomic<int> activeSlot { 0 };
};
} // namespace velmik
