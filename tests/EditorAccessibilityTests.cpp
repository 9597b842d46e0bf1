#include "EditorHarness.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "processor/Parameters.h"
#include <gtest/gtest.h>
#include <iostream>

// The editor as a screen reader meets it: JUCE's own accessibility tree, walked in this process
// (on Linux, and in the Windows build, where Wine 8's UI Automation cannot walk below a window's
// root: windows/EditorTests.cpp reads that root). What each part is, what it is called, what it
// shows, and the keyboard's way through it.

namespace
{
juce::String roleName (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    const std::pair<R, const char*> names[] = {
        { R::button, "button" },
        { R::toggleButton, "toggle button" },
        { R::radioButton, "radio button" },
        { R::comboBox, "combo box" },
        { R::image, "image" },
        { R::slider, "slider" },
        { R::label, "label" },
        { R::progressBar, "progress bar" },
        { R::group, "group" },
    };
    for (const auto& [known, name] : names)
        if (known == role)
            return name;
    return "role " + juce::String ((int)role);
}

struct Part
{
    enum Check
    {
        none,
        off,
        on
    };

    Part (juce::String roleIn, juce::String titleIn, juce::String valueIn = {}, Check checkIn = none,
          bool isEnabled = true)
        : role (std::move (roleIn))
        , title (std::move (titleIn))
        , value (std::move (valueIn))
        , check (checkIn)
        , enabled (isEnabled)
    {
    }

    juce::String role, title, value;
    Check check; // whether it can be checked (a switch, the live one of two, the loaded preset), and is
    bool enabled;

    bool operator== (const Part& other) const
    {
        return role == other.role && title == other.title && value == other.value && check == other.check
               && enabled == other.enabled;
    }
};

Part readPart (const juce::AccessibilityHandler& handler)
{
    const auto* value = handler.getValueInterface();
    const auto state = handler.getCurrentState();
    return { roleName (handler.getRole()), handler.getTitle(),
             value != nullptr ? value->getCurrentValueAsString() : juce::String(),
             ! state.isCheckable() ? Part::none
             : state.isChecked()   ? Part::on
                                   : Part::off,
             handler.getComponent().isEnabled() };
}

std::ostream& operator<< (std::ostream& out, const Part& part)
{
    return out << part.role << " \"" << part.title << "\""
               << (part.value.isNotEmpty() ? " = \"" + part.value + "\"" : "")
               << (part.check == Part::on    ? " (checked)"
                   : part.check == Part::off ? " (not checked)"
                                             : "")
               << (part.enabled ? "" : " (disabled)");
}

std::vector<juce::AccessibilityHandler*> partsOf (juce::AccessibilityHandler& handler)
{
    return handler.getChildren();
}

void press (juce::AccessibilityHandler& handler)
{
    ASSERT_TRUE (handler.getActions().invoke (juce::AccessibilityActionType::press)) << handler.getTitle();
}

juce::AccessibilityHandler* findByTitle (juce::AccessibilityHandler& parent, const juce::String& title)
{
    for (auto* child : partsOf (parent))
        if (child->getTitle() == title)
            return child;
    return nullptr;
}
} // namespace

