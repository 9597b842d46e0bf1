#include "EditorHarness.h"
#include "PresetFixtures.h"
#include "TestFiles.h"
#include "tools/XProbes.h"
#include <gtest/gtest.h>

// The preset browser as a user meets it: the editor in a real window, driven with the X
// server's mouse and keyboard, and the user preset file on disk.

namespace
{
// The names in the user preset file, in order, as one text (which a failure prints).
juce::String namesOnDisk()
{
    const auto presets = UserPresetStore::readPresetFile (UserPresetStore::defaultFile());
    return presets.has_value() ? UserPresetStore::presetNames (*presets).joinIntoString (" ") : juce::String();
}

float driveOnDisk (const juce::String& name)
{
    const auto presets = UserPresetStore::readPresetFile (UserPresetStore::defaultFile());
    if (! presets.has_value())
        return -1.0f;
    const auto stored = UserPresetStore::findStoredParameters (*presets, name);
    return (float)stored.getChildWithProperty ("id", "drive").getProperty ("value", -1.0f);
}

// An editor in a window whose processor has three user presets, "one", "two" and "three"
// with Drive at 10, 20 and 30 %, and the X server's mouse and keyboard to drive it.
struct BrowserOnScreen
{
    explicit BrowserOnScreen (const juce::String& loadedPreset = {})
    {
        for (const auto& [name, drive] :
             { std::pair { "one", 10.0f }, std::pair { "two", 20.0f }, std::pair { "three", 30.0f } })
        {
            setPlain (processor, "drive", drive);
            if (! processor.getUserPresets().savePreset (name))
                throw std::runtime_error ("cannot save a preset");
        }
        if (loadedPreset.isNotEmpty())
            processor.loadUserPreset (loadedPreset);
        open.emplace (processor);
    }

    PresetPanel& panel() { return open->editor->getPresetPanel(); }
    PresetComboBox& selector() { return open->editor->getPresetBox(); }

    void click (juce::Component& target, juce::Point<int> at) const { screen.click (target.localPointToGlobal (at)); }
    void click (juce::Component& target) const { click (target, target.getLocalBounds().getCentre()); }

    // Opens the browser with its button and shows My Presets.
    bool openMyPresets()
    {
        click (open->control<juce::Component> ("presetsButton"));
        if (! OpenEditor::pumpUntil ([this] { return panel().isVisible(); }))
            return false;
        const auto myPresets = panel().getCategories().size() - 1;
        click (*panel().getCategoryButton (myPresets));
        return OpenEditor::pumpUntil (
            [this, myPresets]
            {
                return panel().getSelectedCategory() == myPresets
                       && panel().getNumCards() == processor.getUserPresets().getUserPresetNames().size() + 1;
            });
    }

    int cardOf (const juce::String& title)
    {
        for (int i = 0; i < panel().getNumCards(); ++i)
            if (panel().getCardTitle (i) == title)
                return i;
        throw std::runtime_error ("no card " + title.toStdString());
    }

    // Types lower-case letters into the focused component and waits until the name entry shows `shown`.
    bool type (const juce::String& letters, const juce::String& shown)
    {
        for (const auto letter : letters)
            screen.pressKey (juce::String::charToString (letter).toRawUTF8());
        return OpenEditor::pumpUntil ([&] { return panel().getNameEditor().getText() == shown; });
    }

    // Waits until the editor has handled the input sent so far and what that input posted, with
    // the browser open: the pointer is moved onto a category button and off it (the X server's
    // events come in order), then a message is posted behind anything the input posted.
    bool inputHandled()
    {
        auto& marker = *panel().getCategoryButton (0);
        const auto off = marker.getScreenBounds().getCentre() - juce::Point<int> (0, marker.getHeight() * 2);
        screen.movePointer (marker.getScreenBounds().getCentre());
        if (! OpenEditor::pumpUntil ([&] { return marker.isOver(); }, 10000))
            return false;
        screen.movePointer (off);
        if (! OpenEditor::pumpUntil ([&] { return ! marker.isOver(); }, 10000))
            return false;
        auto posted = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([posted] { *posted = true; });
        return OpenEditor::pumpUntil ([posted] { return *posted; }, 10000);
    }

    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    std::optional<OpenEditor> open;
    velmik::host::Screen screen;
};
} // namespace

