#include "PresetFixtures.h"
#include "TestFiles.h"
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A folder of its own: tests run side by side, also from other checkouts.
struct TempPresetFile
{
    // The members are set up in order, temp, folder, file, each from the one before, so the folder
    // can be created here.
    TempPresetFile() { folder.createDirectory(); }
    // Runs before the members are destroyed and makes the folder writable again, contents
    // included, so that the temporary directory can be removed.
    ~TempPresetFile() { folder.setReadOnly (false, true); }
    testfiles::TempDir temp;
    juce::File folder = temp.dir.getChildFile ("Garvo").getChildFile ("VELMIK TAPE Free");
    juce::File file = folder.getChildFile ("UserPresets.xml");
};

// The files beside the preset file but its lock (backups, damaged files, temporary files), as
// one text in name order.
juce::String filesBeside (const TempPresetFile& temp)
{
    juce::StringArray names;
    for (const auto& child : temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (child != temp.file && child.getFileName() != "UserPresets.xml.lock")
            names.add (child.getFileName());
    names.sort (false);
    return names.joinIntoString (" ");
}
} // namespace

TEST (UserPresets, NamesAreTrimmedReplacedAtTheEndCaseSensitiveAndDeletedTogether)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    UserPresetStore store (p.apvts, temp.file);

    // A name of blanks is trimmed to nothing and refused before a file is created.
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
    // Appends a copy of the first "Bright", which the document then owns. The file now lists
    // Bright, warm, Warm, Bright, hence 4 names.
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
    // The program and these two properties live in the same state tree as the parameters. None of
    // them may end up in a preset, or loading it would change them too.
    p.setCurrentProgram (3);
    p.apvts.state.setProperty ("updateCheckOff", true, nullptr);
    p.apvts.state.setProperty ("updateDismissed", "1.2.0", nullptr);
    UserPresetStore store (p.apvts, temp.file);
    ASSERT_TRUE (store.savePreset ("Mine"));

    // The first child is the preset, and its own first child holds the parameter values.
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
    // copyState first writes pending parameter values into the state tree, so the load starts from
    // a tree that holds the values set above.
    p.apvts.copyState();

    ASSERT_TRUE (store.loadPreset ("Eighty", { "bypass" }));
    EXPECT_EQ (plain (p, "drive"), 80.0f);
    EXPECT_EQ (plain (p, "character"), 1.0f);
    // Mix goes to its default of 100 and does not stay at the 50 set before the load.
    EXPECT_EQ (plain (p, "mix"), 100.0f);
    // The preset was saved before bypass was switched on; as an excluded id it keeps the value it
    // has now.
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
    // Program -1 together with a name marks a user preset as the selection.
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).program, -1);
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).user, name);
    EXPECT_EQ (fresh.getCurrentProgram(), 4) << "a user preset leaves the program alone";
    EXPECT_EQ (fresh.undoManager.getUndoDescription(), "Preset");

    // One undo has to bring back both the values and the selection. The 75 is the Drive of program
    // 4, which was set before the load.
    fresh.undoManager.undo();
    EXPECT_EQ (plain (fresh, "drive"), 75.0f);
    EXPECT_EQ (getPresetSelection (fresh.apvts.state).program, 4);
    EXPECT_TRUE (store.deletePreset (name));
}

