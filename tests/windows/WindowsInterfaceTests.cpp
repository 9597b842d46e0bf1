// The plug-in's per-user files and environment on Windows, through the Windows API as Wine
// runs it: the user preset file, its backup and the window settings in the roaming
// application data (%APPDATA%\Garvo\VELMIK TAPE Free), the update display test's variables,
// and what a web button's launch hands on. These tests share the Wine prefix's application data:
// ctest runs them one at a time.
#include "../TestFiles.h"
#include "ProductInfo.h"
#include "editor/ScaledEditor.h"
#include "editor/WebBrowser.h"
#include "processor/PluginProcessor.h"
#include "update/UpdateChecker.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <thread>
#include <windows.h>

namespace
{
// Where the files must be, found through the shell's newer call (the plug-in asks the older one).
juce::File expectedFolder()
{
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath (FOLDERID_RoamingAppData, 0, nullptr, &path) != S_OK)
        throw std::runtime_error ("no roaming application data folder");
    const juce::File roaming { juce::String (path) };
    CoTaskMemFree (path);
    return roaming.getChildFile ("Garvo").getChildFile ("VELMIK TAPE Free");
}

// The folder as the user finds it: %APPDATA% in a command prompt or Explorer's address bar.
juce::File folderOfAppData()
{
    wchar_t expanded[MAX_PATH + 1] = {};
    ExpandEnvironmentStringsW (L"%APPDATA%\\Garvo\\VELMIK TAPE Free", expanded, MAX_PATH);
    return juce::File (juce::String (expanded));
}

// The folder emptied before and after each test: what a user would have there is not touched
// (the prefix is the test run's own).
struct EmptySettingsFolder
{
    EmptySettingsFolder() { folder.deleteRecursively(); }
    ~EmptySettingsFolder() { folder.deleteRecursively(); }
    const juce::File folder = expectedFolder();
};

float parameterValue (VelmikTapeAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace

TEST (WindowsSettings, TheFolderIsInTheRoamingApplicationData)
{
    EXPECT_EQ (expectedFolder(), folderOfAppData());
    EXPECT_EQ (UserPresetStore::defaultFile(), expectedFolder().getChildFile ("UserPresets.xml"));
    EXPECT_EQ (VelmikScaledEditor::windowSettingsFile (velmik::product::name),
               expectedFolder().getChildFile ("Window.xml"));
}

TEST (WindowsSettings, UserPresetsAreSavedThereAndReadByTheNextInstance)
{
    const EmptySettingsFolder settings;
    {
        VelmikTapeAudioProcessor processor;
        processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.75f);
        ASSERT_TRUE (processor.getUserPresets().savePreset (juce::String::fromUTF8 ("Tape 75 テープ")));
    }
    const auto file = settings.folder.getChildFile ("UserPresets.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("<Preset name=\"Tape 75 "));

    VelmikTapeAudioProcessor next;
    EXPECT_EQ (next.getUserPresets().getUserPresetNames(),
               juce::StringArray (juce::String::fromUTF8 ("Tape 75 テープ")));
    next.loadUserPreset (juce::String::fromUTF8 ("Tape 75 テープ"));
    EXPECT_NEAR (parameterValue (next, "drive"), 75.0f, 1.0e-3f);
}

TEST (WindowsSettings, ADamagedPresetFileIsMovedAsideBeforeTheNextSave)
{
    const EmptySettingsFolder settings;
    const auto file = settings.folder.getChildFile ("UserPresets.xml");
    ASSERT_TRUE (settings.folder.createDirectory());
    ASSERT_TRUE (file.replaceWithText ("this is no preset file"));

    VelmikTapeAudioProcessor processor;
    EXPECT_TRUE (processor.getUserPresets().getUserPresetNames().isEmpty());
    EXPECT_EQ (file.loadFileAsString(), "this is no preset file") << "left in place until a change";

    // The save renames it aside and starts a fresh file.
    ASSERT_TRUE (processor.getUserPresets().savePreset ("After"));
    EXPECT_EQ (UserPresetStore::presetNames (*UserPresetStore::readPresetFile (file)), juce::StringArray ("After"));
    EXPECT_EQ (settings.folder.getChildFile ("UserPresets.xml.damaged").loadFileAsString(), "this is no preset file");
    EXPECT_FALSE (settings.folder.getChildFile ("UserPresets.xml.bak").exists());
}