// The × deletes at once; the card that followed used to slide under the pointer, so the
// second click of a double-click deleted that one too, and the selector kept showing the
// deleted preset's name.
TEST (PresetBrowser, ADoubleClickOnACrossDeletesOnePresetAndUndoBringsItBack)
{
    BrowserOnScreen on ("two");
    const auto original = UserPresetStore::defaultFile().loadFileAsString();
    ASSERT_TRUE (on.openMyPresets());
    ASSERT_EQ (on.panel().getCardTitle (1), "two");
    EXPECT_EQ (on.selector().getText(), "two");

    // The second click comes once the first has deleted, as a hand's does when the browser is quick.
    auto& card = *on.panel().getCard (1);
    const auto cross = card.localPointToGlobal (
        juce::Point<int> (card.getWidth() - PresetPanel::deleteZone / 2, PresetPanel::deleteZone / 2));
    on.screen.click (cross);
    EXPECT_TRUE (OpenEditor::pumpUntil ([] { return namesOnDisk() == "one three"; }));
    on.screen.click (cross);
    ASSERT_TRUE (on.inputHandled());

    EXPECT_EQ (namesOnDisk(), "one three") << "exactly one preset deleted";
    EXPECT_FALSE (OpenEditor::isMenuShowing()) << "no warning";
    EXPECT_EQ (on.selector().getText(), "") << "the selector shows no preset (\"—\")";
    EXPECT_EQ (on.selector().getSelectedId(), 0);
    EXPECT_EQ (getPresetSelection (on.processor.apvts.state).program, PresetSelection::none);
    EXPECT_TRUE (on.open->savePicture ("editor-preset-deleted.png"));

    // A double-click on the undo button brings the preset back once, and loads nothing.
    auto* undo = on.panel().getCard (1)->findChildWithID ("undoButton");
    ASSERT_TRUE (undo != nullptr && undo->isShowing()) << "an undo button on the deleted preset's card";
    const auto undoCentre = undo->getScreenBounds().getCentre();
    on.screen.click (undoCentre);
    EXPECT_TRUE (OpenEditor::pumpUntil ([] { return namesOnDisk() == "one two three"; }));
    on.screen.click (undoCentre);
    ASSERT_TRUE (on.inputHandled()) << "the browser stays open: the second click chose nothing";

    EXPECT_EQ (UserPresetStore::defaultFile().loadFileAsString(), original) << "the file as before the deletion";
    EXPECT_TRUE (on.panel().isVisible()) << "the second click chose nothing";
    EXPECT_EQ (on.selector().getText(), "two") << "the deleted preset was the selection, and is again";
    EXPECT_EQ (plain (on.processor, "drive"), 20.0f);
}

// Another instance of the plug-in saved a preset under the deleted one's name meanwhile: the
// undo asks before it replaces that one.
TEST (PresetBrowser, AnUndoOntoANameSavedMeanwhileAsks)
{
    BrowserOnScreen on;
    ASSERT_TRUE (on.openMyPresets());
    auto& card = *on.panel().getCard (1);
    on.click (card, PresetPanel::deleteArea (card.getWidth()).getCentre());
    ASSERT_TRUE (OpenEditor::pumpUntil ([] { return namesOnDisk() == "one three"; }));

    VelmikTapeAudioProcessor other;
    UserPresetStore otherStore (other.apvts, UserPresetStore::defaultFile());
    setPlain (other, "drive", 90.0f);
    ASSERT_TRUE (otherStore.savePreset ("two"));

    auto& undo = *card.findChildWithID ("undoButton");
    for (const auto replace : { false, true })
    {
        on.click (undo);
        ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return on.panel().isQuestionShown(); }));
        EXPECT_EQ (on.panel().getNameEditor().getText(), "two");
        on.click (replace ? on.panel().getReplaceButton() : on.panel().getKeepButton());
        ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return ! on.panel().isQuestionShown(); }));
        EXPECT_EQ (on.panel().isCardDeleted (1), ! replace);
        EXPECT_EQ (namesOnDisk(), replace ? "one two three" : "one three two");
        EXPECT_EQ (driveOnDisk ("two"), replace ? 20.0f : 90.0f);
    }
}

