/*
 * Drives the plug-in's editor and checks what comes of it, from layout figures through presets and
 * A/B to undo steps and repaint requests. Two tests build the preset panel or the graph alone; the
 * others open an editor on a processor of their own, declared first so that it outlives the
 * editor. Input goes in as direct calls, simulated clicks or real X server events, and the outcome
 * is read from the parameters, the preset selection, the undo history or the component. Much of
 * the editor's work happens in later messages and ticks, so the tests pump the message loop until
 * a condition holds. The X tests share one pointer and one keyboard focus, so each puts them where
 * it needs them first.
 */
#include "EditorHarness.h"
#include "PresetFixtures.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "tools/EditorWindow.h"
#include "tools/TestSignal.h"
#include "tools/XProbes.h"
#include <gtest/gtest.h>
#include <iomanip>
#include <thread>

namespace
{
// findColour falls back on the parents' colours and the look-and-feel where the button has set
// none of its own, so the answer is the colour in force.
juce::Colour buttonColour (juce::Component& button)
{
    return button.findColour (juce::TextButton::buttonColourId);
}

// The two ends of the A/B buttons' fade. The tests compare them for equality, so they must match
// the editor's own colours to the bit.
const juce::Colour abLight { 0xFF9AA6B8 }, abDark { 0xFF161B26 };

// Compares the four figures within a thousandth, because the graph's views are fractions of its
// height: 16 % of 374 is 59.84, which a float holds only nearly. Each figure has its own check, so
// a failure tells which one moved.
void expectBounds (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-3f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-3f) << what;
}

// Chooses the first item of the pop-up menu that is showing, with the keyboard.
bool chooseFirstMenuItem()
{
    // Counted down because the desktop keeps the frontmost window last, so an open menu is met
    // before the editor's window.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
    {
        auto* window = juce::Desktop::getInstance().getComponent (i);
        // JUCE keeps the menu's window class to itself, so there is no type to cast to; its
        // run-time name is searched instead. Only that part of the name is compared, since
        // compilers decorate the rest differently.
        if (window != nullptr && window->isShowing() && juce::String (typeid (*window).name()).contains ("MenuWindow"))
        {
            // A menu opens with nothing highlighted: Down moves to the first item, and Return then
            // chooses what is highlighted.
            window->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            window->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        }
    }
    return false;
}
} // namespace

// The bounds are relative to each control's parent. The figures fit together at the edges: the
// graph ends at 12 + 1318 = 1330, 8 short of the meter, and both the meter (1338 + 110) and INIT
// (1386 + 62) end at 1448. Moving one control usually means moving its neighbours' rows here too.
TEST (MainEditor, TopBarGraphAndOverlayLayout)
{
    // Declared before the processor and the editor, so it is destroyed after both and still in
    // force while they close.
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);

    const std::pair<const char*, juce::Rectangle<int>> cases[] = {
        { "undoButton", { 436, 8, 62, 30 } },         { "redoButton", { 502, 8, 62, 30 } },
        { "otherPluginsButton", { 582, 8, 76, 30 } }, { "getProButton", { 670, 8, 80, 30 } },
        { "prevPresetButton", { 762, 8, 34, 30 } },   { "presetBox", { 802, 8, 360, 30 } },
        { "nextPresetButton", { 1168, 8, 34, 30 } },  { "presetsButton", { 1208, 8, 30, 30 } },
        { "abButtonA", { 1250, 8, 34, 30 } },         { "abButtonB", { 1284, 8, 34, 30 } },
        { "abCopyButton", { 1322, 8, 52, 30 } },      { "initButton", { 1386, 8, 62, 30 } },
        { "tapeGraph", { 12, 52, 1318, 376 } },       { "levelMeter", { 1338, 52, 110, 376 } },
    };
    for (const auto& [name, bounds] : cases)
    {
        auto* control = open.editor->findControl (name);
        // A missing control ends the test, since the next line uses the pointer; the checks after
        // it let the remaining rows run.
        ASSERT_NE (control, nullptr) << name;
        EXPECT_EQ (control->getBounds(), bounds) << name;
        EXPECT_TRUE (control->isVisible()) << name;
    }

    // The panel exists from the start but hidden, as a child of the editor itself, so it can cover
    // the whole editor whatever the canvas's scale.
    auto& panel = open.editor->getPresetPanel();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (panel.getParentComponent(), open.editor.get()) << "outside the scaled canvas";
    EXPECT_EQ (open.control<juce::ComboBox> ("presetBox").getText(), "Init");
    EXPECT_EQ (open.control<juce::TextButton> ("otherPluginsButton").getButtonText(), "VELMIK");
    EXPECT_EQ (open.control<juce::TextButton> ("getProButton").getButtonText(), "Get PRO");
}

