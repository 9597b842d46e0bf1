/*
 * Checks the editor's window and its parts against exact numbers: start sizes and the saved scale,
 * knob and meter geometry, readout timing, control positions, the update dialog and the
 * right-click menu. The meter and readout tests call tick() or update() by hand, so their results
 * depend on the number of calls and not on the clock. Tests that open a window use OpenEditor,
 * which runs the message loop, and create a FreshSettings first so that a saved window scale does
 * not leak between tests. Two of them open several editors in turn on one processor, so what the
 * processor keeps in its state reaches the next editor.
 */
#include "EditorHarness.h"
#include "PresetFixtures.h"
#include "TestFiles.h"
#include "editor/KnobLookAndFeel.h"
#include "editor/LevelMeter.h"
#include "editor/PluginEditor.h"
#include <gtest/gtest.h>

namespace
{
// A meter source whose levels the test sets directly. A LevelMeter reads it again on each tick, so
// a change made between two ticks shows up at the next one.
struct FixedLevels : MeterSource
{
    // Linear gains, not decibels, in the order input 0, input 1, output 0, output 1. The meter's
    // levelDb and peakDb use the same indices.
    float levels[4] {};
    float getLevel (bool output, int channel, Reader = Reader::meter) const override
    {
        // Channels outside 0 to 1 are clamped, so the index stays inside the array: output with
        // channel 5 gives 2 + 1 = 3.
        return levels[(output ? 2 : 0) + juce::jlimit (0, 1, channel)];
    }
    void setAll (float value) { std::fill (std::begin (levels), std::end (levels), value); }
};

const juce::Rectangle<int> area1920 { 0, 0, 1920, 1040 };
} // namespace

