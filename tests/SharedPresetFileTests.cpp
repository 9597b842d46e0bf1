#include "PresetFixtures.h"
#include "TestFiles.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// Instances saving into one user preset file at the same moment: two in this process (each on
// a thread of its own, as two hosts' threads would) and several in processes of their own,
// starting from no file at all, while a reader keeps reading the file. Every preset saved is
// there afterwards, and every read found a whole preset file. Run under the thread sanitizer
// in the tsan flavour.
TEST (SharedPresetFile, InstancesSavingAtOnceKeepEveryPresetAndReadersSeeWholeFiles)
{
    const testfiles::FreshSettings settings;
    const auto file = UserPresetStore::defaultFile();
    constexpr int savesPerThread = 20, processes = 6;

    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 }, partialReads { 0 };
    std::thread reader (
        [&]
        {
            while (writing)
                if (file.exists())
                {
                    ++reads;
                    if (! UserPresetStore::readPresetFile (file).has_value())
                        ++partialReads;
                }
        });

    juce::OwnedArray<juce::ChildProcess> writers;
    for (int i = 0; i < processes; ++i)
        if (! writers.add (new juce::ChildProcess())
                  ->start (juce::StringArray { VELMIK_PRESET_WRITER, "Process " + juce::String (i) }))
            ADD_FAILURE() << "cannot start the preset writer";

    VelmikTapeAudioProcessor first, second;
    UserPresetStore a (first.apvts, file), b (second.apvts, file);
    std::atomic<int> failedSaves { 0 };
    const auto saveAll = [&] (UserPresetStore& store, const juce::String& who)
    {
        for (int i = 0; i < savesPerThread; ++i)
            if (! store.savePreset (who + " " + juce::String (i)))
                ++failedSaves;
    };
    std::thread threadA (saveAll, std::ref (a), "A"), threadB (saveAll, std::ref (b), "B");
    threadA.join();
    threadB.join();
    for (auto* writer : writers)
    {
        EXPECT_TRUE (writer->waitForProcessToFinish (120000));
        EXPECT_EQ (writer->getExitCode(), 0u) << writer->readAllProcessOutput();
    }
    writing = false;
    reader.join();

    EXPECT_EQ (failedSaves.load(), 0);
    auto names = UserPresetStore (first.apvts, file).getUserPresetNames();
    EXPECT_EQ (names.size(), 2 * savesPerThread + processes) << names.joinIntoString (", ");
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 2 * savesPerThread + processes) << "each once";
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (partialReads.load(), 0) << "of " << reads.load() << " reads";
}