TEST (MainEditor, PresetPanelGeometry)
{
    // The box is centred at 940 x 560 when there is room: (1460 - 940) / 2 = 260 and (620 - 560) /
    // 2 = 30. A small editor shrinks it instead and keeps 30 on every side: 730 - 60 = 670 and 310
    // - 60 = 250.
    EXPECT_EQ (PresetPanel::boxBounds (1460, 620), juce::Rectangle<int> (260, 30, 940, 560));
    EXPECT_EQ (PresetPanel::boxBounds (730, 310), juce::Rectangle<int> (30, 30, 670, 250));

    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    auto& store = processor.getUserPresets();
    // Six presets and the save card make seven cards, enough to begin a third row of three below.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (store.savePreset ("Mine " + juce::String (i)));

    PresetPanel panel (store);
    panel.setSize (1460, 620);
    panel.openPanel();
    EXPECT_EQ (panel.getCategories(),
               juce::StringArray ("Basic", "Track", "Master", "Parallel", "Colour", "My Presets"));
    EXPECT_EQ (panel.getCategoryButton (0)->getHeight(), 30) << "76 clamped to 30";
    EXPECT_EQ (panel.getCardAccent (0), juce::Colour (0xff9aa6b8));
    panel.getCategoryButton (1)->triggerClick(); // buttons click asynchronously
    // Waiting for the second category's accent makes sure the cards have been replaced before the
    // title is read; the click alone has changed nothing yet.
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getCardAccent (0) == juce::Colour (0xffe9608e); }));
    EXPECT_EQ (panel.getCardTitle (0), "Vocal Warmth");

    panel.setSize (963, 620); // a viewport 700 wide
    panel.getCategoryButton (5)->triggerClick();
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getNumCards() == 7; }));
    // The card positions below hold for this width only, so another width ends the test here
    // instead of failing on every card.
    ASSERT_EQ (panel.getViewport().getWidth(), 700);
    ASSERT_EQ (panel.getNumCards(), 7) << "six presets and the save card";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel.getCard (i)->getBounds(), juce::Rectangle<int> (i * 232, 0, 222, 86)) << i;
    // Card 6 is the first of the third row: 6 / 3 = 2 rows down, each 86 high with a gap of 10,
    // gives 2 * 96 = 192.
    EXPECT_EQ (panel.getCard (6)->getY(), 192);
    // Three rows of 96. Were the viewed component lower, the last row could not be scrolled fully
    // into view.
    EXPECT_GE (panel.getViewport().getViewedComponent()->getHeight(), 288);
    EXPECT_EQ (panel.getCardTitle (6), "+ Save Current");
}