// A file that reads but is no preset file is left in place until a change, which renames it
// aside, byte for byte, under a name no later one takes, and starts a fresh file.
TEST (UserPresets, ADamagedFileIsMovedAsideAndTheChangeGoesIntoAFreshFile)
{
    for (const auto* damaged :
         { "this is not XML <<<", R"(<UserPresets><Preset name="A" name="B"><PARAMS/></Preset></UserPresets>)",
           "<SomethingElse/>", "" })
    {
        SCOPED_TRACE (damaged);
        TempPresetFile temp;
        ASSERT_TRUE (temp.file.replaceWithText (damaged));
        VelmikTapeAudioProcessor p;
        UserPresetStore store (p.apvts, temp.file);
        EXPECT_TRUE (store.getUserPresetNames().isEmpty());
        EXPECT_EQ (temp.file.loadFileAsString(), damaged) << "left in place";
        EXPECT_EQ (filesBeside (temp), "") << "reading writes nothing";

        EXPECT_TRUE (store.savePreset ("First"));
        EXPECT_EQ (UserPresetStore (p.apvts, temp.file).getUserPresetNames(), juce::StringArray ("First"));
        EXPECT_EQ (temp.folder.getChildFile ("UserPresets.xml.damaged").loadFileAsString(), damaged);
        EXPECT_EQ (filesBeside (temp), "UserPresets.xml.damaged") << "no backup of it";

        // Damaged again: this instance's presets are the best copy there is; the first damaged
        // file stays as it was.
        ASSERT_TRUE (temp.file.replaceWithText ("again <<<"));
        EXPECT_TRUE (store.savePreset ("Second"));
        EXPECT_EQ (UserPresetStore (p.apvts, temp.file).getUserPresetNames(), juce::StringArray ("First", "Second"));
        EXPECT_EQ (temp.folder.getChildFile ("UserPresets.xml.damaged").loadFileAsString(), damaged);
        EXPECT_EQ (temp.folder.getChildFile ("UserPresets.xml.damaged2").loadFileAsString(), "again <<<");
    }
}

TEST (UserPresets, TwoInstancesNeverWipeEachOthersPresets)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor first, second;
    // Both stores open before the file exists, so both lists start out empty.
    UserPresetStore a (first.apvts, temp.file), b (second.apvts, temp.file);

    EXPECT_TRUE (a.savePreset ("From A"));
    EXPECT_TRUE (b.savePreset ("From B")); // b read the file before A saved
    EXPECT_EQ (UserPresetStore (first.apvts, temp.file).getUserPresetNames(), juce::StringArray ("From A", "From B"));
    EXPECT_EQ (b.getUserPresetNames(), juce::StringArray ("From A", "From B")) << "its list follows the file";

    // A last saw the file with only its own preset in it, so this works only because a delete
    // reads the file again.
    EXPECT_TRUE (a.deletePreset ("From B"));
    EXPECT_EQ (UserPresetStore (first.apvts, temp.file).getUserPresetNames(), juce::StringArray ("From A"));
}

// A folder nobody may write into; root ignores permissions, so it gets the immutable flag.
static bool makeUnwritable (const juce::File& folder, bool unwritable)
{
    // Returns whether the change worked, so that a test can skip itself where it did not, for
    // example on a file system without the immutable flag.
    if (geteuid() != 0)
        return folder.setReadOnly (unwritable);
    // The path is quoted because the folder's name contains spaces.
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
    EXPECT_EQ (filesBeside (temp), "") << "no temporary file left";
}