// Sizes are the 1460 x 620 design times a scale, so 0.85 gives 1241 x 527. A saved scale is cut to
// 96 % of the area's width or 90 % of its height: 1920 * 0.96 = 1843, and 800 * 0.9 = 720. Without
// a file, the 1000-wide area gives the 0.5 size, 730 x 310, and not the 960 that the width limit
// would allow. An empty area sets no limit.
TEST (EditorFrame, StartSizes)
{
    struct Case
    {
        const char* what;
        double scale;
        bool fromFile;
        juce::Rectangle<int> userArea;
        juce::Point<int> size;
    };
    const Case cases[] = {
        { "no file on 1920 x 1040", 0.85, false, area1920, { 1241, 527 } },
        { "no file on a 1000-wide area", 0.85, false, { 0, 0, 1000, 1040 }, { 730, 310 } },
        { "saved 0.5", 0.5, true, area1920, { 730, 310 } },
        { "saved 1.3, limited by the screen width", 1.3, true, area1920, { 1843, 783 } },
        { "saved 1.3, limited by the screen height", 1.3, true, { 0, 0, 2560, 800 }, { 1695, 720 } },
        { "saved 1.3 on a large screen", 1.3, true, { 0, 0, 3840, 2100 }, { 1898, 806 } },
        { "no screen", 0.85, false, {}, { 1241, 527 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VelmikScaledEditor::startSize (c.scale, c.fromFile, c.userArea), c.size) << c.what;
}

// Both ends of the range, 0.5 and 1.3, are accepted, and values just outside are refused, not
// clamped. The tag name does not matter, only the scale attribute. NaN needs its own case because
// comparisons with it are false, so a check written as "below or above" would let it through.
TEST (EditorFrame, SavedScaleIsReadOnlyWhenUsable)
{
    const testfiles::TempDir folder;
    const auto file = folder.file ("Window.xml");
    struct Case
    {
        const char* text;
        std::optional<double> scale;
    };
    const Case cases[] = {
        { "<VelmikWindow scale=\"0.5\"/>", 0.5 },
        { "<VelmikWindow scale=\"1.3\"/>", 1.3 },
        { "<VelmikWindow scale=\"0.49\"/>", {} },
        { "<VelmikWindow scale=\"1.31\"/>", {} },
        { "<Other scale=\"0.9\"/>", 0.9 },
        { "<VelmikWindow/>", {} },
        { "not xml at all", {} },
        { "<VelmikWindow scale=\"nan\"/>", {} },
    };
    for (const auto& c : cases)
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (VelmikScaledEditor::readSavedScale (file), c.scale) << c.text;
    }
    // With the file gone the result must be the same empty optional as for unusable text.
    file.deleteFile();
    EXPECT_EQ (VelmikScaledEditor::readSavedScale (file), std::nullopt);
}

TEST (EditorFrame, KnobLayouts)
{
    VelmikKnobLookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    VelmikTapeAudioProcessor processor;

    LabeledKnob drive (processor.apvts, "drive", "DRIVE", juce::Colours::orange,
                       VelmikTapeAudioProcessorEditor::percentSteps);
    parent.addAndMakeVisible (drive);
    // The label takes 13 pixels at the top and the slider the rest: 114 - 13 = 101.
    drive.setBounds (0, 0, 184, 114);
    EXPECT_EQ (drive.label.getBounds(), juce::Rectangle<int> (0, 0, 184, 13));
    EXPECT_EQ (drive.slider.getBounds(), juce::Rectangle<int> (0, 13, 184, 101));
    EXPECT_EQ (drive.slider.getTextFromValue (drive.slider.getValue()), "25 %");

    // This constructor takes no parameter: the knob has a fixed text and a fixed value, is
    // disabled and lets mouse clicks pass through.
    LabeledKnob bias ("BIAS", juce::Colours::green, "Off", 1.0);
    parent.addAndMakeVisible (bias);
    // In a taller space label and slider form a block of 13 + 115 = 128, centred with (140 - 128)
    // / 2 = 6 pixels above and below.
    bias.setBounds (0, 0, 100, 140);
    EXPECT_EQ (bias.label.getBounds(), juce::Rectangle<int> (0, 6, 70, 13));
    EXPECT_EQ (bias.slider.getBounds(), juce::Rectangle<int> (0, 19, 100, 115));
    EXPECT_EQ (bias.slider.getValue(), 1.0);
    EXPECT_EQ (bias.slider.getTextFromValue (0.3), "Off");
    EXPECT_FALSE (bias.slider.isEnabled());
    // Both start as true so that the checks below pass only if the call really cleared them.
    bool self = true, children = true;
    bias.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    LabeledKnob small (processor.apvts, "mix", "MIX", juce::Colours::pink,
                       VelmikTapeAudioProcessorEditor::percentSteps);
    parent.addAndMakeVisible (small);
    small.setBounds (0, 0, 60, 30);
    EXPECT_EQ (small.label.getBounds(), juce::Rectangle<int> (0, 0, 60, 13));
    EXPECT_EQ (small.slider.getBounds(), juce::Rectangle<int> (0, 13, 60, 17));

    // An unknown id leaves the knob working but bound to nothing.
    LabeledKnob loose (processor.apvts, "tape_speed", "SPEED", juce::Colours::green,
                       VelmikTapeAudioProcessorEditor::percentSteps);
    // Moves the knob as far as it goes, so that a binding to some other parameter would show.
    // DRIVE must keep its default, 0.25 in the normalised range, which is the 25 % read above.
    loose.slider.setValue (loose.slider.getMaximum());
    EXPECT_EQ (processor.apvts.getParameter ("drive")->getValue(), 0.25f);

    // JUCE expects no component to refer to a look-and-feel when that is destroyed, so the parent
    // lets go of it here.
    parent.removeAllChildren();
    parent.setLookAndFeel (nullptr);
}

// A level rises at once and falls smoothly, while its peak is held for 30 ticks and then sinks.
// The ticks below build on one another, so adding or removing one shifts all later expectations.
TEST (LevelMeter, Ballistics)
{
    FixedLevels levels;
    LevelMeter meter (levels);

    meter.tick();
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (meter.levelDb[k], -100.0f);
        EXPECT_EQ (meter.peakDb[k], -100.0f);
    }
    EXPECT_EQ (LevelMeter::readoutText (meter.inReadout), "-inf");

    levels.setAll (1.0f);
    meter.tick();
    // The meter has already taken the full-scale level, so silence starts the fall only at the
    // next tick.
    levels.setAll (0.0f);
    EXPECT_EQ (meter.levelDb[0], 0.0f);
    EXPECT_EQ (LevelMeter::readoutText (meter.inReadout), "0.0");

    float expectedLevel = 0.0f;
    for (int tick = 1; tick <= 30; ++tick)
    {
        meter.tick();
        // Each tick keeps 80 % of the old level and moves 20 % towards the -100 dB floor: 0, -20,
        // -36, -48.8 and so on.
        expectedLevel = 0.8f * expectedLevel + 0.2f * -100.0f;
        EXPECT_NEAR (meter.levelDb[1], expectedLevel, 1.0e-3f) << tick;
        EXPECT_EQ (meter.peakDb[1], 0.0f) << "held, tick " << tick;
        EXPECT_EQ (LevelMeter::readoutText (meter.outReadout), "0.0") << tick;
    }
    // This is tick 31 after the full-scale one, the first past the hold.
    meter.tick();
    EXPECT_NEAR (meter.peakDb[1], -0.39f, 1.0e-4f) << "the first falling tick";
    const auto afterFirst = meter.peakDb[1];
    meter.tick();
    EXPECT_LT (afterFirst - meter.peakDb[1], 0.39f) << "and more slowly further down";

    // A gain of 2 is about 6.02 dB, just above the scale's +6 dB end. The readout still shows the
    // value while the bar's position stops at the top edge.
    levels.setAll (2.0f);
    meter.tick();
    EXPECT_NEAR (meter.levelDb[2], 6.02f, 0.01f);
    EXPECT_EQ (LevelMeter::readoutText (meter.outReadout), "6.0");
    const auto layout = LevelMeter::layoutFor (110.0f, 376.0f);
    EXPECT_EQ (layout.dbToY (meter.levelDb[2]), layout.meter.getY()) << "above +6 dB: at the very top";

    // The limit itself counts as silence in the readout, even though the level is a real -48 dB.
    FixedLevels quiet;
    quiet.setAll (juce::Decibels::decibelsToGain (-48.0f));
    LevelMeter low (quiet);
    low.tick();
    EXPECT_EQ (LevelMeter::readoutText (low.inReadout), "-inf") << "exactly -48 dB";

    // If infinity got into the smoothing, 0.8 times infinity would stay infinite and the meter
    // would never come back. One normal reading must be enough to recover.
    FixedLevels broken;
    broken.setAll (std::numeric_limits<float>::infinity());
    LevelMeter recovering (broken);
    recovering.tick();
    broken.setAll (0.5f);
    recovering.tick();
    EXPECT_TRUE (std::isfinite (recovering.levelDb[0]));
}