// The graph's layout, texts and figures, without an editor or a window: the test calls tick()
// itself, so nothing here depends on a timer.
TEST (MainEditor, GraphViews)
{
    VelmikTapeAudioProcessor processor;
    TapeGraph graph (processor);

    graph.setSize (1318, 376);
    // Inside a border of 1 the graph is 374 high, and the transfer view is a square of that side
    // against the right edge: 943 + 374 = 1317. The other three share the column to its left, 8
    // away from it.
    expectBounds (graph.getViewBounds (TapeGraph::transferView), { 943, 1, 374, 374 }, "transferView");
    // The column is filled from the bottom: the speed view takes 16 % of 374 (59.84), the level
    // view 24 % (89.76), and the tone view what is left after two gaps of 6: 374 - 59.84 - 89.76 -
    // 12 = 212.4.
    expectBounds (graph.getViewBounds (TapeGraph::speedView), { 1, 315.16f, 934, 59.84f }, "speedView");
    expectBounds (graph.getViewBounds (TapeGraph::levelView), { 1, 219.4f, 934, 89.76f }, "levelView");
    expectBounds (graph.getViewBounds (TapeGraph::toneView), { 1, 1, 934, 212.4f }, "toneView");

    graph.setSize (500, 120); // under 140 high: the transfer view keeps 140
    expectBounds (graph.getViewBounds (TapeGraph::transferView), { 359, 1, 140, 118 }, "transferView");
    // In a low graph the speed and level views stop at 44 and 60, where 16 % and 24 % of 118 would
    // give about 19 and 28. The tone view pays for it: 118 - 44 - 60 - 12 = 2.
    expectBounds (graph.getViewBounds (TapeGraph::speedView), { 1, 75, 350, 44 }, "speedView");
    expectBounds (graph.getViewBounds (TapeGraph::levelView), { 1, 9, 350, 60 }, "levelView");
    expectBounds (graph.getViewBounds (TapeGraph::toneView), { 1, 1, 350, 2 }, "toneView");

    graph.setSize (100, 60);
    // Within the border 100 - 2 = 98 are left, less than the 140 the transfer view would otherwise
    // keep.
    EXPECT_EQ (graph.getViewBounds (TapeGraph::transferView).getWidth(), 98.0f) << "or the whole width";

    // The corner text depends on two parameters: at Drive 0 it reads flat, above that it gives the
    // speed, and a character of 2 adds its name.
    setPlain (processor, "drive", 0.0f);
    EXPECT_EQ (graph.toneCornerText(), "DRIVE 0  flat");
    setPlain (processor, "drive", 40.0f);
    EXPECT_EQ (graph.toneCornerText(), "15 ips");
    setPlain (processor, "character", 2.0f);
    EXPECT_EQ (graph.toneCornerText(), "15 ips  Transformer");

    // The processor's sample rate is stored by this call; prepareToPlay only receives it as an
    // argument. Both are made, in the order a host wrapper uses.
    processor.setRateAndBufferSizeDetails (32000.0, 256);
    processor.prepareToPlay (32000.0, 256);
    // The top of the tone view follows the sample rate: 0.45 * 32000 = 14400 Hz, nine tenths of
    // the highest frequency that rate can carry. The text gives whole kilohertz, so 14.4 reads
    // 14k.
    EXPECT_FLOAT_EQ (graph.toneTopFrequency(), 14400.0f);
    EXPECT_EQ (graph.toneTopFrequencyText(), "14k");

    // This tick takes in the changes made so far, so that only the character's move from 2 to 1
    // lies between it and the next one, and the highlight can be about nothing else.
    graph.tick();
    setPlain (processor, "character", 1.0f);
    graph.tick();
    EXPECT_EQ (graph.getHighlightPanel(), TapeGraph::transferView);
    EXPECT_EQ (graph.getSecondPanel(), TapeGraph::toneView);
    EXPECT_EQ (graph.getHighlightText(), "TYPE  Tube");

    // The parameter's plain value is the index into the table of figures, so the table's order
    // must follow the order of the choices.
    setPlain (processor, "oversample", 0.0f);
    EXPECT_EQ (graph.aliasingFigure(), TapeGraph::aliasingFigures[0]);
    setPlain (processor, "oversample", 1.0f);
    EXPECT_EQ (graph.aliasingFigure(), TapeGraph::aliasingFigures[1]);
    // The bar: 98 pixels for -5 dB, none for -90 dB (at least 2).
    EXPECT_NEAR (TapeGraph::aliasingBarWidth (-49.3f), 98.0f * 40.7f / 85.0f, 0.05f);
    // (90 - 7.5) / 85 * 98 = 95.12.
    EXPECT_NEAR (TapeGraph::aliasingBarWidth (-7.5f), 95.1f, 0.05f);
    // The same sum would give a negative width here, as -95 dB lies below the scale's end; the bar
    // stays at its least width of 2.
    EXPECT_EQ (TapeGraph::aliasingBarWidth (-95.0f), 2.0f);

    // An infinite input (a misbehaving plug-in before this one) reads as silence, not as a readout.
    juce::AudioBuffer<float> block (2, 256);
    // A new AudioBuffer holds whatever was in its memory, so it is cleared first and the one
    // infinite sample is the only thing the processor is given.
    block.clear();
    block.setSample (0, 7, std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    // Makes sure the infinity has reached the level the graph reads. With a finite level the empty
    // readout below would prove nothing about it.
    ASSERT_FALSE (std::isfinite (processor.getLevel (false, 0)));
    graph.tick();
    EXPECT_EQ (graph.levelReadoutText(), "");
}

// Undo by button state and by key. The values go from 25 to 60 by the knob and back to 25 by INIT,
// so each undo or redo can be told by the value of Drive alone.
TEST (MainEditor, KnobsUndoAndKeys)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    auto& undo = open.control<juce::TextButton> ("undoButton");
    auto& redo = open.control<juce::TextButton> ("redoButton");
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    auto& drive = open.control<LabeledKnob> ("driveKnob");
    {
        // As a drag changes it: one gesture.
        const juce::Slider::ScopedDragNotification drag (drive.slider);
        // Sent synchronously, so the parameter has its value once this returns. The drag ends with
        // the scope, and the checks come after it because the gesture is complete only then.
        drive.slider.setValue (60.0, juce::sendNotificationSync);
    }
    EXPECT_EQ (plain (processor, "drive"), 60.0f);
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return undo.isEnabled(); })) << "the tick after the change";

    open.control<juce::TextButton> ("initButton").triggerClick();
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "drive") == 25.0f; }));

    using Key = juce::KeyPress;
    // Without the command modifier the key is not taken: keyPressed returns false, which leaves it
    // for others to handle.
    EXPECT_FALSE (open.editor->keyPressed (Key ('z')));
    // Takes back INIT, so Drive returns from 25 to the dragged 60. commandModifier is Ctrl
    // everywhere but on macOS, where it is the Command key.
    EXPECT_TRUE (open.editor->keyPressed (Key ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (plain (processor, "drive"), 60.0f);
    EXPECT_TRUE (open.editor->keyPressed (
        Key ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (plain (processor, "drive"), 25.0f);
    // Undone once more so that Ctrl+Y has something to redo; it is the second key for what
    // Ctrl+Shift+Z does.
    open.editor->keyPressed (Key ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (open.editor->keyPressed (Key ('y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (plain (processor, "drive"), 25.0f);
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return undo.isEnabled(); }));
}

// Switching and copying between the A and B slots: the lit button is the live slot, the copy
// button's text names the direction from the live slot to the other, and each action leaves one
// undo step with its own name.
TEST (MainEditor, ABButtonsAndCopyFlash)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    auto& a = open.control<juce::TextButton> ("abButtonA");
    auto& b = open.control<juce::TextButton> ("abButtonB");
    auto& copy = open.control<juce::TextButton> ("abCopyButton");

    OpenEditor::click (a);
    EXPECT_EQ (processor.getABCompare().getActiveSlot(), 0);
    EXPECT_FALSE (processor.undoManager.canUndo()) << "A while A is live changes nothing";
    EXPECT_EQ (buttonColour (a), abLight);

    // Now the slot really changes, which the click on A above did not do: the switch can be
    // undone, the two buttons swap colours, and a copy would go from B to A.
    OpenEditor::click (b);
    EXPECT_EQ (processor.getABCompare().getActiveSlot(), 1);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "A/B");
    EXPECT_EQ (buttonColour (b), abLight);
    EXPECT_EQ (buttonColour (a), abDark);
    EXPECT_EQ (copy.getButtonText(), "B>A");

    // Back to A, so that the copy goes into B and it is B's button, the one not lit, that flashes.
    OpenEditor::click (a);
    OpenEditor::click (copy);
    EXPECT_EQ (copy.getButtonText(), "A>B");
    // The flash starts at once, four fifths of the way from dark to light; it is read before the
    // loop is pumped again, so no tick has faded it yet.
    EXPECT_EQ (buttonColour (b), abDark.interpolatedWith (abLight, 0.8f));
    // 264 ms are only part of the fade. The check after it waits for the dark colour exactly, so a
    // fade that stopped a shade short would fail.
    OpenEditor::pump (66 * 4);
    EXPECT_NE (buttonColour (b), abDark) << "still fading";
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return buttonColour (b) == abDark; })) << "gone after nine ticks";
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "A>B");
}

