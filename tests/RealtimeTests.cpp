#include "AllocationCounter.h"
#include "PresetFixtures.h"
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <thread>

// The audio thread must never allocate or free, lock or post a message: every block after
// prepareToPlay, whatever its size and whatever the parameters do between blocks (Quality and
// Bypass switching among them). The message thread tells the host of the new latency.
TEST (Realtime, ProcessBlockAllocatesNothingAfterPrepare)
{
    if (! alloc::countsMalloc())
        std::cout << "note: sanitizer build, counting operator new and delete only\n";

    constexpr int maxBlock = 512;
    const int sizes[] = { 1, 2, 3, 17, 64, 127, 128, 300, 511, 512 };

    for (const auto channels : { 1, 2 })
        for (const auto oversample : { 0.0f, 1.0f })
        {
            ProcessorHarness h;
            h.set ("oversample", oversample);
            h.prepare (48000.0, maxBlock, channels);

            juce::Random random (42);
            juce::AudioBuffer<float> buffer (channels, maxBlock);
            std::size_t allocations = 0, locks = 0, writes = 0;

            for (int round = 0; round < 60; ++round)
            {
                const auto n = sizes[(size_t)round % std::size (sizes)];
                // The host changes parameters between (and, through the wrapper, during) blocks.
                h.set ("drive", random.nextFloat() * 100.0f);
                h.set ("in_gain", random.nextFloat() * 48.0f - 24.0f);
                h.set ("out_gain", random.nextFloat() * 48.0f - 24.0f);
                h.set ("mix", random.nextFloat() * 100.0f);
                h.set ("character", (float)random.nextInt (3));
                h.set ("auto_gain", (float)random.nextInt (2));
                h.set ("bypass", round % 7 == 3 ? 1.0f : 0.0f);
                h.set ("oversample", round % 11 == 5 ? 1.0f - oversample : oversample);

                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        view.setSample (ch, i, random.nextFloat() - 0.5f);

                alloc::Scope scope;
                h.processor.processBlock (view, h.midi);
                allocations += scope.count();
                locks += scope.locks();
                writes += scope.writes();
            }

            EXPECT_EQ (allocations, 0u) << channels << " channel(s), oversample " << oversample;
            EXPECT_EQ (locks, 0u) << channels << " channel(s), oversample " << oversample;
            EXPECT_EQ (writes, 0u) << channels << " channel(s), oversample " << oversample;
            EXPECT_TRUE (runMessagesUntil (
                [&] { return h.processor.getLatencySamples() == h.processor.getEngine().getLatencySamples(); }))
                << "the host hears of the last latency";
        }
}

// A host that changes the program from its audio thread (a VST3 program-change parameter):
// the values change at once, nothing is posted, and the message thread records the selection.
TEST (Realtime, ProgramChosenOnTheAudioThreadPostsNothing)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    std::size_t allocations = 0, writes = 0;
    std::thread audio (
        [&]
        {
            alloc::Scope scope;
            h.processor.setCurrentProgram (8);
            allocations = scope.count();
            writes = scope.writes();
        });
    audio.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (writes, 0u) << "no message posted";
    EXPECT_EQ (plain (h.processor, "drive"), getFactoryPresets()[8].drive);
    EXPECT_TRUE (runMessagesUntil ([&] { return getPresetSelection (h.processor.apvts.state).program == 8; }));
}

// Publishing the pointer keeps the compiler from eliding the allocation.
float* volatile allocationSink = nullptr;

// The instrument itself must see what the audio path would do wrong.
TEST (Realtime, AllocationCounterSeesHeapUse)
{
    std::size_t viaNew = 0, viaHeapBlock = 0;
    {
        alloc::Scope scope;
        auto numbers = std::make_unique<std::vector<int>> (100);
        numbers.reset();
        viaNew = scope.count();
    }
    {
        alloc::Scope scope;
        juce::HeapBlock<float> block (256);
        allocationSink = block.get();
        block.free();
        viaHeapBlock = scope.count();
    }
    EXPECT_GE (viaNew, 2u);
    if (alloc::countsMalloc())
    {
        EXPECT_GE (viaHeapBlock, 2u);
    }

    // A lock, and a message posted to the message thread (a lock and a write to its queue).
    if (alloc::countsMalloc())
    {
        struct Update : juce::AsyncUpdater
        {
            void handleAsyncUpdate() override {}
        } update;
        juce::CriticalSection section;
        alloc::Scope scope;
        {
            const juce::ScopedLock lock (section);
        }
        const auto locksAlone = scope.locks();
        update.triggerAsyncUpdate();
        EXPECT_EQ (locksAlone, 1u);
        EXPECT_GE (scope.locks(), 2u);
        EXPECT_GE (scope.writes(), 1u);
    }
}

// The switches one after another as a user or automation makes them: a quality change
// during a character's fade, a switch during a switch, a bypass switched back during a
// switch, a bypass that ends while a switch fades, and blocks longer than the engines'
// pieces. Still no heap use.
TEST (Realtime, SwitchesDuringFadesAllocateNothing)
{
    ProcessorHarness h;
    h.set ("drive", 60.0f);
    h.prepare (48000.0, 2048);
    struct Step
    {
        const char* id;
        float value;
    };
    const std::vector<std::vector<Step>> blocks = {
        { { "character", 1.0f } },
        { { "oversample", 0.0f } },
        { { "character", 2.0f } },
        { { "bypass", 1.0f } },
        { { "bypass", 0.0f }, { "character", 0.0f } },
        {},
        { { "oversample", 1.0f }, { "bypass", 1.0f } },
        {},
        {},
        {},
        { { "character", 1.0f } },
        { { "bypass", 0.0f } },
        { { "mix", 40.0f }, { "character", 2.0f } },
        { { "auto_gain", 0.0f }, { "oversample", 0.0f } },
    };
    juce::Random random (3);
    std::size_t allocations = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& steps : blocks)
        {
            for (const auto& step : steps)
                h.set (step.id, step.value);
            const auto n = round == 2 ? 2048 : 64 + random.nextInt (200);
            juce::AudioBuffer<float> view (h.block.getArrayOfWritePointers(), 2, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, random.nextFloat() - 0.5f);
            alloc::Scope scope;
            h.processor.processBlock (view, h.midi);
            allocations += scope.count();
        }
    EXPECT_EQ (allocations, 0u);
}