TEST (UserPresets, NonNumericValuesInAPresetGiveDefaults)
{
    TempPresetFile temp;
    ASSERT_TRUE (fixture ("UserPresets-odd.xml").copyFileTo (temp.file));
    VelmikTapeAudioProcessor p;
    // The values set here differ from the defaults expected below, so a load that merely skipped
    // the odd entries would be noticed.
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

namespace
{
// A store with "a", "b" and "c" in its file, Drive at 10, 20 and 30 %.
struct ThreePresets
{
    ThreePresets()
    {
        for (const auto& [name, drive] :
             { std::pair { "a", 10.0f }, std::pair { "b", 20.0f }, std::pair { "c", 30.0f } })
        {
            setPlain (processor, "drive", drive);
            // The fatal assertions of GoogleTest cannot be used in a constructor, so a failure is
            // thrown.
            if (! store.savePreset (name))
                throw std::runtime_error ("cannot save a preset");
        }
    }

    juce::String text() const { return temp.file.loadFileAsString(); }
    // Opens a new store each time, so the names come from the file and not from the list in
    // memory.
    juce::StringArray namesOnDisk() { return UserPresetStore (processor.apvts, temp.file).getUserPresetNames(); }
    float driveOnDisk (const juce::String& name) const
    {
        // The file has to be readable, as the parsed result is dereferenced. For a name without
        // stored values the property reads as an empty var, which converts to 0.
        const auto stored = UserPresetStore::findStoredParameters (*UserPresetStore::readPresetFile (temp.file), name);
        return (float)stored.getChildWithProperty ("id", "drive").getProperty ("value");
    }

    TempPresetFile temp;
    VelmikTapeAudioProcessor processor;
    // Refers to the processor and the file, so it is declared last and destroyed first.
    UserPresetStore store { processor.apvts, temp.file };
};
} // namespace

TEST (UserPresets, ARenameKeepsPlaceSettingsAndFormatAndTakesNoNameUnasked)
{
    using Outcome = UserPresetStore::Outcome;
    using IfTaken = UserPresetStore::IfNameTaken;
    struct Case
    {
        const char* from;
        const char* to;
        IfTaken ifTaken;
        Outcome outcome;
        const char* names; // in the file afterwards
    };
    // A renamed preset keeps its place even when it replaces another: "a" to "c" removes the old
    // "c" and gives "c b". "B" is free next to "b" because case counts, and a preset's own name
    // does not count as taken.
    const Case cases[] = {
        { "b", " x ", IfTaken::keepOther, Outcome::done, "a x c" },
        { "b", "c", IfTaken::keepOther, Outcome::nameTaken, "a b c" },
        { "b", "c", IfTaken::replaceOther, Outcome::done, "a c" },
        { "a", "c", IfTaken::replaceOther, Outcome::done, "c b" },
        { "b", "B", IfTaken::keepOther, Outcome::done, "a B c" },
        { "b", "b", IfTaken::keepOther, Outcome::done, "a b c" },
        { "gone", "x", IfTaken::replaceOther, Outcome::missing, "a b c" },
        { "b", "  ", IfTaken::replaceOther, Outcome::blankName, "a b c" },
    };

    for (const auto& c : cases)
    {
        ThreePresets three;
        const auto before = three.text();
        const auto to = juce::String (c.to).trim();
        // Read before the rename, after which the old name is gone. The value tells the presets
        // apart: "b" renamed over "c" must still have 20, not 30.
        const auto drive = three.driveOnDisk (c.from);
        SCOPED_TRACE (juce::String (c.from) + " to \"" + c.to + "\"");

        EXPECT_EQ (three.store.renamePreset (c.from, c.to, c.ifTaken), c.outcome);
        const auto names = juce::StringArray::fromTokens (c.names, false);
        EXPECT_EQ (three.namesOnDisk(), names);
        EXPECT_EQ (three.store.getUserPresetNames(), names);
        if (c.outcome != Outcome::done)
        {
            EXPECT_EQ (three.text(), before) << "file untouched";
            continue;
        }
        EXPECT_EQ (three.driveOnDisk (to), drive) << "its own settings";
        // With three names left nothing was replaced, so the text may differ in the one name
        // attribute only.
        if (names.size() == 3)
        {
            EXPECT_EQ (three.text(), before.replace ("name=\"" + juce::String (c.from) + "\"", "name=\"" + to + "\""))
                << "the same file but for the name";
        }
    }
}

// What the browser's undo puts back is the deleted preset as it was, in its place: the file
// after a delete and a restore is the file before, byte for byte.
TEST (UserPresets, ARestoredPresetComesBackInItsPlace)
{
    using Outcome = UserPresetStore::Outcome;
    using IfTaken = UserPresetStore::IfNameTaken;
    for (const auto* deleted : { "a", "b", "c" })
    {
        SCOPED_TRACE (deleted);
        ThreePresets three;
        const auto before = three.text();
        const auto names = three.store.getUserPresetNames();
        // The preset's place is remembered as the name after it. For "c" the index is past the
        // end, where a StringArray gives an empty string, and the preset goes back to the end.
        const auto following = names[names.indexOf (deleted) + 1];
        // Fetched before the delete, as the store no longer has it afterwards.
        const auto preset = three.store.findPreset (deleted);
        ASSERT_TRUE (three.store.deletePreset (deleted));

        EXPECT_EQ (three.store.restorePreset (preset, following, IfTaken::keepOther), Outcome::done);
        EXPECT_EQ (three.text(), before);
        EXPECT_EQ (three.store.getUserPresetNames(), names);
    }

    // Meanwhile another instance saved a preset of that name, and deleted the one that followed.
    ThreePresets three;
    VelmikTapeAudioProcessor other;
    UserPresetStore otherStore (other.apvts, three.temp.file);
    const auto preset = three.store.findPreset ("b");
    // The file goes from "a b c" to "a c" here, to "a c b" with the other store's save and to "a
    // b" with its delete.
    ASSERT_TRUE (three.store.deletePreset ("b"));
    setPlain (other, "drive", 90.0f);
    ASSERT_TRUE (otherStore.savePreset ("b"));
    ASSERT_TRUE (otherStore.deletePreset ("c"));

    const auto taken = three.text();
    EXPECT_EQ (three.store.restorePreset (preset, "c", IfTaken::keepOther), Outcome::nameTaken);
    EXPECT_EQ (three.text(), taken);
    EXPECT_EQ (three.store.getUserPresetNames(), juce::StringArray ("a", "b")) << "its list follows the file";
    EXPECT_EQ (three.driveOnDisk ("b"), 90.0f);

    EXPECT_EQ (three.store.restorePreset (preset, "c", IfTaken::replaceOther), Outcome::done);
    EXPECT_EQ (three.namesOnDisk(), juce::StringArray ("a", "b")) << "last, as what followed it is gone";
    // Back to the restored preset's 20, where the other instance had saved 90.
    EXPECT_EQ (three.driveOnDisk ("b"), 20.0f);
}

// A save that must not replace sees the file as it is now, with what other instances saved.
TEST (UserPresets, ASaveThatKeepsATakenNameChangesNothing)
{
    using Outcome = UserPresetStore::Outcome;
    using IfTaken = UserPresetStore::IfNameTaken;
    ThreePresets three;
    VelmikTapeAudioProcessor other;
    UserPresetStore otherStore (other.apvts, three.temp.file);
    // The first store's list does not have "d" yet, so refusing " d " below takes both a fresh
    // look at the file and a trimmed name.
    ASSERT_TRUE (otherStore.savePreset ("d"));
    const auto before = three.text();

    setPlain (three.processor, "drive", 70.0f);
    for (const auto* taken : { "b", " d " })
    {
        EXPECT_EQ (three.store.savePreset (taken, IfTaken::keepOther), Outcome::nameTaken) << taken;
        EXPECT_EQ (three.text(), before) << taken;
    }
    EXPECT_EQ (three.store.savePreset ("   ", IfTaken::keepOther), Outcome::blankName);
    EXPECT_EQ (three.store.savePreset ("e", IfTaken::keepOther), Outcome::done);
    EXPECT_EQ (three.store.savePreset ("b", IfTaken::replaceOther), Outcome::done);
    // A save that replaces moves the preset to the end, unlike a rename: "a b c d e" becomes "a c
    // d e b".
    EXPECT_EQ (three.namesOnDisk(), juce::StringArray ("a", "c", "d", "e", "b"));
    EXPECT_EQ (three.driveOnDisk ("b"), 70.0f);
}

namespace
{
using Outcome = UserPresetStore::Outcome;
using IfTaken = UserPresetStore::IfNameTaken;

// Instance B saved "Saved by B 1" and "Saved by B 2"; instance A had read the file before, as
// in a session where both were created before either saved. The file is the default one, where
// instances in other processes find it too.
struct TwoInstances
{
    TwoInstances()
    {
        for (const auto* name : { "Saved by B 1", "Saved by B 2" })
            if (! b.savePreset (name))
                throw std::runtime_error ("cannot save a preset");
    }

    juce::String text() const { return temp.file.loadFileAsString(); }
    juce::StringArray namesOnDisk() { return UserPresetStore (processorA.apvts, temp.file).getUserPresetNames(); }

    TempPresetFile temp;
    const testfiles::ScopedVariable config { "XDG_CONFIG_HOME", temp.temp.dir.getFullPathName().toRawUTF8() };
    VelmikTapeAudioProcessor processorA, processorB;
    UserPresetStore a { processorA.apvts, temp.file }, b { processorB.apvts, temp.file };
};

// Root reads any file whatever its permissions: for one scope this thread's file access is
// checked as the user nobody's (the file system uid is the thread's own).
struct FileAccessOfAnotherUser
{
    explicit FileAccessOfAnotherUser (bool wanted)
        : changed (wanted && geteuid() == 0)
    {
        if (changed)
            setfsuid (65534);
    }
    ~FileAccessOfAnotherUser()
    {
        if (changed)
            setfsuid (0);
    }
    const bool changed;
};

// Ways for a file to be there and yet not be read, made on the real file system.
struct Unreadable
{
    const char* what;
    std::function<void (TwoInstances&)> make, undo;
    bool asAnotherUser = false;
};

juce::File keptAside (TwoInstances& two)
{
    return two.temp.temp.dir.getChildFile ("kept.xml");
}

// Another process holds the preset file's lock: util-linux's flock takes the same lock.
std::unique_ptr<juce::ChildProcess> lockHolder;
} // namespace

// A read failure is no damage: the file and its presets stay as they are, nothing is written
// beside it, and the change is refused (the browser says why). It used to be taken for a
// damaged file, which the instance replaced with its own presets alone, without a backup.
TEST (UserPresets, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const Unreadable cases[] = {
        { "not readable for this user",
          [] (TwoInstances& two) { chmod (two.temp.file.getFullPathName().toRawUTF8(), 0); },
          [] (TwoInstances& two) { chmod (two.temp.file.getFullPathName().toRawUTF8(), 0644); }, true },
        { "a folder in its place",
          [] (TwoInstances& two)
          {
              two.temp.file.moveFileTo (keptAside (two));
              two.temp.file.getChildFile ("inside").create();
          },
          [] (TwoInstances& two)
          {
              two.temp.file.deleteRecursively();
              keptAside (two).moveFileTo (two.temp.file);
          } },
        { "a FIFO in its place",
          [] (TwoInstances& two)
          {
              two.temp.file.moveFileTo (keptAside (two));
              mkfifo (two.temp.file.getFullPathName().toRawUTF8(), 0600);
          },
          [] (TwoInstances& two)
          {
              two.temp.file.deleteFile();
              keptAside (two).moveFileTo (two.temp.file);
          } },
        { "locked by another process",
          [] (TwoInstances& two)
          {
              const auto ready = two.temp.temp.dir.getChildFile ("locked");
              lockHolder = std::make_unique<juce::ChildProcess>();
              lockHolder->start (juce::StringArray { "flock", "--no-fork", two.temp.file.getFullPathName() + ".lock",
                                                     "-c", "touch '" + ready.getFullPathName() + "'; exec sleep 60" });
              const auto until = juce::Time::getMillisecondCounter() + 30000;
              while (! ready.exists() && juce::Time::getMillisecondCounter() < until)
                  juce::Thread::sleep (10);
          },
          [] (TwoInstances&)
          {
              lockHolder->kill();
              lockHolder->waitForProcessToFinish (30000);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TwoInstances two;
        const auto before = two.text();
        const auto beside = filesBeside (two.temp); // B's backup of its first version
        c.make (two);
        {
            const FileAccessOfAnotherUser access (c.asAnotherUser);
            EXPECT_EQ (two.a.savePreset ("Saved by A", IfTaken::replaceOther), Outcome::unreadable);
            EXPECT_EQ (two.a.removePreset ("Saved by B 1"), Outcome::unreadable);
        }
        EXPECT_TRUE (two.a.getUserPresetNames().isEmpty()) << "nothing changed in the instance either";
        EXPECT_EQ (filesBeside (two.temp), beside) << "no backup, no temporary file";

        c.undo (two);
        EXPECT_EQ (two.text(), before) << "the file as it was";
        EXPECT_TRUE (two.a.savePreset ("Saved by A"));
        EXPECT_EQ (two.namesOnDisk(), juce::StringArray ("Saved by B 1", "Saved by B 2", "Saved by A"));
    }
}

// Every write keeps the version it replaces as ".bak", and the two before as ".bak2" and ".bak3",
// each byte for byte as it was.
TEST (UserPresets, EveryWriteKeepsTheThreeVersionsBeforeIt)
{
    TempPresetFile temp;
    VelmikTapeAudioProcessor p;
    UserPresetStore store (p.apvts, temp.file);
    juce::StringArray versions; // the file after each write
    const auto checkBackups = [&]
    {
        for (int generation = 1; generation <= UserPresetStore::backups + 1; ++generation)
        {
            const auto backup = UserPresetStore::backupFile (temp.file, generation);
            const auto version = versions.size() - 1 - generation;
            if (version >= 0 && generation <= UserPresetStore::backups)
                EXPECT_EQ (backup.loadFileAsString(), versions[version]) << backup.getFileName();
            else
                EXPECT_FALSE (backup.exists()) << backup.getFileName();
        }
    };

    for (int i = 1; i <= 5; ++i)
    {
        setPlain (p, "drive", (float)i * 10.0f);
        ASSERT_TRUE (store.savePreset ("v" + juce::String (i)));
        versions.add (temp.file.loadFileAsString());
        SCOPED_TRACE (i);
        checkBackups();
    }
    EXPECT_EQ (UserPresetStore::backupFile (temp.file, 1).getFileName(), "UserPresets.xml.bak");
    EXPECT_EQ (UserPresetStore::backupFile (temp.file, 3).getFileName(), "UserPresets.xml.bak3");

    // A rename and a delete are writes like any other.
    ASSERT_EQ (store.renamePreset ("v1", "first", IfTaken::keepOther), Outcome::done);
    versions.add (temp.file.loadFileAsString());
    ASSERT_TRUE (store.deletePreset ("v2"));
    versions.add (temp.file.loadFileAsString());
    checkBackups();
}

// What another instance saved, renamed or deleted shows in this one at its next look, from
// the file; nothing is read while the file is the one last read or written.
TEST (UserPresets, AnotherInstancesChangesShowAtTheNextLook)
{
    TwoInstances two;
    EXPECT_TRUE (two.a.getUserPresetNames().isEmpty()) << "read before B saved";
    EXPECT_TRUE (two.a.refresh());
    EXPECT_EQ (two.a.getUserPresetNames(), juce::StringArray ("Saved by B 1", "Saved by B 2"));
    EXPECT_FALSE (two.a.refresh()) << "nothing new";
    EXPECT_FALSE (two.b.refresh()) << "its own writes are nothing new";

    ASSERT_EQ (two.b.renamePreset ("Saved by B 1", "Renamed by B", IfTaken::keepOther), Outcome::done);
    ASSERT_TRUE (two.b.deletePreset ("Saved by B 2"));
    EXPECT_TRUE (two.a.refresh());
    EXPECT_EQ (two.a.getUserPresetNames(), juce::StringArray ("Renamed by B"));
    // And its settings: a preset saved again under its name loads as saved now.
    setPlain (two.processorB, "drive", 90.0f);
    ASSERT_TRUE (two.b.savePreset ("Renamed by B"));
    EXPECT_TRUE (two.a.refresh());
    ASSERT_TRUE (two.a.loadPreset ("Renamed by B", {}));
    EXPECT_EQ (plain (two.processorA, "drive"), 90.0f);

    // An instance in another process.
    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { VELMIK_PRESET_WRITER, "From another process" }));
    ASSERT_TRUE (writer.waitForProcessToFinish (60000));
    ASSERT_EQ (writer.getExitCode(), 0u) << writer.readAllProcessOutput();
    EXPECT_TRUE (two.a.refresh());
    EXPECT_EQ (two.a.getUserPresetNames(), juce::StringArray ("Renamed by B", "From another process"));

    // A damaged or unreadable file leaves the list as it was; a file deleted by hand empties it.
    ASSERT_TRUE (two.temp.file.replaceWithText ("<<< damaged"));
    EXPECT_FALSE (two.a.refresh());
    EXPECT_EQ (two.a.getUserPresetNames(), juce::StringArray ("Renamed by B", "From another process"));
    ASSERT_TRUE (two.temp.file.deleteFile() && two.temp.file.createDirectory());
    EXPECT_FALSE (two.a.refresh());
    EXPECT_EQ (two.a.getUserPresetNames().size(), 2);
    ASSERT_TRUE (two.temp.file.deleteRecursively());
    EXPECT_TRUE (two.a.refresh());
    EXPECT_TRUE (two.a.getUserPresetNames().isEmpty());
    EXPECT_FALSE (two.a.refresh());
}