// The size is that of levelMeter in the design space. A 6-pixel margin leaves 98 of the 110 pixels
// in width, and the meter lies between the 16-pixel header and the 18-pixel footer.
TEST (LevelMeter, GeometryOfTheEditorsMeter)
{
    const auto l = LevelMeter::layoutFor (110.0f, 376.0f);
    EXPECT_EQ (l.header, juce::Rectangle<float> (6, 6, 98, 16));
    EXPECT_EQ (l.meter.getY(), 22.0f);
    EXPECT_EQ (l.meter.getBottom(), 352.0f);
    EXPECT_EQ (l.scale.getX(), 6.0f);
    EXPECT_EQ (l.scale.getRight(), 30.0f);
    // Bars of a pair are 2 pixels apart and the pairs 4: 32 + 15.5 + 2 = 49.5, then 49.5 + 15.5 +
    // 4 = 69.
    const float barX[] = { 32.0f, 49.5f, 69.0f, 86.5f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ (l.bars[k].getX(), barX[k]) << k;
        EXPECT_FLOAT_EQ (l.bars[k].getWidth(), 15.5f) << k;
    }
    EXPECT_EQ (l.footer, juce::Rectangle<float> (6, 352, 98, 18));
}

TEST (ReadoutHold, Sequences)
{
    ReadoutHold hold;
    hold.mode = ReadoutHold::Mode::holdMaximum;
    hold.update (1.0f);
    EXPECT_EQ (hold.shown, 1.0f);
    // A higher value shows immediately, without waiting for a window to end.
    hold.update (5.0f);
    EXPECT_EQ (hold.shown, 5.0f);
    int updates = 0;
    // The cap of 100 ends the loop if the value never drops, and 100 is not a multiple of 8, so
    // the checks below then fail. The smallest count that passes is 32.
    while (hold.shown == 5.0f && updates < 100)
    {
        hold.update (3.0f);
        ++updates;
    }
    EXPECT_GE (updates, 30);
    EXPECT_EQ (updates % 8, 0) << "changes only when a window of 8 ends";
    EXPECT_EQ (hold.shown, 3.0f);

    ReadoutHold average;
    average.mode = ReadoutHold::Mode::averageOf8;
    average.update (4.0f);
    for (int i = 0; i < 20; ++i)
    {
        average.update (4.0f);
        EXPECT_EQ (average.shown, 4.0f);
    }

    ReadoutHold steps;
    steps.mode = ReadoutHold::Mode::averageOf8;
    // The first value is shown at once and stays out of the first average. If it counted, the
    // result would be (0 + 7 * 8) / 8 = 7 one update early, and not 8 at the ninth update.
    steps.update (0.0f);
    for (int i = 1; i <= 8; ++i)
    {
        steps.update (8.0f);
        EXPECT_EQ (steps.shown, i < 8 ? 0.0f : 8.0f) << "update " << i + 1;
    }
    // Clearing forgets the values but keeps the mode, so the object can be reused without setting
    // it up again.
    steps.clear();
    EXPECT_FALSE (steps.initialised);
    EXPECT_EQ (steps.mode, ReadoutHold::Mode::averageOf8);
}