TEST (EditorAccessibility, EveryPartSaysWhatItIsWhatItShowsAndTheControlsTakeTheKeysInTabOrder)
{
    const testfiles::FreshSettings settings;
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    for (const auto& [id, value] : { std::pair { "out_gain", -3.0f }, std::pair { "character", 1.0f } })
        processor.apvts.getParameter (id)->setValueNotifyingHost (
            processor.apvts.getParameter (id)->convertTo0to1 (value));
    // The values reach the state tree, and the undo history, from a timer; a clean history
    // disables UNDO from the editor's next tick on.
    auto& undo = open.control<juce::Button> ("undoButton");
    ASSERT_TRUE (OpenEditor::pumpUntil (
        [&]
        {
            processor.undoManager.clearUndoHistory();
            OpenEditor::pump (150);
            return ! processor.undoManager.canUndo() && ! undo.isEnabled();
        }));

    auto* editor = open.editor->getAccessibilityHandler();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (readPart (*editor), Part ("group", velmik::product::name));
    auto* root = open.window.getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    const auto rootParts = partsOf (*root);
    EXPECT_NE (std::find (rootParts.begin(), rootParts.end(), editor), rootParts.end())
        << "the window holds the editor";

    // In reading order: left to right, top to bottom.
    const auto off = Part::off, on = Part::on, none = Part::none;
    const std::vector<Part> expected {
        { "button", "UNDO", "", none, false },
        { "button", "REDO", "", none, false },
        { "button", "VELMIK" },
        { "button", "Get PRO" },
        { "button", "Previous preset" },
        { "combo box", "Preset", "Init" },
        { "button", "Next preset" },
        { "button", "Preset browser" },
        { "radio button", "A", "On", on },
        { "radio button", "B", "Off", off },
        { "button", "Copy A to B" },
        { "button", "INIT" },
        { "image", "Tape graph" },
        { "progress bar", "Level meter", "IN -inf dB, OUT -inf dB" },
        { "label", "INPUT", "INPUT" },
        { "slider", "IN", "0.0 dB" },
        { "button", "BYPASS", "Off", off },
        { "label", "DRIVE", "DRIVE" },
        { "slider", "DRIVE", "25 %" },
        { "combo box", "TYPE", "Tube" },
        { "combo box", "QUALITY", "2x" },
        { "label", "TAPE", "TAPE" },
        { "combo box", "SPEED", "15 ips", none, false },
        { "slider", "BIAS", "0 %", none, false },
        { "slider", "WOW", "0 %", none, false },
        { "label", "BAND", "BAND" },
        { "slider", "HPF", "Off", none, false },
        { "slider", "LPF", "Off", none, false },
        { "label", "OUTPUT", "OUTPUT" },
        { "slider", "MIX", "100 %" },
        { "slider", "OUT", "-3.0 dB" },
        { "combo box", "CHANNEL", "Stereo", none, false },
        { "button", "AUTO GAIN", "On", on },
    };
    const auto parts = partsOf (*editor);
    std::cout << "The editor, as a screen reader reads it: " << readPart (*editor) << "\n";
    std::vector<Part> read;
    for (auto* part : parts)
    {
        read.push_back (readPart (*part));
        std::cout << "  " << read.back() << (part->getHelp().isNotEmpty() ? "; help: " + part->getHelp() : "")
                  << (part->getDescription().isNotEmpty() ? "; " + part->getDescription() : "") << "\n";
    }
    ASSERT_EQ (read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (read[i], expected[i]) << "part " << i;
    for (auto* proOnly : { parts[22], parts[23], parts[24], parts[26], parts[27], parts[31] })
        EXPECT_EQ (proOnly->getDescription(), "VELMIK TAPE Pro") << proOnly->getTitle();
    EXPECT_TRUE (parts[12]->getDescription().isNotEmpty()) << "the graph says what it shows";

    // Tab goes through the controls that take keys, in reading order, each one focused for the
    // screen reader as it takes the keyboard; the paid edition's settings and the displays are
    // passed over, as UNDO and REDO while they have nothing to do.
    auto* peer = open.window.getPeer();
    ASSERT_NE (peer, nullptr);
    open.editor->grabKeyboardFocus();
    std::vector<juce::String> visited;
    for (size_t step = 0; step < 19; ++step)
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        OpenEditor::pump (20);
        const auto focused = std::find_if (parts.begin(), parts.end(), [] (auto* p) { return p->hasFocus (true); });
        ASSERT_NE (focused, parts.end()) << "step " << step;
        EXPECT_TRUE ((*focused)->getComponent().hasKeyboardFocus (true)) << (*focused)->getTitle();
        visited.push_back ((*focused)->getTitle());
    }
    const std::vector<juce::String> tabOrder {
        "VELMIK", "Get PRO", "Previous preset", "Preset", "Next preset", "Preset browser", "A",   "B",   "Copy A to B",
        "INIT",   "IN",      "BYPASS",          "DRIVE",  "TYPE",        "QUALITY",        "MIX", "OUT", "AUTO GAIN",
        "VELMIK"
    };
    EXPECT_EQ (visited, tabOrder);

    // A reader moves the focus itself and sets values as text, through the parameters.
    parts[18]->grabFocus();
    EXPECT_TRUE (parts[18]->getComponent().hasKeyboardFocus (true));
    parts[18]->getValueInterface()->setValueAsString ("40 %");
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("drive")->load(), 40.0f, 0.01f);
    EXPECT_EQ (readPart (*parts[18]).value, "40 %");

    // B pressed: B is checked and A not, the copy button copies the other way.
    press (*parts[9]);
    OpenEditor::pump (50);
    EXPECT_EQ (processor.getABCompare().getActiveSlot(), 1);
    EXPECT_EQ (readPart (*parts[8]).check, Part::off);
    EXPECT_EQ (readPart (*parts[9]).check, Part::on);
    EXPECT_EQ (readPart (*parts[10]).title, "Copy B to A");

    // The preset browser, opened, is what the editor holds; its cards are buttons named after
    // their presets, the loaded one checked, and pressing one loads it.
    press (*parts[7]);
    OpenEditor::pump (50);
    const auto overlay = partsOf (*editor);
    ASSERT_EQ (overlay.size(), 1u);
    EXPECT_EQ (overlay[0]->getTitle(), "Preset browser");
    const auto cards = partsOf (*overlay[0]);
    std::cout << "The preset browser:\n";
    for (auto* card : cards)
        std::cout << "  " << readPart (*card) << "\n";
    auto* second = findByTitle (*overlay[0], processor.getProgramName (1));
    ASSERT_NE (findByTitle (*overlay[0], processor.getProgramName (0)), nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (readPart (*second).role, "button");
    press (*second);
    OpenEditor::pump (50);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_FALSE (open.editor->getPresetPanel().isVisible());
    EXPECT_EQ (partsOf (*editor).size(), expected.size()) << "the browser closed, the editor's parts again";

    press (*parts[7]);
    OpenEditor::pump (50);
    const auto reopened = partsOf (*editor);
    ASSERT_EQ (reopened.size(), 1u);
    EXPECT_EQ (readPart (*findByTitle (*reopened[0], processor.getProgramName (1))).check, Part::on);
    EXPECT_EQ (readPart (*findByTitle (*reopened[0], processor.getProgramName (0))).check, Part::off);
}
