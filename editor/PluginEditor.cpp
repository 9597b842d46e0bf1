#include "editor/PluginEditor.h"
#include "ProductInfo.h"

namespace
{
const juce::Colour canvasColour { 0xFF0C0F16 }, panelColour { 0xFF161B26 }, captionColour { 0xFF7F8A9C },
    toggleOnColour { 0xFF2F6F4F };
constexpr int inputSection = 0, driveSection = 1, tapeSection = 2, bandSection = 3, outputSection = 4;

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, captionColour);
    label.setFont (juce::Font (10.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}

void fillChoices (juce::ComboBox& box, const juce::StringArray& items, int selectedIndex)
{
    box.addItemList (items, 1);
    box.setSelectedItemIndex (selectedIndex, juce::dontSendNotification);
}
} // namespace

const VelmikTapeAudioProcessorEditor::SectionStyle VelmikTapeAudioProcessorEditor::sections[5] = {
    { "INPUT", juce::Colour (0xFF8B7BF0) },  { "DRIVE", juce::Colour (0xFFE0A13A) },
    { "TAPE", juce::Colour (0xFF4FBF6B) },   { "BAND", juce::Colour (0xFF33C1C9) },
    { "OUTPUT", juce::Colour (0xFFE9608E) },
};

VelmikTapeAudioProcessorEditor::VelmikTapeAudioProcessorEditor (VelmikTapeAudioProcessor& processorIn)
    : VelmikScaledEditor (processorIn)
    , tapeProcessor (processorIn)
{
    setLookAndFeel (&knobLookAndFeel);

    levelMeter = std::make_unique<LevelMeter> (tapeProcessor);
    addNamed (*levelMeter, "levelMeter");

    buildSectionControls();
    // The controls made their value boxes and colours before they had a parent;
    // they take this editor's look and feel now.
    sendLookAndFeelChange();
    initialiseCanvas (0.85);
    applyCanvasScale();
}

VelmikTapeAudioProcessorEditor::~VelmikTapeAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void VelmikTapeAudioProcessorEditor::addNamed (juce::Component& component, const juce::String& name)
{
    component.setName (name);
    component.setComponentID (name);
    addAndMakeVisible (component);
}

juce::Component* VelmikTapeAudioProcessorEditor::findControl (const juce::String& name)
{
    return getCanvas().findChildWithID (name);
}

void VelmikTapeAudioProcessorEditor::buildSectionControls()
{
    auto& state = tapeProcessor.apvts;
    using namespace velmik::ParamIds;
    const auto accent = [] (int section) { return sections[section].accent; };

    inputKnob = std::make_unique<LabeledKnob> (state, inGain, "IN", accent (inputSection));
    driveKnob = std::make_unique<LabeledKnob> (state, drive, "DRIVE", accent (driveSection));
    outputKnob = std::make_unique<LabeledKnob> (state, outGain, "OUT", accent (outputSection));
    mixKnob = std::make_unique<LabeledKnob> (state, mix, "MIX", accent (outputSection));
    biasKnob = std::make_unique<LabeledKnob> ("BIAS", accent (tapeSection), "0 %", 0.5);
    wowKnob = std::make_unique<LabeledKnob> ("WOW", accent (tapeSection), "0 %", 0.0);
    hpfKnob = std::make_unique<LabeledKnob> ("HPF", accent (bandSection), "Off", 0.0);
    lpfKnob = std::make_unique<LabeledKnob> ("LPF", accent (bandSection), "Off", 1.0);
    for (const auto& [knob, name] :
         { std::pair { inputKnob.get(), "inputKnob" }, std::pair { driveKnob.get(), "driveKnob" },
           std::pair { outputKnob.get(), "outputKnob" }, std::pair { mixKnob.get(), "mixKnob" },
           std::pair { biasKnob.get(), "biasKnob" }, std::pair { wowKnob.get(), "wowKnob" },
           std::pair { hpfKnob.get(), "hpfKnob" }, std::pair { lpfKnob.get(), "lpfKnob" } })
        addNamed (*knob, name);

    fillChoices (qualityBox, juce::StringArray (velmik::oversamplingNames.begin(), 2), 1);
    addNamed (qualityBox, "qualityBox");
    qualityAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, oversample, qualityBox);

    fillChoices (typeBox, velmik::characterNames, 0);
    addNamed (typeBox, "typeBox");
    typeAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, character, typeBox);

    // The paid edition's settings, shown in their places but fixed.
    fillChoices (speedBox, velmik::tapeSpeedNames, 1);
    addNamed (speedBox, "speedBox");
    fillChoices (channelBox, velmik::stereoModeNames, 0);
    addNamed (channelBox, "channelBox");
    speedBox.setEnabled (false);
    channelBox.setEnabled (false);

    for (const auto& [label, text] :
         { std::pair { &typeCaption, "TYPE" }, std::pair { &speedCaption, "SPEED" },
           std::pair { &qualityCaption, "QUALITY" }, std::pair { &channelCaption, "CHANNEL" } })
    {
        styleCaption (*label, text);
        addNamed (*label, juce::String (text).toLowerCase() + "Caption");
    }

    for (auto* button : { &autoGainButton, &bypassButton })
    {
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonOnColourId, toggleOnColour);
    }
    addNamed (autoGainButton, "autoGainButton");
    autoGainAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, autoGain, autoGainButton);
    autoGainButton.setTooltip (
        juce::String::fromUTF8 ("歪ませて上がったぶんを自動で戻す。切ると「歪ませた＝良くなった」と耳が錯覚します"));
    addNamed (bypassButton, "bypassButton");
    bypassAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, bypass, bypassButton);

    juce::Label* headings[] = { &inputHeading, &driveHeading, &tapeHeading, &bandHeading, &outputHeading };
    for (int i = 0; i < 5; ++i)
    {
        auto& heading = *headings[i];
        heading.setText (sections[i].heading, juce::dontSendNotification);
        heading.setColour (juce::Label::textColourId, sections[i].accent);
        heading.setFont (juce::Font (12.0f, juce::Font::bold));
        heading.setJustificationType (juce::Justification::centredLeft);
        heading.setBorderSize ({ 0, 4, 0, 0 });
        heading.setInterceptsMouseClicks (false, false);
        addNamed (heading, juce::String (sections[i].heading).toLowerCase() + "Heading");
    }
}