// Saving or renaming onto a name that is taken asks first, inside the browser; renaming keeps
// the preset's place and settings, and the selection follows.
TEST (PresetBrowser, ATakenNameIsAskedAboutAndARenameKeepsPlaceAndSettings)
{
    struct Case
    {
        const char* what;
        const char* loaded;  // loaded before the browser opens; Drive is then set to 50 %
        const char* renamed; // the preset renamed with its card's pencil, or nullptr: "+ Save Current"
        const char* typed;
        const char* answers; // to the question, in turn: "Replace", "Cancel" (the buttons), "Escape", "Return" (keys)
        const char* retyped; // typed after the last answer, or nullptr
        const char* file;    // the presets in the file afterwards, in order, with their Drive
        const char* shown;   // by the selector afterwards ("" for "—")
    };
    const Case cases[] = {
        { "saved under a new name", "one", nullptr, "four", "", nullptr, "one 10, two 20, three 30, four 50", "four" },
        { "saved under a taken name, replacing it", "one", nullptr, "two", "Replace", nullptr,
          "one 10, three 30, two 50", "two" },
        { "saved under a taken name, cancelled and named anew", "one", nullptr, "two", "Cancel", "four",
          "one 10, two 20, three 30, four 50", "four" },
        { "saved under a taken name, kept with Esc", "one", nullptr, "two", "Escape", nullptr,
          "one 10, two 20, three 30", "one" },
        { "saved under a taken name, Return pressed again at the question", "one", nullptr, "two", "Return Cancel",
          nullptr, "one 10, two 20, three 30", "one" },
        { "the loaded preset renamed", "one", "one", "uno", "", nullptr, "uno 10, two 20, three 30", "uno" },
        { "another preset renamed", "one", "two", "deux", "", nullptr, "one 10, deux 20, three 30", "one" },
        { "renamed onto the loaded preset's name, replacing it", "three", "one", "three", "Replace", nullptr,
          "three 10, two 20", "" },
        { "renamed onto a taken name, cancelled", "one", "one", "three", "Cancel", nullptr, "one 10, two 20, three 30",
          "one" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrowserOnScreen on (c.loaded);
        setPlain (on.processor, "drive", 50.0f);
        const auto before = UserPresetStore::defaultFile().loadFileAsString();
        auto& panel = on.panel();
        ASSERT_TRUE (on.openMyPresets());

        if (c.renamed == nullptr)
        {
            on.click (*panel.getCard (panel.getNumCards() - 1));
        }
        else
        {
            auto& card = *panel.getCard (on.cardOf (c.renamed));
            on.click (card, PresetPanel::renameArea (card.getWidth()).getCentre());
        }
        ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isNameEntryActive(); }));
        EXPECT_EQ (panel.getNameEditor().getText(), c.renamed == nullptr ? "" : c.renamed);
        ASSERT_TRUE (on.type (c.typed, c.typed)) << "typing replaces the old name";
        on.screen.pressKey ("Return");

        const auto answers = juce::StringArray::fromTokens (c.answers, false);
        for (const auto& answer : answers)
        {
            ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isQuestionShown(); })) << "asked";
            if (c.renamed != nullptr)
                on.open->savePicture ("editor-preset-question.png");
            EXPECT_EQ (UserPresetStore::defaultFile().loadFileAsString(), before) << "nothing changed yet";
            if (answer == "Escape" || answer == "Return")
                on.screen.pressKey (answer.toRawUTF8());
            else
                on.click (answer == "Replace" ? panel.getReplaceButton() : panel.getKeepButton());
            if (answer == "Cancel" || answer == "Escape")
            {
                ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isNameEntryActive(); })) << "back to the name";
                EXPECT_EQ (panel.getNameEditor().getText(), c.typed);
            }
        }
        if (c.retyped != nullptr)
        {
            ASSERT_TRUE (on.type (c.retyped, c.retyped));
            on.screen.pressKey ("Return");
        }
        if (answers.isEmpty() || c.retyped != nullptr || answers[answers.size() - 1] == "Replace")
        {
            EXPECT_TRUE (
                OpenEditor::pumpUntil ([&] { return ! panel.isNameEntryActive() && ! panel.isQuestionShown(); }));
        }

        juce::StringArray names;
        for (const auto& preset : juce::StringArray::fromTokens (c.file, ",", ""))
        {
            const auto name = preset.trim().upToFirstOccurrenceOf (" ", false, false);
            names.add (name);
            EXPECT_EQ (driveOnDisk (name), preset.getTrailingIntValue()) << name;
        }
        EXPECT_EQ (namesOnDisk(), names.joinIntoString (" "));
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return on.selector().getText() == c.shown; }))
            << "the selector shows \"" << on.selector().getText() << "\"";

        // Esc steps back out of the name entry, then out of the browser.
        for (int step = 0; step < 2 && panel.isVisible(); ++step)
        {
            const auto naming = panel.isNameEntryActive();
            on.screen.pressKey ("Escape");
            EXPECT_TRUE (
                OpenEditor::pumpUntil ([&] { return naming ? ! panel.isNameEntryActive() : ! panel.isVisible(); }));
        }
        EXPECT_FALSE (panel.isVisible());
    }
}

