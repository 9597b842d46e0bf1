// Every input a fuzzer ever stopped on, and the seeds it starts from, replayed in the
// ordinary suite, so the sanitizer builds check them on every run and on every machine.
#include "TestFiles.h"
#include "fuzz/FuzzInputs.h"
#include <gtest/gtest.h>

namespace
{
// Sorted because the order findChildFiles returns depends on the file system; the replay order
// matters where one processor takes the whole folder. Subfolders are not searched, and a missing
// folder gives an empty list.
juce::Array<juce::File> corpus (const char* folder)
{
    auto files = juce::File (VELMIK_FUZZ_CORPUS).getChildFile (folder).findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}

// The check returns an optional text, empty when the input passed. A failed ASSERT leaves only
// this function, so the calling test still goes on to its next replay.
template <typename Check>
void replay (const char* folder, Check check)
{
    const auto files = corpus (folder);
    // Without this a wrong path would pass with nothing replayed.
    ASSERT_FALSE (files.isEmpty()) << folder;
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        const auto fault = check (bytes.getData(), bytes.getSize());
        EXPECT_FALSE (fault.has_value()) << file.getFileName() << ": " << fault.value_or ("");
    }
}
} // namespace

TEST (FuzzCorpus, HostStates)
{
    // One processor takes every file in turn, so each state meets whatever the one before left
    // behind.
    VelmikTapeAudioProcessor processor;
    replay ("state",
            [&] (const void* data, size_t size) { return velmik::fuzz::tryHostState (processor, data, size); });
}

TEST (FuzzCorpus, PresetFiles)
{
    const testfiles::TempDir temp;
    VelmikTapeAudioProcessor processor;
    replay ("presets", [&] (const void* data, size_t size)
            { return velmik::fuzz::tryPresetFile (processor, temp.file ("UserPresets.xml"), data, size); });
    // The same bytes again, now for the saving path, with the processor as the first pass left it.
    const auto folder = temp.file ("Garvo");
    replay ("presets",
            [&] (const void* data, size_t size) {
                return velmik::fuzz::trySavingIntoPresetFile (processor, folder.getChildFile ("UserPresets.xml"), data,
                                                              size);
            });
}

TEST (FuzzCorpus, UpdateDocuments)
{
    replay ("update", [] (const void* data, size_t size) { return velmik::fuzz::tryUpdateDocument (data, size); });
}