// The box's ids are the programs plus one, because 0 means nothing selected in a ComboBox: the 14
// factory presets have ids 1 to 14 for programs 0 to 13.
TEST (MainEditor, PresetSelector)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    auto& box = open.editor->getPresetBox();
    EXPECT_EQ (box.getNumItems(), 14);
    // The selector applies a choice, and follows the processor, asynchronously.
    const auto shows = [&] (int id, int program)
    {
        // Both sides must agree at the same moment. Waiting for one alone could catch the box
        // changed and the processor not yet, or the reverse.
        return OpenEditor::pumpUntil (
            [&] { return box.getSelectedId() == id && processor.getCurrentProgram() == program; });
    };

    open.editor->stepPreset (-1);
    EXPECT_TRUE (shows (14, 13)) << "from the first back to the last";
    open.editor->stepPreset (+1);
    EXPECT_TRUE (shows (1, 0));

    // An empty selection clears the box to id 0, while the processor still answers program 0,
    // since a host must be given a valid index.
    setPresetSelection ({}, processor.apvts.state, nullptr);
    EXPECT_TRUE (shows (0, 0));
    EXPECT_EQ (box.getText(), "");
    open.editor->stepPreset (-1);
    EXPECT_TRUE (shows (14, 13)) << "nothing selected, back to the last";

    // Picking the selected entry again re-applies it.
    processor.setCurrentProgram (3);
    // Waits for the box to follow, so that the entry picked again below is indeed the selected
    // one.
    EXPECT_TRUE (shows (4, 3));
    setPlain (processor, "drive", 80.0f);
    // A ComboBox reports no change when the id stays the same, so picking the selected entry needs
    // this callback of its own. It brings Drive from 80 back to the preset's 55.
    box.onReselect();
    EXPECT_EQ (plain (processor, "drive"), 55.0f);
}

// A user preset's whole life in the browser: saved under a typed name, listed and selected in the
// box, deleted by its card's cross; then a factory preset is loaded from its card.
TEST (MainEditor, PresetBrowserSavesShowsAndDeletes)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    auto& panel = open.editor->getPresetPanel();

    open.control<juce::Button> ("presetsButton").triggerClick();
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.isVisible(); }));
    EXPECT_EQ (panel.getBounds(), open.editor->getLocalBounds());
    EXPECT_TRUE (open.savePicture ("editor-preset-browser.png"));

    // My Presets is the last category. With nothing stored it holds the save card alone, which is
    // why one card is waited for.
    panel.getCategoryButton (panel.getCategories().size() - 1)->triggerClick();
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getNumCards() == 1; }));
    OpenEditor::click (*panel.getCard (0)); // "+ Save Current"
    ASSERT_TRUE (panel.isNameEntryActive());
    // The spaces around the name are there to be dropped: the card and the box must both show it
    // without them.
    panel.getNameEditor().setText ("  Night Drive ");
    EXPECT_TRUE (open.savePicture ("editor-name-entry.png"));
    panel.getSaveButton().triggerClick();
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getCardTitle (0) == "Night Drive"; }));

    EXPECT_TRUE (panel.isVisible()) << "the browser stays open on My Presets";
    EXPECT_EQ (panel.getCardTitle (0), "Night Drive");
    auto& box = open.editor->getPresetBox();
    // ComboBox leaves separators out of its count, so 14 factory presets and this one make 15, and
    // index 14 is the user's first preset.
    EXPECT_EQ (box.getNumItems(), 15) << "after the separator";
    EXPECT_EQ (box.getItemId (14), PresetComboBox::firstUserPresetId);
    EXPECT_EQ (box.getSelectedId(), PresetComboBox::firstUserPresetId);
    EXPECT_EQ (box.getText(), "Night Drive");

    // The card's cross deletes the preset from the file; the card stays in its place, deleted.
    auto& card = *panel.getCard (0);
    // Ten pixels in from the card's top right corner, where the cross is. The same click elsewhere
    // on the card would not delete it.
    OpenEditor::click (card, { card.getWidth() - 10, 10 });
    EXPECT_TRUE (panel.isCardDeleted (0));
    // The deleted card and the save card: the count has not shrunk, so the cards after a deleted
    // one do not move under the pointer.
    EXPECT_EQ (panel.getNumCards(), 2);
    // A second store on the same file sees what was written, not what the panel's own store keeps
    // in memory.
    EXPECT_TRUE (UserPresetStore (processor.apvts, UserPresetStore::defaultFile()).getUserPresetNames().isEmpty());
    EXPECT_EQ (box.getSelectedId(), 0) << "the deleted preset is no longer the selection";

    // A click on a factory card loads it and closes the browser.
    panel.getCategoryButton (0)->triggerClick();
    // The wait is for the title, not the number of cards, so the card clicked next is known to be
    // the factory one.
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getCardTitle (3) == "Saturate"; }));
    OpenEditor::click (*panel.getCard (3));
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (box.getText(), "Saturate");
}

// A save that cannot reach the disk must be reported. The folder is made unwritable for the length
// of the save and released before the outcome is judged.
TEST (MainEditor, AFailedSaveShowsTheWarning)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    auto& panel = open.editor->getPresetPanel();
    const auto folder = UserPresetStore::defaultFile().getParentDirectory();
    // The folder must exist before it can be locked; on fresh settings nothing has been saved into
    // it yet.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The immutable flag stops even root, for whom read-only permissions count for nothing.
    const auto lock = juce::String ("chattr +i \"") + folder.getFullPathName() + "\"";
    // The read-only permission is tried only when chattr has failed, as it does without the
    // privilege or on a file system without the flag. If neither works the test is skipped,
    // because the save would succeed.
    if (std::system (lock.toRawUTF8()) != 0 && ! folder.setReadOnly (true))
        GTEST_SKIP() << "cannot make a folder unwritable here";

    panel.openPanel();
    panel.getCategoryButton (panel.getCategories().size() - 1)->triggerClick();
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return panel.getCardTitle (0) == "+ Save Current"; }));
    OpenEditor::click (*panel.getCard (0));
    panel.getNameEditor().setText ("Lost");
    panel.getSaveButton().triggerClick();
    // Kept in a variable and judged after the folder is writable again.
    const auto warned = OpenEditor::pumpUntil (OpenEditor::isMenuShowing); // the warning box is modal

    // Both kinds of lock are lifted, whichever of them took hold; lifting the other one changes
    // nothing.
    std::system ((juce::String ("chattr -i \"") + folder.getFullPathName() + "\"").toRawUTF8());
    folder.setReadOnly (false);
    EXPECT_TRUE (warned) << "the warning box";
    // The box closes through the message loop, so the loop is pumped until it is gone and the
    // editor is not destroyed beneath it.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    OpenEditor::pumpUntil ([] { return ! OpenEditor::isMenuShowing(); });
}