// The card of the preset the settings come from is marked, and the browser opens where it is.
TEST (PresetBrowser, MarksTheLoadedPreset)
{
    BrowserOnScreen on;
    auto& panel = on.panel();
    struct Case
    {
        const char* what;
        PresetSelection loaded;
        const char* category; // shown when the browser opens
        const char* marked;   // the one card marked, or nullptr
    };
    const Case cases[] = {
        { "a factory program", { 3, {} }, "Basic", "Saturate" },
        { "a factory program of another category", { 6, {} }, "Track", "Drum Bus Punch" },
        { "a user preset", { PresetSelection::userPreset, "two" }, "My Presets", "two" },
        { "none", {}, "My Presets", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.loaded.program >= 0)
            on.processor.setCurrentProgram (c.loaded.program);
        else
            setPresetSelection (c.loaded, on.processor.apvts.state, nullptr);
        // The editor follows the selection on its timer.
        ASSERT_TRUE (
            OpenEditor::pumpUntil ([&] { return on.selector().getText() == (c.marked != nullptr ? c.marked : ""); }));

        on.click (on.open->control<juce::Component> ("presetsButton"));
        ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isVisible(); }));
        EXPECT_EQ (panel.getCategories()[panel.getSelectedCategory()], c.category);
        juce::StringArray marked;
        for (int i = 0; i < panel.getNumCards(); ++i)
            if (panel.isCardMarked (i))
                marked.add (panel.getCardTitle (i));
        EXPECT_EQ (marked.joinIntoString (", "), c.marked != nullptr ? c.marked : "");

        on.screen.pressKey ("Escape");
        ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return ! panel.isVisible(); })) << "Esc closes the browser";
    }

    // The mark follows a change made while the browser is open (here by the host).
    on.processor.setCurrentProgram (3);
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return on.selector().getText() == "Saturate"; }));
    on.click (on.open->control<juce::Component> ("presetsButton"));
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isVisible() && panel.isCardMarked (3); }));
    on.processor.setCurrentProgram (4);
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isCardMarked (4) && ! panel.isCardMarked (3); }));
}

namespace
{
juce::StringArray selectorEntries (PresetComboBox& selector)
{
    juce::StringArray entries;
    for (int i = 0; i < selector.getNumItems(); ++i)
        entries.add (selector.getItemText (i));
    return entries;
}

juce::String cardTitles (PresetPanel& panel)
{
    juce::StringArray titles;
    for (int i = 0; i < panel.getNumCards(); ++i)
        titles.add (panel.getCardTitle (i));
    return titles.joinIntoString (", ");
}
} // namespace