juce::ValueTree VelmikTapeAudioProcessorEditor::getSettingsTree()
{
    return tapeProcessor.apvts.state;
}

void VelmikTapeAudioProcessorEditor::layoutCanvas()
{
    inputArea = { 8, 440, 200, 174 };
    driveArea = { 214, 440, 330, 174 };
    tapeArea = { 550, 440, 330, 174 };
    bandArea = { 886, 440, 250, 174 };
    outputArea = { 1142, 440, 310, 174 };

    auto work = [] (juce::Rectangle<int> area, juce::Label& heading)
    {
        auto r = area.reduced (8, 6);
        heading.setBounds (r.removeFromTop (22));
        return r;
    };

    auto r = work (inputArea, inputHeading);
    bypassButton.setBounds (r.removeFromBottom (26).reduced (6, 2));
    inputKnob->setBounds (r);

    r = work (driveArea, driveHeading);
    driveKnob->setBounds (r.removeFromLeft (150));
    r.removeFromLeft (8);
    typeCaption.setBounds (r.removeFromTop (14));
    typeBox.setBounds (r.removeFromTop (24));
    r.removeFromTop (10);
    qualityCaption.setBounds (r.removeFromTop (14));
    qualityBox.setBounds (r.removeFromTop (24));

    r = work (tapeArea, tapeHeading);
    auto strip = r.removeFromRight (200);
    biasKnob->setBounds (strip.removeFromLeft (100));
    wowKnob->setBounds (strip);
    r.removeFromRight (8);
    speedCaption.setBounds (r.removeFromTop (14));
    speedBox.setBounds (r.removeFromTop (24));

    r = work (bandArea, bandHeading);
    hpfKnob->setBounds (r.removeFromLeft (r.getWidth() / 2));
    lpfKnob->setBounds (r);

    r = work (outputArea, outputHeading);
    autoGainButton.setBounds (r.removeFromBottom (26).reduced (6, 2));
    strip = r.removeFromLeft (200);
    mixKnob->setBounds (strip.removeFromLeft (100));
    outputKnob->setBounds (strip);
    r.removeFromLeft (8);
    channelCaption.setBounds (r.removeFromTop (14));
    channelBox.setBounds (r.removeFromTop (24));

    levelMeter->setBounds (1338, 52, 110, 376);
}

void VelmikTapeAudioProcessorEditor::paintCanvas (juce::Graphics& g)
{
    g.fillAll (canvasColour);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (velmik::product::name, juce::Rectangle<int> (16, 0, 232, 46), juce::Justification::centredLeft, true);
    g.setColour (captionColour);
    g.setFont (juce::Font (13.0f));
    g.drawText (juce::String ("V") + velmik::product::version, juce::Rectangle<int> (248, 0, 60, 46),
                juce::Justification::centredLeft, true);

    const juce::Rectangle<int> areas[] = { inputArea, driveArea, tapeArea, bandArea, outputArea };
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (panelColour);
        g.fillRoundedRectangle (areas[i].toFloat(), 6.0f);
        if (sections[i].accent.getAlpha() != 0)
        {
            g.setColour (sections[i].accent);
            g.fillRoundedRectangle (areas[i].withHeight (3).toFloat(), 1.5f);
        }
    }

    for (const auto* label : { &bandHeading, &channelCaption, &tapeHeading })
    {
        const auto b = label->getBounds();
        drawProBadge (g, { b.getRight() - 26, b.getY(), 26, 11 });
    }
}