TEST (MainEditor, RightClickMenuTogglesTheUpdateCheck)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);

    auto& graph = open.editor->getTapeGraph();
    const auto centre = juce::Point<float> (100.0f, 100.0f);
    const auto now = juce::Time::getCurrentTime();
    // Built by hand and given straight to the editor, so the real pointer stays out of it. The
    // graph is both the event's component and its originator, so the position counts from the
    // graph's corner. The right button is what makes it a pop-up click.
    const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                       juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &graph,
                                       &graph, now, centre, now, 1, false);
    open.editor->mouseDown (rightClick);
    ASSERT_TRUE (OpenEditor::pumpUntil (OpenEditor::isMenuShowing));
    // Choosing by position relies on the update check being the menu's first item; the property
    // checked next would show if another had taken its place.
    ASSERT_TRUE (chooseFirstMenuItem());
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return (bool)processor.apvts.state.getProperty ("updateCheckOff"); }));
}

// The tooltip window, which polls the mouse while it exists, exists only while the mouse
// is over the editor; hovering over a button still brings up its tooltip.
TEST (MainEditor, TooltipAppearsOverAButton)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    const auto tooltipWindow = [&]() -> juce::TooltipWindow*
    {
        // Looks through the canvas's direct children only, where the editor puts the window. It is
        // searched for afresh on every call, since a pointer kept from before may belong to a
        // window that is gone.
        for (auto* child : open.editor->getCanvas().getChildren())
            if (auto* tooltip = dynamic_cast<juce::TooltipWindow*> (child))
                return tooltip;
        return nullptr;
    };
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    // A point ten pixels in from the screen's far corner.
    const auto away = screen.getBottomRight() - juce::Point<int> (10, 10);
    // On a screen too small to leave that corner free, the pointer would never be off the editor
    // and the checks below would mean nothing.
    ASSERT_FALSE (open.window.getScreenBounds().contains (away));

    velmik::host::movePointer (away);
    // An absence cannot be waited for, so this gives the editor time to notice the pointer has
    // gone before looking.
    OpenEditor::pump (300);
    EXPECT_EQ (tooltipWindow(), nullptr);

    auto& button = open.control<juce::Component> ("getProButton");
    velmik::host::movePointer (button.getScreenBounds().getCentre());
    EXPECT_TRUE (OpenEditor::pumpUntil (
        [&]
        {
            auto* tooltip = tooltipWindow();
            // The window may exist before its tip is up, so it must also be visible and have a
            // text for this button. The longer limit leaves room for the tooltip's own delay.
            return tooltip != nullptr && tooltip->isVisible() && tooltip->getTipFor (button).isNotEmpty();
        },
        3000));

    velmik::host::movePointer (away);
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return tooltipWindow() == nullptr; }));
    velmik::host::movePointer (screen.getCentre()); // where the X server starts it, for the tests after this one
}

// Saves pictures to look at; it checks that they could be written and that the update dialog came
// up, not what they show.
TEST (MainEditor, PicturesForPeople)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    processor.setCurrentProgram (8);
    {
        // The braces close this editor before the next one opens on the same processor.
        OpenEditor open (processor);
        EXPECT_TRUE (open.savePicture ("editor-default-size.png"));
        open.editor->setSize (730, 310);
        EXPECT_TRUE (open.savePicture ("editor-smallest.png"));
    }
    {
        const testfiles::FreshSettings defaultWindow; // the resize above was remembered
        // Stands in for the update check's answer and must be set before the editor opens. With
        // the running version as the answer there would be no notice, and the wait for the dialog
        // would fail.
        const testfiles::ScopedVariable test ("VELMIK_UPDATE_TEST", "1.2.0");
        OpenEditor open (processor);
        ASSERT_TRUE (open.waitForUpdateDialog());
        EXPECT_TRUE (open.savePicture ("editor-update-dialog.png"));
    }
}

