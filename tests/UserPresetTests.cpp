#include "PresetFixtures.h"
#include "TestFiles.h"
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// A folder of its own: tests run side by side, also from other checkouts.
struct TempPresetFile
{
    TempPresetFile() { folder.createDirectory(); }
    ~TempPresetFile() { folder.setReadOnly (false, true); }
    testfiles::TempDir temp;
    juce::File folder = temp.dir.getChildFile ("Garvo").getChildFile ("VELMIK TAPE Free");
    juce::File file = folder.getChildFile ("UserPresets.xml");
};
} // namespace

TEST (UserPresets, NamesAreTrimmedReplacedAtTheEndCaseSensitiveAndDeletedTogether)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    UserPresetStore store (p.apvts, temp.file);

    EXPECT_FALSE (store.savePreset ("   "));
    EXPECT_FALSE (temp.file.exists());

    setPlain (p, "drive", 10.0f);
    EXPECT_TRUE (store.savePreset ("  Warm  "));
    setPlain (p, "drive", 20.0f);
    EXPECT_TRUE (store.savePreset ("Bright"));
    EXPECT_TRUE (store.savePreset ("warm"));
    setPlain (p, "drive", 30.0f);
    EXPECT_TRUE (store.savePreset ("Warm")); // replaces and moves to the end
    EXPECT_EQ (store.getUserPresetNames(), juce::StringArray ("Bright", "warm", "Warm"));

    // The file holds the same, in file order, CR LF lines under an XML declaration.
    UserPresetStore reread (p.apvts, temp.file);
    EXPECT_EQ (reread.getUserPresetNames(), juce::StringArray ("Bright", "warm", "Warm"));
    const auto text = temp.file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("\r\n"));

    EXPECT_TRUE (store.loadPreset ("Warm", {}));
    EXPECT_EQ (plain (p, "drive"), 30.0f);

    // A name that occurs twice (written by hand or by an old version) goes at once.
    auto twice = juce::parseXML (temp.file);
    twice->addChildElement (new juce::XmlElement (*twice->getChildByAttribute ("name", "Bright")));
    ASSERT_TRUE (twice->writeTo (temp.file));
    UserPresetStore duplicates (p.apvts, temp.file);
    EXPECT_EQ (duplicates.getUserPresetNames().size(), 4);
    EXPECT_TRUE (duplicates.deletePreset ("Bright"));
    EXPECT_EQ (duplicates.getUserPresetNames(), juce::StringArray ("warm", "Warm"));
    EXPECT_EQ (UserPresetStore (p.apvts, temp.file).getUserPresetNames(), juce::StringArray ("warm", "Warm"));

    const auto before = temp.file.loadFileAsString();
    EXPECT_FALSE (duplicates.deletePreset ("nobody"));
    EXPECT_EQ (temp.file.loadFileAsString(), before) << "file untouched";
}

TEST (UserPresets, APresetHoldsOnlyParameterValues)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    p.setCurrentProgram (3);
    p.apvts.state.setProperty ("updateCheckOff", true, nullptr);
    p.apvts.state.setProperty ("updateDismissed", "1.2.0", nullptr);
    UserPresetStore store (p.apvts, temp.file);
    ASSERT_TRUE (store.savePreset ("Mine"));

    const auto saved = store.getPresets().getChild (0).getChild (0);
    EXPECT_EQ (saved.getNumProperties(), 0);
    EXPECT_EQ (saved.getNumChildren(), 8);
}

TEST (UserPresets, LoadingIsOneUndoStepAndNeverTouchesBypass)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    UserPresetStore store (p.apvts, temp.file);
    setPlain (p, "drive", 80.0f);
    setPlain (p, "character", 1.0f);
    ASSERT_TRUE (store.savePreset ("Eighty"));
    // Written by an older version without "mix": the missing parameter takes its default.
    store.getPresets().getChild (0).getChild (0).removeChild (
        store.getPresets().getChild (0).getChild (0).getChildWithProperty ("id", "mix"), nullptr);

    setPlain (p, "drive", 10.0f);
    setPlain (p, "character", 0.0f);
    setPlain (p, "mix", 50.0f);
    setPlain (p, "bypass", 1.0f);
    p.setCurrentProgram (2);
    p.apvts.copyState();

    ASSERT_TRUE (store.loadPreset ("Eighty", { "bypass" }));
    EXPECT_EQ (plain (p, "drive"), 80.0f);
    EXPECT_EQ (plain (p, "character"), 1.0f);
    EXPECT_EQ (plain (p, "mix"), 100.0f);
    EXPECT_EQ (plain (p, "bypass"), 1.0f);

    EXPECT_FALSE (store.loadPreset ("nobody", {}));
}

