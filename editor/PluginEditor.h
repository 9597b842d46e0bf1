#pragma once

#include "editor/KnobLookAndFeel.h"
#include "editor/LevelMeter.h"
#include "editor/ScaledEditor.h"
#include "processor/PluginProcessor.h"

// The plug-in window: five section panels of controls along the bottom and the
// input/output meter, laid out once in the 1460 x 620 design space.
class VelmikTapeAudioProcessorEditor : public VelmikScaledEditor
{
public:
    explicit VelmikTapeAudioProcessorEditor (VelmikTapeAudioProcessor& processor);
    ~VelmikTapeAudioProcessorEditor() override;

    struct SectionStyle
    {
        const char* heading;
        juce::Colour accent;
    };
    static const SectionStyle sections[5];

    // For tests and screenshots: the controls by name, in design coordinates.
    juce::Component* findControl (const juce::String& name);

protected:
    juce::ValueTree getSettingsTree() override;
    void layoutCanvas() override;
    void paintCanvas (juce::Graphics& g) override;

private:
    void buildSectionControls();
    void addNamed (juce::Component& component, const juce::String& name);

    VelmikTapeAudioProcessor& tapeProcessor;
    VelmikKnobLookAndFeel knobLookAndFeel;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<LabeledKnob> inputKnob, driveKnob, outputKnob, biasKnob, wowKnob, mixKnob, hpfKnob, lpfKnob;
    juce::Label typeCaption, speedCaption, qualityCaption, channelCaption;
    juce::ComboBox typeBox, speedBox, qualityBox, channelBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> typeAttachment, qualityAttachment;
    juce::TextButton autoGainButton { "AUTO GAIN" }, bypassButton { "BYPASS" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoGainAttachment, bypassAttachment;
    juce::Rectangle<int> inputArea, driveArea, tapeArea, bandArea, outputArea;
    juce::Label inputHeading, driveHeading, tapeHeading, bandHeading, outputHeading;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikTapeAudioProcessorEditor)
};