// Once it has settled, the editor asks for no repaint at all while nothing changes, and with
// audio only for what moves: the meters, and in the graph the level band with its readout
// and the transfer curve's input marker. Counted where the requests leave the editor, so
// that nothing the X server does can disturb the count.
TEST (MainEditor, AsksForRepaintsOnlyForWhatMoves)
{
    // The running version as the update check's answer: no notice, and no network.
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    VelmikTapeAudioProcessor processor;

    // The point at the origin means the size the editor opens with; the others are set by hand,
    // the smallest and the largest tried here.
    for (const auto size : { juce::Point<int> (730, 310), juce::Point<int>(), juce::Point<int> (1460, 620) })
    {
        const testfiles::FreshSettings settings; // each opening at the default size
        OpenEditor open (processor);
        if (! size.isOrigin())
            open.editor->setSize (size.x, size.y);
        // Recording starts after the resize. Each take() hands over the requests gathered so far
        // and begins a new count.
        auto& requests = open.recordRepaints();
        const auto name = juce::String (open.editor->getWidth()) + "x" + juce::String (open.editor->getHeight());

        // Opening and resizing repaint; settled means a second without a request, which a
        // busy machine may take long to reach.
        for (auto waited = 0; waited < 30000; waited += 1000)
        {
            OpenEditor::pump (1000);
            if (requests.take().empty())
                break;
        }
        // Two seconds counted afresh after the settling, so a repaint that recurs once a second
        // cannot slip between two looks.
        OpenEditor::pump (2000);
        const auto idle = requests.take();
        EXPECT_TRUE (idle.empty()) << "idle at " << name << ": " << idle.size() << " requests, the first "
                                   << (idle.empty() ? juce::String() : idle.front().toString());

        auto& graph = open.editor->getTapeGraph();
        auto* meter = open.editor->findControl ("levelMeter");
        ASSERT_NE (meter, nullptr);
        // Turns a component's area into the window's coordinates, in which the requests are
        // recorded. It is rounded outwards to whole pixels and given 2 more, because scaling
        // seldom lands on pixel edges.
        const auto inWindow = [&open] (juce::Component& component, juce::Rectangle<float> area)
        { return open.window.getLocalArea (&component, area).getSmallestIntegerContainer().expanded (2); };
        // The views are widened by 3 and 5 in the graph's own units, before scaling, for what is
        // drawn slightly over their edges.
        const juce::Rectangle<int> moving[] = {
            inWindow (*meter, meter->getLocalBounds().toFloat()),
            inWindow (graph, graph.getViewBounds (TapeGraph::levelView).expanded (3.0f)),
            inWindow (graph, graph.getViewBounds (TapeGraph::transferView).expanded (5.0f)),
        };

        // Plays for as long as it lives, and being declared after the editor it stops before the
        // editor closes.
        const velmik::host::AudioRunner audio (processor, velmik::makeDemoSignal (48000.0, 2.0), 48000.0, 512);
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return ! requests.areas.empty(); }, 10000)) << name;
        // The first requests belong to the start of the audio and are thrown away, so the second
        // measured next is steady playing.
        requests.take();
        OpenEditor::pump (1000);
        const auto withAudio = requests.take();
        juce::int64 pixels = 0;
        for (const auto& area : withAudio)
        {
            // Widened before the multiplication, as the sum over a second of requests may outgrow
            // an int.
            pixels += (juce::int64)area.getWidth() * area.getHeight();
            // An area must lie wholly within one of the three. One request that spans two of them
            // fails, since it would also repaint what lies between.
            EXPECT_TRUE (std::any_of (std::begin (moving), std::end (moving),
                                      [&] (const auto& allowed) { return allowed.contains (area); }))
                << "audio at " << name << ": " << area.toString() << " lies outside what moves";
        }
        // Without a least number, an editor that had stopped drawing would pass both the check
        // above and the one below.
        EXPECT_GT (withAudio.size(), 5u) << "audio at " << name << " (the meters move)";
        // A fifth of the window at 30 ticks a second: at 730 x 310 that is 0.2 * 226300 * 30 =
        // 1357800 pixels for the second measured.
        EXPECT_LE ((double)pixels, 0.2 * open.editor->getWidth() * open.editor->getHeight() * 30.0)
            << "audio at " << name << " (a fifth of the window per tick)";
    }
}

// The knobs through the X server's keyboard and mouse, as a user moves them: a key moves a
// knob by its step (percent for Drive and Mix, decibels for IN and OUT), Shift by a fine step,
// Page Up and Page Down by a coarse one; a drag with Shift or Ctrl held moves it a tenth as far.
TEST (MainEditor, KeyAndDragStepsOfTheKnobs)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    const velmik::host::Screen screen;
    const auto centreOf = [&] (const char* name)
    { return open.control<LabeledKnob> (name).slider.getScreenBounds().getCentre(); };

    struct Step
    {
        // The key is an X keysym name: Prior is Page Up and Next is Page Down.
        const char *knob, *parameter, *key;
        std::initializer_list<const char*> held;
        float change;
    };
    // The rows run in this order on one processor, and each is measured from the value the last
    // one left: Drive goes 25, 26, 27, 26, 25, 25.1, 35.1, 25.1. A new row must leave room in the
    // range, or the step is cut short at its end.
    const Step steps[] = {
        { "driveKnob", "drive", "Up", {}, 1.0f },
        { "driveKnob", "drive", "Right", {}, 1.0f },
        { "driveKnob", "drive", "Down", {}, -1.0f },
        { "driveKnob", "drive", "Left", {}, -1.0f },
        { "driveKnob", "drive", "Up", { "Shift_L" }, 0.1f },
        { "driveKnob", "drive", "Prior", {}, 10.0f },
        { "driveKnob", "drive", "Next", {}, -10.0f },
        { "mixKnob", "mix", "Down", {}, -1.0f },
        { "mixKnob", "mix", "Down", { "Shift_L" }, -0.1f },
        { "mixKnob", "mix", "Next", {}, -10.0f },
        { "inputKnob", "in_gain", "Up", {}, 0.5f },
        { "inputKnob", "in_gain", "Up", { "Shift_L" }, 0.1f },
        { "inputKnob", "in_gain", "Prior", {}, 3.0f },
        { "inputKnob", "in_gain", "Left", {}, -0.5f },
        { "outputKnob", "out_gain", "Down", {}, -0.5f },
        { "outputKnob", "out_gain", "Next", {}, -3.0f },
    };
    std::cout << "knob       key             step\n";
    for (const auto& step : steps)
    {
        auto& slider = open.control<LabeledKnob> (step.knob).slider;
        // Rows for the same knob share its focus, so it is clicked once only; quick clicks in a
        // row would count as a double-click.
        if (! slider.hasKeyboardFocus (false))
        {
            screen.click (centreOf (step.knob));
            ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return slider.hasKeyboardFocus (false); })) << step.knob;
        }
        const auto before = plain (processor, step.parameter);
        screen.pressKey (step.key, step.held);
        // If the key does nothing, the wait runs out, moved is false and the change printed is 0,
        // so the table stays complete and the test goes on.
        const auto moved = OpenEditor::pumpUntil ([&] { return plain (processor, step.parameter) != before; });
        const auto change = plain (processor, step.parameter) - before;
        std::cout << std::left << std::setw (11) << step.knob << std::setw (16)
                  << (juce::String (step.held.size() > 0 ? "Shift+" : "") + step.key) << change << "\n";
        EXPECT_TRUE (moved) << step.knob << " " << step.key;
        EXPECT_NEAR (change, step.change, 1.0e-3f) << step.knob << " " << step.key;
    }

    // Drags of 100 screen pixels upwards, from Drive at 25 %.
    const auto dragBy = [&] (std::initializer_list<const char*> held)
    {
        // The host's scale is 0 to 1, so 0.25 is the 25 % that the drag is measured from. Each
        // drag starts from the same value, which makes the three comparable.
        processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.25f);
        // Lets the slider follow the parameter first, since a drag counts from the slider's own
        // value.
        OpenEditor::pump (50);
        const auto from = centreOf ("driveKnob");
        screen.drag (from, from - juce::Point<int> (0, 100), held);
        OpenEditor::pumpUntil ([&] { return plain (processor, "drive") != 25.0f; });
        OpenEditor::pump (200); // the rest of the drag's events
        return plain (processor, "drive") - 25.0f;
    };
    const auto normal = dragBy ({}), withShift = dragBy ({ "Shift_L" }), withCtrl = dragBy ({ "Control_L" });
    std::cout << "Drive dragged 100 px: " << normal << " %, with Shift " << withShift << " %, with Ctrl " << withCtrl
              << " %\n";
    EXPECT_GT (normal, 20.0f);
    // Measured against the normal drag, so the check holds whatever that one covers. If it moved
    // Drive by 40, a share of a tenth would be 4, and 1.2 either way would pass.
    EXPECT_NEAR (withShift, normal * KnobSlider::fineDragShare, normal * 0.03f);
    EXPECT_NEAR (withCtrl, normal * KnobSlider::fineDragShare, normal * 0.03f);
}

