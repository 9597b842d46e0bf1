#include "EditorHarness.h"
#include "PresetFixtures.h"
#include "TestFiles.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// The audio thread loops processBlock while the message thread does everything a
// user and a host do around it, opening and closing the editor at least 50 times. Run
// under the thread sanitizer in the tsan flavour and the leak checker in the asan one.
TEST (Concurrency, AudioThreadRunsWhileTheMessageThreadChangesEverything)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor p;
    const auto presetName = "Concurrency " + juce::Uuid().toString();
    ASSERT_TRUE (p.getUserPresets().savePreset (presetName));
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (running)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                p.processBlock (buffer, midi);
                if (! std::isfinite (buffer.getSample (0, 255)))
                    finite = false;
                ++blocks;
            }
        });

    juce::Random random (2);
    std::unique_ptr<OpenEditor> editor;
    int editorsOpened = 0;
    const auto until = juce::Time::getMillisecondCounter() + 4000;
    while (juce::Time::getMillisecondCounter() < until || editorsOpened < 50)
    {
        switch (random.nextInt (8))
        {
            case 7:
                // The editor opens and closes while audio runs; its meters and graph read the levels.
                if (editor == nullptr)
                {
                    editor = std::make_unique<OpenEditor> (p);
                    ++editorsOpened;
                }
                else
                    editor = nullptr;
                break;
            case 0:
                p.setCurrentProgram (random.nextInt (14));
                break;
            case 1:
                p.toggleAB();
                break;
            case 2:
                p.copyAB();
                break;
            case 3:
                p.loadUserPreset (presetName);
                break;
            case 4:
                restore (p, stateOf (p));
                break;
            case 5:
                setPlain (p, "oversample", (float)random.nextInt (2));
                break;
            default:
                p.undoManager.undo();
                break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    editor.reset();
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (p.getUserPresets().deletePreset (presetName));
}
