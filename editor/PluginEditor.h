#pragma once

#include "editor/FocusRing.h"
#include "editor/KnobLookAndFeel.h"
#include "editor/LevelMeter.h"
#include "editor/PresetComboBox.h"
#include "editor/PresetPanel.h"
#include "editor/ScaledEditor.h"
#include "editor/TapeGraph.h"
#include "processor/PluginProcessor.h"

// The plug-in window, laid out once in the 1460 x 620 design space: the top bar with
// undo, the web links, the preset selector and browser, A/B and INIT; the tape graph
// and the level meter; five section panels of controls along the bottom.
class VelmikTapeAudioProcessorEditor : public VelmikScaledEditor
{
public:
    explicit VelmikTapeAudioProcessorEditor (VelmikTapeAudioProcessor& processor);
    ~VelmikTapeAudioProcessorEditor() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;

    // What one key press moves a knob by: percent for Drive and Mix, decibels for IN and OUT.
    static constexpr KnobSlider::KeySteps percentSteps { 0.1, 1.0, 10.0 }, decibelSteps { 0.1, 0.5, 3.0 };

    // The button that opens the preset browser: a 2 x 2 grid icon.
    class GridButton : public juce::Button
    {
    public:
        GridButton()
            : juce::Button ("presets")
        {
        }
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    struct SectionStyle
    {
        const char* heading;
        juce::Colour accent;
    };
    static const SectionStyle sections[5];

    // The controls by name (their component ids), for tests and screenshots.
    juce::Component* findControl (const juce::String& name);
    PresetPanel& getPresetPanel() noexcept { return *presetPanel; }
    TapeGraph& getTapeGraph() noexcept { return *tapeGraph; }
    PresetComboBox& getPresetBox() noexcept { return presetBox; }
    const FocusRing& getFocusRing() const noexcept { return focusRing; }
    void stepPreset (int delta);

protected:
    juce::ValueTree getSettingsTree() override;
    void layoutCanvas() override;
    void paintCanvas (juce::Graphics& g) override;
    juce::Component* getOverlayComponent() override { return presetPanel.get(); }
    void timerTick() override;
    juce::Colour getBackgroundColour() const override;
    void mouseEnter (const juce::MouseEvent&) override { tooltipCheckDue = true; }
    void mouseExit (const juce::MouseEvent&) override { tooltipCheckDue = true; }

private:
    void buildPresetBar();
    void buildABControls();
    void buildSectionControls();
    void addNamed (juce::Component& component, const juce::String& name);

    void updateUndoButtons();
    void showSlot (int slot);
    void updateABButtons();
    void openPresetPanel();
    void showPresetsOnDisk();
    void refreshPresetList();
    void updatePresetDisplay();
    void applyPresetChoice();
    void chooseFactoryProgram (int index);
    void moveKeyboardFocus (bool forwards);

    VelmikTapeAudioProcessor& tapeProcessor;
    VelmikKnobLookAndFeel knobLookAndFeel;
    // JUCE's tooltip window looks for the mouse eight times a second for as long as it
    // exists: it exists while the mouse is over the editor (in the canvas, at its scale).
    // Where the mouse is is asked of the X server only after it crossed a component's edge.
    std::optional<juce::TooltipWindow> tooltipWindow;
    bool tooltipCheckDue = false;
    std::unique_ptr<TapeGraph> tapeGraph;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<LabeledKnob> inputKnob, driveKnob, outputKnob, biasKnob, wowKnob, mixKnob, hpfKnob, lpfKnob;
    juce::Label typeCaption, speedCaption, qualityCaption, channelCaption;
    juce::ComboBox typeBox, speedBox, qualityBox, channelBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment, qualityAttachment;
    juce::TextButton autoGainButton { "AUTO GAIN" }, bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment, bypassAttachment;
    juce::TextButton prevPresetButton { "<" }, nextPresetButton { ">" }, initButton { "INIT" };
    juce::TextButton otherPluginsButton, getProButton;
    PresetComboBox presetBox;
    GridButton presetsButton;
    std::unique_ptr<PresetPanel> presetPanel;
    juce::TextButton abButtonA { "A" }, abButtonB { "B" }, abCopyButton { "A>B" };
    int copyFlash = 0;
    int lastAbSlot = -1;
    int lastProgram = -99;
    juce::String lastUser;
    juce::TextButton undoButton { "UNDO" }, redoButton { "REDO" };
    juce::Rectangle<int> graphArea;
    juce::Rectangle<int> inputArea, driveArea, tapeArea, bandArea, outputArea;
    juce::Label inputHeading, driveHeading, tapeHeading, bandHeading, outputHeading;
    // The controls in reading order, as Tab visits them.
    std::vector<juce::Component*> keyboardOrder;
    FocusRing focusRing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikTapeAudioProcessorEditor)
};