// A virus scanner or a sync client holds the file without sharing it: a save waits a moment
// for it, and when the file stays held, the save is refused and the file kept as it is. Each
// write keeps the version before it.
TEST (WindowsSettings, APresetFileHeldByAnotherProgramIsNeverWrittenOver)
{
    const EmptySettingsFolder settings;
    const auto file = settings.folder.getChildFile ("UserPresets.xml");
    VelmikTapeAudioProcessor b, a;
    ASSERT_TRUE (b.getUserPresets().savePreset ("Saved by B 1"));
    ASSERT_TRUE (b.getUserPresets().savePreset ("Saved by B 2"));
    const auto before = file.loadFileAsString();
    const auto hold = [&]
    {
        return CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    auto held = hold();
    ASSERT_NE (held, INVALID_HANDLE_VALUE);
    EXPECT_EQ (a.getUserPresets().savePreset ("Saved by A", UserPresetStore::IfNameTaken::replaceOther),
               UserPresetStore::Outcome::unreadable);
    CloseHandle (held);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_TRUE (a.getUserPresets().getUserPresetNames().isEmpty());

    // Held for a moment only: the save goes through once it is let go.
    held = hold();
    ASSERT_NE (held, INVALID_HANDLE_VALUE);
    std::thread scanner (
        [held]
        {
            Sleep (200);
            CloseHandle (held);
        });
    EXPECT_TRUE (a.getUserPresets().savePreset ("Saved by A"));
    scanner.join();
    EXPECT_EQ (UserPresetStore::presetNames (*UserPresetStore::readPresetFile (file)),
               juce::StringArray ("Saved by B 1", "Saved by B 2", "Saved by A"));
    EXPECT_EQ (UserPresetStore::backupFile (file, 1).loadFileAsString(), before);
    EXPECT_TRUE (UserPresetStore::backupFile (file, 2).existsAsFile());
}

// Instances in this process (on threads of their own) and in processes of their own save at
// the same moment: every preset is kept.
TEST (WindowsSettings, InstancesSavingAtOnceKeepEveryPreset)
{
    const EmptySettingsFolder settings;
    juce::OwnedArray<juce::ChildProcess> writers;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writers.add (new juce::ChildProcess())
                         ->start (juce::StringArray { VELMIK_PRESET_WRITER, "Process " + juce::String (i) }));

    VelmikTapeAudioProcessor first, second;
    const auto saveAll = [] (VelmikTapeAudioProcessor& processor, juce::String who)
    {
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (processor.getUserPresets().savePreset (who + " " + juce::String (i)));
    };
    std::thread threadA (saveAll, std::ref (first), "A"), threadB (saveAll, std::ref (second), "B");
    threadA.join();
    threadB.join();
    for (auto* writer : writers)
    {
        EXPECT_TRUE (writer->waitForProcessToFinish (120000));
        EXPECT_EQ (writer->getExitCode(), 0u) << writer->readAllProcessOutput();
    }

    auto names = UserPresetStore::presetNames (*UserPresetStore::readPresetFile (UserPresetStore::defaultFile()));
    EXPECT_EQ (names.size(), 23) << names.joinIntoString (", ");
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 23) << "each once";
}

TEST (WindowsSettings, TheWindowScaleIsReadFromThereAndWrittenAfterAResize)
{
    const EmptySettingsFolder settings;
    const auto file = settings.folder.getChildFile ("Window.xml");
    ASSERT_TRUE (settings.folder.createDirectory());
    ASSERT_TRUE (
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VelmikWindow scale=\"0.6\"/>\r\n"));

    VelmikTapeAudioProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (editor->getWidth(), 876); // 0.6 x 1460

        // On screen, resized by the user: the scale is written when the editor closes.
        juce::DocumentWindow window ("editor", juce::Colours::black, 0, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        editor->setSize (1022, 434); // 0.7 x 1460
        window.clearContentComponent();
        processor.editorBeingDeleted (editor.get());
    }
    const auto written = juce::parseXML (file);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "VelmikWindow");
    EXPECT_NEAR (written->getDoubleAttribute ("scale"), 0.7, 1.0e-9);
}