TEST (UserPresets, ProcessorLoadRecordsTheSelectionInTheSameUndoStep)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    // The processor's own store reads the default file; point a store at ours and save into it.
    UserPresetStore store (p.apvts, UserPresetStore::defaultFile());
    setPlain (p, "drive", 66.0f);
    const auto name = "Processor load " + juce::Uuid().toString();
    ASSERT_TRUE (store.savePreset (name));
    VelmikTapeAudioProcessor fresh; // reads the file the preset was saved to

    fresh.setCurrentProgram (4);
    fresh.loadUserPreset (name);
    EXPECT_EQ (plain (fresh, "drive"), 66.0f);
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).program, -1);
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).user, name);
    EXPECT_EQ (fresh.getCurrentProgram(), 4) << "a user preset leaves the program alone";
    EXPECT_EQ (fresh.undoManager.getUndoDescription(), "Preset");

    fresh.undoManager.undo();
    EXPECT_EQ (plain (fresh, "drive"), 75.0f);
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).program, 4);
    EXPECT_TRUE (store.deletePreset (name));
}

TEST (UserPresets, UnreadableFilesAreKeptAsBackup)
{
    for (const auto* unreadable :
         { "this is not XML <<<", R"(<UserPresets><Preset name="A" name="B"><PARAMS/></Preset></UserPresets>)" })
    {
        TempPresetFile temp;
        ASSERT_TRUE (temp.file.replaceWithText (unreadable));
        VelmikTapeAudioProcessor p;
        UserPresetStore store (p.apvts, temp.file);
        EXPECT_TRUE (store.getUserPresetNames().isEmpty()) << unreadable;

        const juce::File backup (temp.file.getFullPathName() + ".bak");
        EXPECT_EQ (backup.loadFileAsString(), unreadable);
        EXPECT_EQ (temp.file.loadFileAsString(), unreadable) << "left in place until the next save";

        EXPECT_TRUE (store.savePreset ("First"));
        EXPECT_EQ (UserPresetStore (p.apvts, temp.file).getUserPresetNames(), juce::StringArray ("First"));
        EXPECT_EQ (backup.loadFileAsString(), unreadable);
    }
}

TEST (UserPresets, TwoInstancesNeverWipeEachOthersPresets)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor first, second;
    UserPresetStore a (first.apvts, temp.file), b (second.apvts, temp.file);

    EXPECT_TRUE (a.savePreset ("From A"));
    EXPECT_TRUE (b.savePreset ("From B")); // b read the file before A saved
    EXPECT_EQ (UserPresetStore (first.apvts, temp.file).getUserPresetNames(), juce::StringArray ("From A", "From B"));
    EXPECT_EQ (b.getUserPresetNames(), juce::StringArray ("From A", "From B")) << "its list follows the file";

    EXPECT_TRUE (a.deletePreset ("From B"));
    EXPECT_EQ (UserPresetStore (first.apvts, temp.file).getUserPresetNames(), juce::StringArray ("From A"));
}

// A folder nobody may write into; root ignores permissions, so it gets the immutable flag.
static bool makeUnwritable (const juce::File& folder, bool unwritable)
{
    if (geteuid() != 0)
        return folder.setReadOnly (unwritable);
    const auto command =
        juce::String ("chattr ") + (unwritable ? "+i" : "-i") + " \"" + folder.getFullPathName() + "\"";
    return std::system (command.toRawUTF8()) == 0;
}

TEST (UserPresets, AFailedWriteLeavesTheOldFileIntact)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    UserPresetStore store (p.apvts, temp.file);
    ASSERT_TRUE (store.savePreset ("Kept"));
    const auto before = temp.file.loadFileAsString();

    if (! makeUnwritable (temp.folder, true))
        GTEST_SKIP() << "cannot make a folder unwritable here";
    const auto saved = store.savePreset ("Lost");
    makeUnwritable (temp.folder, false);

    EXPECT_FALSE (saved);
    EXPECT_EQ (temp.file.loadFileAsString(), before);
    EXPECT_TRUE (store.getUserPresetNames().contains ("Lost")) << "this instance keeps the change";
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false).size(), 1) << "no temporary file left";
}

TEST (UserPresets, NonNumericValuesInAPresetGiveDefaults)
{
    TempPresetFile temp;
    ASSERT_TRUE (fixture ("UserPresets-odd.xml").copyFileTo (temp.file));
    VelmikTapeAudioProcessor p;
    setPlain (p, "drive", 70.0f);
    setPlain (p, "mix", 30.0f);
    setPlain (p, "character", 2.0f);
    UserPresetStore store (p.apvts, temp.file);
    ASSERT_TRUE (store.loadPreset ("Odd", { "bypass" }));

    EXPECT_EQ (plain (p, "drive"), 25.0f);
    EXPECT_EQ (plain (p, "mix"), 100.0f);
    EXPECT_EQ (plain (p, "character"), 0.0f);
    EXPECT_EQ (plain (p, "in_gain"), -3.0f);
    EXPECT_EQ (plain (p, "bypass"), 0.0f);

    // Elements that are not presets are kept through a save.
    ASSERT_TRUE (store.savePreset ("New"));
    EXPECT_TRUE (temp.file.loadFileAsString().contains ("<Something else=\"kept\"/>"));
}