// Bounds are in the canvas's own 1460 x 620 coordinates, whatever the window's size. Sections are
// 22 pixels apart: the input heading ends at 16 + 184 = 200 and the drive heading starts at 222.
// Moving one control usually means checking its heading and neighbours too.
TEST (EditorFrame, ControlsSitInTheDesignSpace)
{
    VelmikTapeAudioProcessor processor;
    VelmikTapeAudioProcessorEditor editor (processor);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "inputHeading", { 16, 446, 184, 22 } },     { "inputKnob", { 16, 468, 184, 114 } },
        { "bypassButton", { 22, 584, 172, 22 } },     { "driveHeading", { 222, 446, 314, 22 } },
        { "driveKnob", { 222, 468, 150, 140 } },      { "typeCaption", { 380, 468, 156, 14 } },
        { "typeBox", { 380, 482, 156, 24 } },         { "qualityCaption", { 380, 516, 156, 14 } },
        { "qualityBox", { 380, 530, 156, 24 } },      { "tapeHeading", { 558, 446, 314, 22 } },
        { "speedCaption", { 558, 468, 106, 14 } },    { "speedBox", { 558, 482, 106, 24 } },
        { "biasKnob", { 672, 468, 100, 140 } },       { "wowKnob", { 772, 468, 100, 140 } },
        { "bandHeading", { 894, 446, 234, 22 } },     { "hpfKnob", { 894, 468, 117, 140 } },
        { "lpfKnob", { 1011, 468, 117, 140 } },       { "outputHeading", { 1150, 446, 294, 22 } },
        { "mixKnob", { 1150, 468, 100, 114 } },       { "outputKnob", { 1250, 468, 100, 114 } },
        { "channelCaption", { 1358, 468, 86, 14 } },  { "channelBox", { 1358, 482, 86, 24 } },
        { "autoGainButton", { 1156, 584, 282, 22 } }, { "levelMeter", { 1338, 52, 110, 376 } },
    };
    for (const auto& c : cases)
    {
        auto* control = editor.findControl (c.name);
        ASSERT_NE (control, nullptr) << c.name;
        EXPECT_EQ (control->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (control->getParentComponent(), &editor.getCanvas()) << c.name;
    }

    auto* speed = dynamic_cast<juce::ComboBox*> (editor.findControl ("speedBox"));
    auto* channel = dynamic_cast<juce::ComboBox*> (editor.findControl ("channelBox"));
    EXPECT_FALSE (speed->isEnabled());
    EXPECT_EQ (speed->getText(), "15 ips");
    EXPECT_FALSE (channel->isEnabled());
    EXPECT_EQ (channel->getText(), "Stereo");

    // Value boxes draw on the panel without an outline.
    auto& drive = dynamic_cast<LabeledKnob&> (*editor.findControl ("driveKnob"));
    // The slider creates its value box itself, as a child label, so it has to be searched for by
    // type.
    for (auto* child : drive.slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0);
        }
}

namespace
{
// Called from within the test, so the path is worked out after FreshSettings is in place.
juce::File windowSettings()
{
    return VelmikScaledEditor::windowSettingsFile ("VELMIK TAPE Free");
}
} // namespace