// The update display test's two variables, set through SetEnvironmentVariableW (which the C
// library's getenv does not see): a table of cases.
TEST (WindowsEnvironment, TheUpdateDisplayTestReadsItsVariablesThroughTheWindowsApi)
{
    const auto defaultNotes = juce::String::fromUTF8 ("・これは表示の確認用です（通信していません）\n"
                                                      "・VELMIK_UPDATE_TEST を外せば出なくなります");
    struct Case
    {
        const char* version;
        const char* notes; // nullptr: not set
        bool available;
        juce::String expectedNotes;
    };
    const Case cases[] = {
        { "9.9.9", nullptr, true, defaultNotes },
        { "9.9.9", "", true, {} },
        { "2.0.0", "新しい版\nline two", true, juce::String::fromUTF8 ("新しい版\nline two") },
        { "1.0.0", nullptr, false, defaultNotes },
        { "1.0.1", "same", false, "same" },
    };
    for (const auto& c : cases)
    {
        const testfiles::ScopedVariable version ("VELMIK_UPDATE_TEST", c.version);
        const testfiles::ScopedVariable notes ("VELMIK_UPDATE_TEST_NOTES", c.notes);
        UpdateChecker checker ("https://127.0.0.1:9/never-asked");
        checker.start();
        ASSERT_TRUE (checker.hasFinished()) << c.version << ": the display test starts no thread";
        const auto result = checker.getResult();
        EXPECT_EQ (result.available, c.available) << c.version;
        EXPECT_EQ (result.latestVersion, c.version);
        EXPECT_EQ (result.notes, c.expectedNotes) << c.version;
        EXPECT_TRUE (isWebAddress (result.url)) << result.url;
    }
}

namespace
{
// The address scheme "velmik-probe:", opened by velmik-handle-probe: registered where Wine looks
// (the classes of the machine, which are the Wine prefix's own).
struct ProbeScheme
{
    ProbeScheme()
    {
        const auto command = juce::String ("\"") + VELMIK_HANDLE_PROBE + "\" \"%1\"";
        RegSetKeyValueW (HKEY_CLASSES_ROOT, key, L"URL Protocol", REG_SZ, L"", sizeof (wchar_t));
        RegSetKeyValueW (HKEY_CLASSES_ROOT, (juce::String (key) + "\\shell\\open\\command").toWideCharPointer(),
                         nullptr, REG_SZ, command.toWideCharPointer(),
                         (DWORD)(((size_t)command.length() + 1) * sizeof (wchar_t)));
    }
    ~ProbeScheme() { RegDeleteTreeW (HKEY_CLASSES_ROOT, key); }

    static constexpr const wchar_t* key = L"velmik-probe";
};

// Whether the probe, once it ran, wrote into the pipe's inheritable end: waits for the probe for
// up to 30 s; nothing when it never ran.
std::optional<bool> probeInherited (HANDLE readEnd, const juce::File& done)
{
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (! done.existsAsFile() && juce::Time::getMillisecondCounter() < until)
        Sleep (20);
    if (! done.existsAsFile() || ! done.deleteFile())
        return std::nullopt;
    DWORD waiting = 0;
    PeekNamedPipe (readEnd, nullptr, 0, nullptr, &waiting, nullptr);
    if (waiting > 0)
    {
        char buffer[64];
        DWORD n = 0;
        ReadFile (readEnd, buffer, sizeof (buffer), &n, nullptr);
    }
    return waiting > 0;
}
} // namespace

// What the shell starts for an address (here a stand-in for the browser, registered for an
// address scheme of its own) gets none of the host's handles, inheritable or not.
TEST (WindowsBrowser, WhatTheShellStartsInheritsNoHandleOfTheHost)
{
    const testfiles::TempDir dir;
    const auto done = dir.file ("probe-ran");
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE (CreatePipe (&readEnd, &writeEnd, &inheritable, 0));
    SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);
    const testfiles::ScopedVariable handle ("VELMIK_PROBE_HANDLE", std::to_string ((std::uintptr_t)writeEnd).c_str());
    const testfiles::ScopedVariable doneFile ("VELMIK_PROBE_DONE", done.getFullPathName().toRawUTF8());
    const ProbeScheme scheme;

    EXPECT_TRUE (velmik::openInBrowser ("velmik-probe:check"));
    EXPECT_EQ (probeInherited (readEnd, done), std::optional<bool> (false));

    // The probe tells: started with the host's inheritable handles, it writes into the pipe.
    std::wstring commandLine (
        (juce::String ("\"") + VELMIK_HANDLE_PROBE + "\" velmik-probe:check").toWideCharPointer());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    ASSERT_TRUE (
        CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    EXPECT_EQ (probeInherited (readEnd, done), std::optional<bool> (true));

    CloseHandle (readEnd);
    CloseHandle (writeEnd);
}