// Tab visits every control that takes keys, in reading order, with the ring around the one it
// is on; Shift-Tab goes back; a click puts the ring away.
TEST (MainEditor, TabVisitsTheControlsInReadingOrderWithAFocusRing)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    const velmik::host::Screen screen;
    // A click on the graph gives the window the keyboard without landing on any control in the
    // list, so the first Tab goes to the first of them.
    screen.click (open.control<juce::Component> ("tapeGraph").getScreenBounds().getCentre());
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return open.editor->hasKeyboardFocus (true); }));

    // UNDO and REDO have nothing to do yet: they are passed over while disabled.
    const char* const order[] = { "otherPluginsButton", "getProButton",   "prevPresetButton",  "presetBox",
                                  "nextPresetButton",   "presetsButton",  "abButtonA",         "abButtonB",
                                  "abCopyButton",       "initButton",     "inputKnob",         "bypassButton",
                                  "driveKnob",          "typeBox",        "qualityBox",        "mixKnob",
                                  "outputKnob",         "autoGainButton", "otherPluginsButton" };
    const auto& ring = open.editor->getFocusRing();
    // The list has 18 controls and then the first one again, which shows that Tab goes round
    // instead of stopping at the end.
    for (const auto* name : order)
    {
        screen.pressKey ("Tab");
        auto& control = open.control<juce::Component> (name);
        // Asks for the children as well, since a control made of parts, such as a knob with its
        // slider, gives the focus to one of them.
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return control.hasKeyboardFocus (true); })) << name;
        EXPECT_TRUE (ring.isVisible()) << name;
        // Both bounds can be compared only because the ring and the controls have the same parent.
        EXPECT_TRUE (ring.getBounds().contains (control.getBounds())) << name;
        if (juce::String (name) == "driveKnob")
            open.savePicture ("editor-focus-ring.png");
    }
    // The focus is back on the first control, so one step backwards must wrap round to the last.
    screen.pressKey ("Tab", { "Shift_L" });
    EXPECT_TRUE (OpenEditor::pumpUntil (
        [&] { return open.control<juce::Component> ("autoGainButton").hasKeyboardFocus (true); }));

    screen.click (open.control<juce::Component> ("tapeGraph").getScreenBounds().getCentre());
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return ! ring.isVisible(); }));
}

