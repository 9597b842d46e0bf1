/*
 * Drives a real processor through program changes, A/B switches and host-state round trips, and
 * checks two records of the outcome: the plain parameter values, and the preset selection kept in
 * apvts.state. The two can briefly disagree. A program chosen on another thread changes the values
 * at once, but its selection reaches the tree only when the message loop runs, so those tests join
 * the host thread first and pump messages afterwards. Each test builds its own processors, so undo
 * history and slots start fresh.
 */
#include "PresetFixtures.h"
#include <gtest/gtest.h>
#include <thread>

TEST (FactoryPresets, ProgramListNamesAndCategories)
{
    VelmikTapeAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 14);
    EXPECT_EQ (p.getProgramName (0), "Init");
    EXPECT_EQ (p.getProgramName (13), "Tube Glow");
    // 14 is one past the last index, 13. Out-of-range indices give an empty name and are not
    // clamped to a neighbour.
    EXPECT_EQ (p.getProgramName (14), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (getFactoryPresetCategory (12), "Parallel");
    EXPECT_EQ (getFactoryPresetCategory (99), "");
    // StringArray equality is ordered, so reordering the categories fails here too.
    EXPECT_EQ (getFactoryCategories(), juce::StringArray ("Basic", "Track", "Master", "Parallel", "Colour"));
    for (int i = 0; i < p.getNumPrograms(); ++i)
        EXPECT_TRUE (p.getProgramName (i).isNotEmpty()) << "hosts need a name for every program";
}

TEST (FactoryPresets, ChoosingAProgramSetsItsValuesInOneUndoStep)
{
    VelmikTapeAudioProcessor p;
    HostNotifications host;
    p.addListener (&host);
    setPlain (p, "in_gain", -3.0f);
    setPlain (p, "out_gain", 2.0f);
    setPlain (p, "oversample", 0.0f);
    setPlain (p, "bypass", 1.0f);
    setPlain (p, "drive", 70.0f);
    p.apvts.copyState(); // the host's edits are in the tree before the program change

    p.setCurrentProgram (7);
    EXPECT_EQ (plain (p, "drive"), 40.0f);
    EXPECT_EQ (plain (p, "character"), 2.0f);
    EXPECT_EQ (plain (p, "mix"), 100.0f);
    EXPECT_EQ (plain (p, "auto_gain"), 1.0f);
    // Both gains, the oversampling and bypass keep the values set above: program 7 replaces the
    // sound settings without touching these four.
    EXPECT_EQ (plain (p, "in_gain"), -3.0f);
    EXPECT_EQ (plain (p, "out_gain"), 2.0f);
    EXPECT_EQ (plain (p, "oversample"), 0.0f);
    EXPECT_EQ (plain (p, "bypass"), 1.0f);
    EXPECT_EQ (p.getCurrentProgram(), 7);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 7);
    EXPECT_EQ (getPresetSelection (p.apvts.state).user, "");
    // A lower bound, because the number of notifications per program change is not fixed here.
    EXPECT_GE (host.programChanges, 1);
    EXPECT_EQ (p.undoManager.getUndoDescription(), "Preset");

    p.undoManager.undo();
    EXPECT_EQ (plain (p, "drive"), 70.0f);
    EXPECT_EQ (plain (p, "character"), 0.0f);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 0) << "one undo restores values and selection";

    // 20 lies outside 0 to 13, so the call is ignored and drive keeps the 70 that undo brought
    // back.
    p.setCurrentProgram (20);
    EXPECT_EQ (plain (p, "drive"), 70.0f);

    // Choosing the current program again re-applies it.
    p.setCurrentProgram (0);
    // Drive moves from 25 to 90 while the selection stays 0, so skipping a program change to the
    // same index would leave 90.
    setPlain (p, "drive", 90.0f);
    p.setCurrentProgram (0);
    EXPECT_EQ (plain (p, "drive"), 25.0f);
    // The listener is declared after the processor and so destroyed before it; it must be
    // unregistered while both exist.
    p.removeListener (&host);
}