// Each block closes its editor before the file is checked or the next editor opens.
TEST (EditorFrame, WindowScaleIsSavedOnlyAfterAResize)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;

    {
        OpenEditor open (processor);
    }
    EXPECT_FALSE (windowSettings().exists()) << "no resize, no file";

    {
        OpenEditor open (processor);
        // 1022 x 434 is exactly 0.7 of the design size, so the scale saved is 0.7 and the next
        // editor opens 1022 wide again.
        open.editor->setSize (1022, 434);
        OpenEditor::pump (100);
    }
    ASSERT_TRUE (windowSettings().existsAsFile());
    const auto xml = juce::parseXML (windowSettings());
    EXPECT_EQ (xml->getTagName(), "VelmikWindow");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("scale"), 1022.0 / 1460.0);

    {
        OpenEditor open (processor);
        EXPECT_EQ (open.editor->getWidth(), 1022) << "the saved scale is used";
    }

    windowSettings().replaceWithText ("<VelmikWindow scale=");
    {
        OpenEditor open (processor);
        EXPECT_EQ (open.editor->getWidth(), 1241) << "a damaged file falls back to 0.85";
    }
}

// The order matters: "later" lasts only as long as its editor, while "skip" is written to the
// processor's state and silences the editors opened after it.
TEST (EditorFrame, UpdateDialogShownSkippedAndPostponed)
{
    const testfiles::FreshSettings settings;
    const testfiles::ScopedVariable test ("VELMIK_UPDATE_TEST", "9.9.9");
    VelmikTapeAudioProcessor processor;

    {
        OpenEditor open (processor);
        ASSERT_TRUE (open.waitForUpdateDialog());
        auto* dialog = open.editor->getUpdateDialog();
        EXPECT_EQ (dialog->getBounds(), open.editor->getLocalBounds());
        EXPECT_EQ (dialog->getVersionLabel().getText(), juce::String::fromUTF8 ("VELMIK TAPE Free   v1.0.1 → v9.9.9"));
        // The dialog may be gone once the message loop runs, so the pointer is not used again and
        // the editor is asked anew.
        dialog->onLater();
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return open.editor->getUpdateDialog() == nullptr; }));
        OpenEditor::pump (200);
        EXPECT_EQ (open.editor->getUpdateDialog(), nullptr) << "not again while this editor is open";
    }
    {
        OpenEditor open (processor);
        ASSERT_TRUE (open.waitForUpdateDialog()) << "a new editor shows it again";
        open.editor->getUpdateDialog()->onSkip();
        EXPECT_TRUE (OpenEditor::pumpUntil ([&] { return open.editor->getUpdateDialog() == nullptr; }));
        EXPECT_EQ (processor.apvts.state.getProperty ("updateDismissed").toString(), "9.9.9");
    }
    {
        // OpenEditor's constructor has already run the message loop for 250 ms, so the dialog had
        // time to appear.
        OpenEditor open (processor);
        EXPECT_EQ (open.editor->getUpdateDialog(), nullptr) << "a skipped version stays quiet";
    }

    // Forgets the skipped version first. Otherwise that alone would keep the dialog away and the
    // switch would not be tested.
    processor.apvts.state.removeProperty ("updateDismissed", nullptr);
    processor.apvts.state.setProperty ("updateCheckOff", true, nullptr);
    {
        OpenEditor open (processor);
        EXPECT_EQ (open.editor->getUpdateDialog(), nullptr) << "checks switched off";
    }
}

TEST (EditorFrame, RightClickMenuUnlessAChildHandlesIt)
{
    const testfiles::FreshSettings settings;
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);

    // Hands the editor a right-button event that names the target as its origin, then reports
    // whether there was a menu to dismiss. If none appears, the wait runs to its full 2 seconds.
    auto rightClick = [&] (juce::Component& target)
    {
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                      juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                                      &target, now, centre, now, 1, false);
        open.editor->mouseDown (event);
        OpenEditor::pumpUntil (OpenEditor::isMenuShowing);
        return juce::PopupMenu::dismissAllActiveMenus();
    };

    auto& drive = *open.editor->findControl ("driveKnob");
    EXPECT_TRUE (rightClick (drive));
    // The property is set on the knob but the click comes from its inner slider, so the editor has
    // to look up through the parents. The first click shows that the menu does open without it.
    drive.getProperties().set ("velmikHandlesRightClick", true);
    EXPECT_FALSE (rightClick (dynamic_cast<LabeledKnob&> (drive).slider)) << "an ancestor handles right-clicks";
}