// Each change a user makes in the editor is one undo step, whatever made it: a drag, a typed
// value, a turn of the wheel (up to a pause), a key press, a switch's click; a preset load is one
// step too, and the host's automation and saves are none. Each key press is one change for the
// host as well (a gesture).
TEST (MainEditor, EachChangeIsOneUndoStep)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    const velmik::host::Screen screen;
    const auto knobCentre = [&] (const char* name)
    { return open.control<LabeledKnob> (name).slider.getScreenBounds().getCentre(); };
    const auto steps = [&] { return processor.undoManager.getUndoDescriptions(); };
    const auto showSteps = [&] (const char* when)
    {
        auto names = steps();
        for (auto& name : names)
            name = "\"" + name + "\"";
        std::cout << "undo steps " << when << ", latest first: " << names.joinIntoString (", ") << "\n";
    };

    auto& presets = open.control<juce::ComboBox> ("presetBox");
    // Id 4 is program 3. The load becomes the oldest step in the history, the one the fifth undo
    // further down takes back.
    presets.setSelectedId (4, juce::sendNotification); // "Saturate", as the selector chooses it
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "drive") == 55.0f; }));

    // Drive turned three times: three drags, apart so that no two clicks make a double-click.
    for (int turn = 0; turn < 3; ++turn)
    {
        const auto before = plain (processor, "drive");
        screen.drag (knobCentre ("driveKnob"), knobCentre ("driveKnob") - juce::Point<int> (0, 20));
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "drive") != before; })) << turn;
        // The pause also keeps the three drags apart as steps of their own, which the four undos
        // below count on.
        OpenEditor::pump (juce::MouseEvent::getDoubleClickTimeout() + 100);
    }
    // Not known beforehand, as it depends on what each drag covered; kept to show that undoing the
    // typed value leaves Drive alone.
    const auto turned = plain (processor, "drive");

    // Input +6 dB, typed into its value box.
    auto& input = open.control<LabeledKnob> ("inputKnob").slider;
    juce::Label* valueBox = nullptr;
    // The slider's value box is a Label of JUCE's own making with no accessor here, so it is found
    // by its type among the children.
    for (auto* child : input.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);
    screen.click (valueBox->getScreenBounds().getCentre());
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return valueBox->isBeingEdited(); }));
    screen.type ("6");
    screen.pressKey ("Return");
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "in_gain") == 6.0f; }));
    showSteps ("after Saturate, three turns of Drive and Input +6 dB");

    open.control<juce::TextButton> ("undoButton").triggerClick();
    OpenEditor::pumpUntil ([&] { return plain (processor, "in_gain") != 6.0f; });
    std::cout << "after one UNDO: Drive " << plain (processor, "drive") << " %, Input " << plain (processor, "in_gain")
              << " dB, program " << getPresetSelection (processor.apvts.state).program << "\n";
    EXPECT_EQ (plain (processor, "in_gain"), 0.0f) << "UNDO takes back the typed value";
    EXPECT_EQ (plain (processor, "drive"), turned) << "and only that";
    EXPECT_EQ (getPresetSelection (processor.apvts.state).program, 3);
    // Puts the typed value back, so the history again holds all five steps when they are counted
    // below.
    processor.redo();
    EXPECT_EQ (plain (processor, "in_gain"), 6.0f);

    // The host automates and saves meanwhile: neither is a step.
    const auto before = steps();
    // On a thread of its own, as hosts may automate and save from other threads than the message
    // thread. It is joined before the history is read.
    std::thread host (
        [&]
        {
            setPlain (processor, "out_gain", -3.0f);
            stateOf (processor);
        });
    host.join();
    OpenEditor::pump (300); // the parameter state flushes what moved into its tree
    // Saved once more after the flush, from this thread: the moved value is in the tree by now and
    // could be taken for an edit of the user's.
    stateOf (processor);
    EXPECT_EQ (steps(), before) << "host automation and the host's saves are no steps";

    // The typed value first, then the three turns of Drive, which leaves the preset as it was
    // loaded.
    for (int step = 0; step < 4; ++step)
        processor.undo();
    EXPECT_EQ (plain (processor, "drive"), 55.0f) << "three turns, three steps";
    EXPECT_EQ (plain (processor, "in_gain"), 0.0f);
    EXPECT_EQ (plain (processor, "out_gain"), -3.0f) << "the host's change is the host's";
    processor.undo();
    EXPECT_EQ (plain (processor, "drive"), 25.0f) << "then the preset load, one step";
    EXPECT_EQ (getPresetSelection (processor.apvts.state).program, 0);
    // Leaves an empty history, so the next canUndo() can only come from the wheel and the last
    // list holds just the three changes made from here on.
    processor.undoManager.clearUndoHistory();

    // Two notches of the wheel on Mix, one turn; one key press on Output; a click on Auto Gain.
    struct HostGestures : juce::AudioProcessorListener
    {
        // The listener's interface demands these two; only the gestures are counted here.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
        int begun = 0, ended = 0;
    } gestures;
    processor.addListener (&gestures);
    screen.click (knobCentre ("mixKnob"), 5); // downwards
    screen.click (knobCentre ("mixKnob"), 5);
    // Only a lower bound on the turn: two notches must move Mix by more than 1 %, however far a
    // notch goes.
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "mix") < 99.0f; }));
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return processor.undoManager.canUndo(); }, 3000))
        << "the turn ends after a pause";

    auto& output = open.control<LabeledKnob> ("outputKnob").slider;
    screen.click (knobCentre ("outputKnob"));
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return output.hasKeyboardFocus (false); }));
    // Read after the click that gives the knob its focus, because a press on a slider may be a
    // gesture as well.
    const auto gesturesBefore = gestures.begun;
    screen.pressKey ("Up");
    // From the host's -3, which no undo has taken back, one step of 0.5 up gives -2.5.
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "out_gain") == -2.5f; }));
    EXPECT_EQ (gestures.begun, gesturesBefore + 1) << "a key press is a gesture for the host";
    // A gesture left open would keep the host believing that the control is still held.
    EXPECT_EQ (gestures.ended, gestures.begun);

    open.control<juce::TextButton> ("autoGainButton").triggerClick();
    EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return plain (processor, "auto_gain") == 0.0f; }));
    // The listener is declared after the processor and destroyed before it, so it must be taken
    // off or the processor would be left with a dangling pointer.
    processor.removeListener (&gestures);
    showSteps ("after a turn of the wheel, a key press and a click");
    // Compared as a whole, so an extra step fails as much as a missing one: two notches made one
    // step, and the click that focused Output made none.
    EXPECT_EQ (steps(), juce::StringArray ("Auto Gain", "Output", "Mix"));
}
