#include "EditorHarness.h"
#include "PresetFixtures.h"
#include "TestFiles.h"
#include "untrusted/XmlReader.h"
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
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

namespace
{
// What the message thread does, over and over, while a host's thread saves and restores.
enum class Action
{
    abSwitch,
    copy,
    programs,
    userPresets,
    undo,
    redo,
    editorReads,
};

const char* nameOf (Action action)
{
    switch (action)
    {
        case Action::abSwitch:
            return "AB";
        case Action::copy:
            return "Copy";
        case Action::programs:
            return "Programs";
        case Action::userPresets:
            return "UserPresets";
        case Action::undo:
            return "Undo";
        case Action::redo:
            return "Redo";
        case Action::editorReads:
            return "EditorReads";
    }
    return "";
}

// Seconds each scenario runs: a few in the test command, longer for a report (VELMIK_THREAD_SECONDS).
double scenarioSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("VELMIK_THREAD_SECONDS", {});
    return text.isNotEmpty() ? juce::jmax (0.1, text.getDoubleValue()) : 1.5;
}

constexpr float userPresetDrives[] = { 33.0f, 66.0f };

juce::String userPresetName (int k)
{
    return "Threads " + juce::String (k + 1);
}

// A saved state is one moment of the plug-in: each slot's settings are those of the preset
// it names (the only changes made are whole presets, switches and copies of slots), and A is
// the slot holding factory program 1 while the A/B switch is what changes.
juce::String whatIsInconsistent (const juce::MemoryBlock& saved, Action action)
{
    const auto root = velmik::readXmlFromBinaryState (saved.getData(), (int)saved.getSize());
    if (! root.hasType ("VelmikState"))
        return "not a state";

    const auto slotProblem = [] (const juce::ValueTree& slot) -> juce::String
    {
        if (! slot.hasType ("PARAMS"))
            return "no parameters";
        const auto value = [&] (const char* id)
        { return (float)slot.getChildWithProperty ("id", id).getProperty ("value", -1000.0); };
        const auto selection = getPresetSelection (slot);
        if (selection.program >= 0)
        {
            const auto& preset = getFactoryPresets()[(size_t)selection.program];
            if (std::abs (value ("drive") - preset.drive) > 1.0e-3f || value ("character") != (float)preset.character
                || std::abs (value ("mix") - preset.mix) > 1.0e-3f)
                return "program " + juce::String (selection.program) + " with drive " + juce::String (value ("drive"));
            return {};
        }
        for (int k = 0; k < 2; ++k)
            if (selection.user == userPresetName (k))
                return std::abs (value ("drive") - userPresetDrives[k]) > 1.0e-3f
                           ? selection.user + " with drive " + juce::String (value ("drive"))
                           : juce::String();
        return "selection " + juce::String (selection.program) + " " + selection.user;
    };

    const auto live = root.getChildWithName ("PARAMS");
    const auto inactive = root.getChildWithName ("ABInactive").getChild (0);
    for (const auto& [slot, name] : { std::pair { live, "live" }, std::pair { inactive, "inactive" } })
        if (const auto problem = slotProblem (slot); problem.isNotEmpty())
            return juce::String (name) + ": " + problem;

    if (action == Action::abSwitch
        && ((int)root.getProperty ("abSlot") == 0) != (getPresetSelection (live).program == 1))
        return "slot " + root.getProperty ("abSlot").toString() + " live with program "
               + juce::String (getPresetSelection (live).program);
    return {};
}
} // namespace

class HostThreadState : public ::testing::TestWithParam<Action>
{
};

// A host saves and restores on a thread of its own (as LV2 hosts may, and VST3 hosts that
// save in the background) while the message thread does one thing a user does and the audio
// thread runs: nothing crashes, and every saved state is one moment of the plug-in.
TEST_P (HostThreadState, SavesAndRestoresBesideTheMessageThread)
{
    const auto action = GetParam();
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor p;
    for (int k = 0; k < 2; ++k)
    {
        setPlain (p, "drive", userPresetDrives[k]);
        ASSERT_TRUE (p.getUserPresets().savePreset (userPresetName (k)));
    }
    // A holds program 1, B program 2.
    p.toggleAB();
    p.setCurrentProgram (2);
    p.toggleAB();
    p.setCurrentProgram (1);
    if (action == Action::userPresets)
        p.loadUserPreset (userPresetName (0));
    // Undo never goes back to the setting up, whose steps pass through other states.
    p.undoManager.clearUndoHistory();
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (running)
            {
                buffer.clear();
                p.processBlock (buffer, midi);
            }
        });

    std::atomic<int> saves { 0 }, restores { 0 };
    std::mutex problemLock;
    juce::StringArray problems;
    std::thread host (
        [&]
        {
            std::vector<juce::MemoryBlock> saved;
            while (running)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                ++saves;
                if (const auto problem = whatIsInconsistent (state, action); problem.isNotEmpty())
                {
                    const std::scoped_lock lock (problemLock);
                    problems.addIfNotAlreadyThere (problem);
                }
                saved.push_back (state);
                if (saved.size() % 2 == 0)
                {
                    const auto& earlier = saved[saved.size() / 2];
                    p.setStateInformation (earlier.getData(), (int)earlier.getSize());
                    ++restores;
                }
                if (saved.size() > 64)
                    saved.erase (saved.begin(), saved.begin() + 32);
            }
        });

    std::unique_ptr<OpenEditor> editor;
    if (action == Action::editorReads)
        editor = std::make_unique<OpenEditor> (p);

    juce::Random random (34);
    int actions = 0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + scenarioSeconds() * 1000.0;
    for (; juce::Time::getMillisecondCounterHiRes() < until; ++actions)
    {
        switch (action)
        {
            case Action::abSwitch:
                p.toggleAB();
                break;
            case Action::copy:
                p.copyAB();
                p.undo();
                break;
            case Action::programs:
                p.setCurrentProgram (random.nextInt (getNumFactoryPresets()));
                break;
            case Action::userPresets:
                p.loadUserPreset (userPresetName (random.nextInt (2)));
                break;
            case Action::undo:
                // The host's restores clear the history: it is filled again when empty.
                if (! p.undoManager.canUndo())
                    for (int k = 0; k < 4; ++k)
                        p.setCurrentProgram (random.nextInt (getNumFactoryPresets()));
                p.undo();
                break;
            case Action::redo:
                if (! p.undoManager.canRedo())
                    for (int k = 0; k < 4; ++k)
                    {
                        p.setCurrentProgram (random.nextInt (getNumFactoryPresets()));
                        p.undo();
                    }
                p.redo();
                break;
            case Action::editorReads:
                getPresetSelection (p.apvts.state);
                break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    running = false;
    host.join();
    audio.join();
    editor.reset();
    std::cout << nameOf (action) << ": " << actions << " actions, " << saves.load() << " saves, " << restores.load()
              << " restores\n";
    EXPECT_GT (restores.load(), 10);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE (p.getUserPresets().deletePreset (userPresetName (k)));
}

INSTANTIATE_TEST_SUITE_P (EachAction, HostThreadState,
                          ::testing::Values (Action::abSwitch, Action::copy, Action::programs, Action::userPresets,
                                             Action::undo, Action::redo, Action::editorReads),
                          [] (const auto& test) { return std::string (nameOf (test.param)); });