// Presets saved, renamed and deleted by other instances (one in this process, one in a process
// of its own) show in this editor, opened before they were, when it next looks: its selector's
// menu, its arrows, its browser. Nothing needs a restart.
TEST (PresetBrowser, OtherInstancesChangesShowWhenTheEditorNextLooks)
{
    BrowserOnScreen on;
    VelmikTapeAudioProcessor other;
    UserPresetStore otherStore (other.apvts, UserPresetStore::defaultFile());
    setPlain (other, "drive", 70.0f);
    ASSERT_TRUE (otherStore.savePreset ("From B"));

    on.click (on.selector());
    ASSERT_TRUE (OpenEditor::pumpUntil (OpenEditor::isMenuShowing)) << "the selector's menu";
    EXPECT_TRUE (selectorEntries (on.selector()).contains ("From B"));
    on.screen.pressKey ("Escape");
    ASSERT_TRUE (OpenEditor::pumpUntil ([] { return ! OpenEditor::isMenuShowing(); }));

    ASSERT_EQ (otherStore.renamePreset ("From B", "Renamed by B", UserPresetStore::IfNameTaken::keepOther),
               UserPresetStore::Outcome::done);
    on.click (on.open->control<juce::Component> ("nextPresetButton"));
    EXPECT_TRUE (OpenEditor::pumpUntil (
        [&]
        {
            const auto entries = selectorEntries (on.selector());
            return entries.contains ("Renamed by B") && ! entries.contains ("From B");
        }))
        << selectorEntries (on.selector()).joinIntoString (", ");

    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { VELMIK_PRESET_WRITER, "From another process" }));
    ASSERT_TRUE (writer.waitForProcessToFinish (60000));
    ASSERT_EQ (writer.getExitCode(), 0u) << writer.readAllProcessOutput();
    ASSERT_TRUE (otherStore.deletePreset ("one"));
    ASSERT_TRUE (on.openMyPresets());
    EXPECT_EQ (cardTitles (on.panel()), "two, three, Renamed by B, From another process, + Save Current");
    EXPECT_EQ (selectorEntries (on.selector()).size(), 14 + 4) << "the selector follows the browser";

    // With the browser open, another look at My Presets takes up what changed since.
    ASSERT_TRUE (otherStore.deletePreset ("two"));
    on.click (*on.panel().getCategoryButton (on.panel().getCategories().size() - 1));
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return cardTitles (on.panel()).startsWith ("three"); }))
        << cardTitles (on.panel());

    // What loads is the preset as saved elsewhere.
    on.click (*on.panel().getCard (on.cardOf ("Renamed by B")));
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return on.selector().getText() == "Renamed by B"; }));
    EXPECT_EQ (plain (on.processor, "drive"), 70.0f);
}

// The preset file is there but cannot be read (here a folder stands in its place): the save is
// refused with a message that says so, the name stays in the entry, and the file's place is
// left as it was. Once the file is back, the same name saves.
TEST (PresetBrowser, ASaveIntoAFileThatCannotBeReadIsRefusedWithAMessage)
{
    BrowserOnScreen on;
    const auto file = UserPresetStore::defaultFile();
    const auto kept = file.getSiblingFile ("kept");
    ASSERT_TRUE (file.moveFileTo (kept) && file.getChildFile ("inside").create());
    const auto filesInFolder = [&]
    { return file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(); };
    const auto before = filesInFolder();
    auto& panel = on.panel();
    ASSERT_TRUE (on.openMyPresets());
    on.click (*panel.getCard (panel.getNumCards() - 1));
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isNameEntryActive(); }));
    ASSERT_TRUE (on.type ("four", "four"));
    on.screen.pressKey ("Return");

    ASSERT_TRUE (OpenEditor::pumpUntil (OpenEditor::isMenuShowing, 10000)) << "the warning box";
    const auto* box =
        dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->getDescription().startsWith ("Could not save presets. The preset file could not be read"))
        << box->getDescription();
    juce::Button* ok = nullptr; // the box's one button, clicked as the user would
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            ok = button;
    ASSERT_NE (ok, nullptr);
    on.click (*ok);
    ASSERT_TRUE (OpenEditor::pumpUntil ([] { return ! OpenEditor::isMenuShowing(); }));
    EXPECT_TRUE (panel.isNameEntryActive());
    EXPECT_EQ (panel.getNameEditor().getText(), "four");
    EXPECT_TRUE (file.getChildFile ("inside").existsAsFile()) << "left as it was";
    EXPECT_EQ (filesInFolder(), before) << "nothing written beside it";

    ASSERT_TRUE (file.deleteRecursively() && kept.moveFileTo (file));
    on.click (panel.getSaveButton());
    EXPECT_TRUE (OpenEditor::pumpUntil ([] { return namesOnDisk() == "one two three four"; })) << namesOnDisk();
    EXPECT_FALSE (OpenEditor::isMenuShowing());
}