TEST (FactoryPresets, AProgramChosenOffTheMessageThreadReachesTheTree)
{
    VelmikTapeAudioProcessor p;
    std::thread host ([&] { p.setCurrentProgram (12); });
    // Joining before any messages are dispatched makes the in-between state certain: new values,
    // old selection.
    host.join();

    EXPECT_EQ (plain (p, "drive"), 85.0f) << "the values change at once";
    EXPECT_EQ (plain (p, "mix"), 40.0f);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 0) << "the tree is written on the message thread";

    EXPECT_TRUE (runMessagesUntil ([&] { return getPresetSelection (p.apvts.state).program == 12; }));
    EXPECT_EQ (p.getCurrentProgram(), 12);
    // The late write of the selection adds no undo step.
    EXPECT_FALSE (p.undoManager.canUndo());
}

TEST (ABCompare, SwitchingKeepsTwoSettingsAndNeverBypass)
{
    VelmikTapeAudioProcessor p;
    HostNotifications host;
    p.addListener (&host);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 0);

    p.toggleAB(); // B holds the defaults
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);
    setPlain (p, "drive", 60.0f);
    // Set while B is active, yet expected to hold after switching to A, whereas drive goes from
    // B's 60 back to A's 25.
    setPlain (p, "bypass", 1.0f);
    p.toggleAB();
    EXPECT_EQ (plain (p, "drive"), 25.0f);
    EXPECT_EQ (plain (p, "bypass"), 1.0f) << "bypass is never swapped";
    p.toggleAB();
    EXPECT_EQ (plain (p, "drive"), 60.0f);
    EXPECT_GE (host.stateChanges, 3);

    // Each switch is one "A/B" step; undo switches back, redo again.
    EXPECT_EQ (p.undoManager.getUndoDescription(), "A/B");
    // The last switch went from A to B, so undoing it lands on A with drive 25.
    p.undoManager.undo();
    EXPECT_EQ (plain (p, "drive"), 25.0f);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 0);
    p.undoManager.redo();
    EXPECT_EQ (plain (p, "drive"), 60.0f);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);
    p.removeListener (&host);
}

TEST (ABCompare, CopyIsUndoableAndBringsBackTheSelection)
{
    VelmikTapeAudioProcessor p;
    HostNotifications host;
    p.addListener (&host);

    p.setCurrentProgram (3); // A: "Saturate"
    p.copyAB();
    EXPECT_EQ (p.undoManager.getUndoDescription(), "A>B");
    p.toggleAB();
    EXPECT_EQ (plain (p, "drive"), 55.0f) << "B is a copy of A";
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 3);

    p.toggleAB();
    p.setCurrentProgram (9); // A: "Snare Crack"
    p.copyAB();
    // Undoes only the copy: A stays on program 9 while B goes back from 9 to 3, which the next
    // switch shows.
    p.undoManager.undo(); // B is "Saturate" again
    // Counted here because the earlier program changes and switches have already raised it.
    const auto programChangesBefore = host.programChanges;
    p.toggleAB();
    EXPECT_EQ (plain (p, "drive"), 55.0f);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 3);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_GT (host.programChanges, programChangesBefore) << "a slot with a factory selection is a program change";
    p.removeListener (&host);
}

// A host may save or restore between a program change from its own thread and the
// moment the selection reaches the tree on the message thread.
TEST (FactoryPresets, APendingProgramIsSavedAndARestoreSupersedesIt)
{
    VelmikTapeAudioProcessor p, saved;
    saved.setCurrentProgram (4);
    const auto savedState = stateOf (saved);
    juce::MemoryBlock withPending;
    std::thread host (
        [&]
        {
            p.setCurrentProgram (12);
            // Saved while 12 is still waiting for the message thread, so the state has to include
            // the pending program, not just what the tree holds.
            withPending = stateOf (p);
            p.setCurrentProgram (9);
            restore (p, savedState);
        });
    host.join();

    VelmikTapeAudioProcessor other;
    restore (other, withPending);
    EXPECT_EQ (other.getCurrentProgram(), 12);
    EXPECT_EQ (getPresetSelection (other.apvts.state).program, 12);

    // The restore came after program 9: the message thread records 4, never 9.
    EXPECT_TRUE (runMessagesUntil ([&] { return getPresetSelection (p.apvts.state).program != 0; }));
    // The wait above ends at the first non-zero selection. Running the loop a little longer gives
    // a leftover write of 9 time to show up before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 4);
    EXPECT_EQ (p.getCurrentProgram(), 4);
}
