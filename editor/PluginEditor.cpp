/*
 * Builds the plug-in's main window: preset bar, A/B and undo buttons, tape graph, level meter and
 * five sections of controls at fixed canvas coordinates. Parameters reach the controls through
 * attachments, while presets, A/B slots and undo go through calls on the processor. The state tree
 * decides which preset is shown: the box and the browser are set from it, and timerTick() compares
 * it with the last selection shown to catch changes made elsewhere. Construction order matters,
 * since the reading order needs finished controls. Keys that a focused control leaves unused
 * arrive in keyPressed().
 */
#include "editor/PluginEditor.h"
#include "ProductInfo.h"
#include "editor/WebBrowser.h"
#include "update/WebAddresses.h"

namespace
{
const juce::Colour canvasColour { 0xFF0C0F16 }, panelColour { 0xFF161B26 }, captionColour { 0xFF7F8A9C },
    toggleOnColour { 0xFF2F6F4F }, abLight { 0xFF9AA6B8 }, abDark { 0xFF161B26 };
constexpr int copyFlashTicks = 9;

juce::String utf8 (const char* text)
{
    // The plain const char* constructor of juce::String expects ASCII, so texts with other
    // characters are decoded explicitly.
    return juce::String::fromUTF8 (text);
}
// These index the sections table, so both must keep the same order. The arrays of headings and
// panel areas further down follow it as well.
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
    // Item ids count from 1 because a ComboBox uses id 0 for nothing selected; the index passed in
    // still counts from 0.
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

    tapeGraph = std::make_unique<TapeGraph> (tapeProcessor);
    addNamed (*tapeGraph, "tapeGraph");
    tapeGraph->setTitle ("Tape graph");
    tapeGraph->setDescription ("Tape tone, level before and after, tape speed and transfer curve");
    levelMeter = std::make_unique<LevelMeter> (tapeProcessor);
    addNamed (*levelMeter, "levelMeter");
    levelMeter->setTitle ("Level meter");
    levelMeter->setDescription ("Input and output peaks");
    // Both sit on the plain canvas background, which the canvas need not paint beneath them.
    tapeGraph->setBackdrop (canvasColour);
    levelMeter->setBackdrop (canvasColour);

    // The processor may have lived long before its editor opened: what other instances saved
    // meanwhile is listed from the start.
    tapeProcessor.getUserPresets().refresh();
    buildPresetBar();
    buildABControls();
    undoButton.onClick = [this] { tapeProcessor.undo(); };
    redoButton.onClick = [this] { tapeProcessor.redo(); };
    addNamed (undoButton, "undoButton");
    addNamed (redoButton, "redoButton");
    // As they are, from the first frame on.
    updateUndoButtons();
    buildSectionControls();
    // The controls made their value boxes and colours before they had a parent;
    // they take this editor's look and feel now.
    sendLookAndFeelChange();

    initialiseCanvas (0.85);

    // Tab visits the controls in this order (buttons and combo boxes take the keyboard of themselves).
    for (auto* knob : { inputKnob.get(), driveKnob.get(), mixKnob.get(), outputKnob.get() })
        knob->slider.setWantsKeyboardFocus (true);
    // These are plain pointers to members and finished knobs, so the list can be filled only after
    // buildSectionControls(), and a knob replaced later would leave a dangling entry. Headings are
    // listed for getReadingOrder(); Tab passes over them, since a plain label does not want the
    // keyboard.
    readingOrder = { &undoButton,         &redoButton,       &otherPluginsButton, &getProButton,      &prevPresetButton,
                     &presetBox,          &nextPresetButton, &presetsButton,      &abButtonA,         &abButtonB,
                     &abCopyButton,       &initButton,       tapeGraph.get(),     levelMeter.get(),   &inputHeading,
                     &inputKnob->slider,  &bypassButton,     &driveHeading,       &driveKnob->slider, &typeBox,
                     &qualityBox,         &tapeHeading,      &speedBox,           &biasKnob->slider,  &wowKnob->slider,
                     &bandHeading,        &hpfKnob->slider,  &lpfKnob->slider,    &outputHeading,     &mixKnob->slider,
                     &outputKnob->slider, &channelBox,       &autoGainButton };
    // Added after the controls, the ring lies in front of them; it starts out hidden.
    getCanvas().addChildComponent (focusRing);

    presetPanel = std::make_unique<PresetPanel> (tapeProcessor.getUserPresets());
    presetPanel->onPresetListChanged = [this] { refreshPresetList(); };
    presetPanel->onFactoryPresetChosen = [this] (int index) { chooseFactoryProgram (index); };
    presetPanel->onUserPresetChosen = [this] (const juce::String& name)
    {
        tapeProcessor.loadUserPreset (name);
        updatePresetDisplay();
    };
    // Not an undo step: the store's changes are not in the undo history, and undoing the
    // selection alone could point it at a preset that is gone.
    presetPanel->onSelectionChanged = [this] (const PresetSelection& selection)
    {
        setPresetSelection (selection, tapeProcessor.apvts.state, nullptr);
        updatePresetDisplay();
    };
    presetPanel->setComponentID ("presetPanel");
    presetPanel->setTitle ("Preset browser");
    presetPanel->setFocusContainerType (FocusContainerType::focusContainer);
    addChildComponent (*presetPanel);
    // The earlier calls ran before the browser existed, which is why the method checks for null.
    // This is the first one that tells the browser which preset is loaded.
    updatePresetDisplay();

    applyCanvasScale();
}

VelmikTapeAudioProcessorEditor::~VelmikTapeAudioProcessorEditor()
{
    // JUCE asserts when a look and feel is destroyed while a component still uses it, so the
    // editor lets go of its member first.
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
    // Searches the canvas's direct children by component id, the one addNamed() sets, so a slider
    // inside a knob is not found this way. An unknown name gives null.
    return getCanvas().findChildWithID (name);
}

void VelmikTapeAudioProcessorEditor::buildPresetBar()
{
    presetBox.setJustificationType (juce::Justification::centred);
    presetBox.setTextWhenNothingSelected (utf8 ("—"));
    refreshPresetList();
    presetBox.onChange = [this] { applyPresetChoice(); };
    // A ComboBox reports only a changed selection through onChange, so loading the preset already
    // shown once more needs this second path.
    presetBox.onReselect = [this] { applyPresetChoice(); };
    presetBox.onPopupOpening = [this] { showPresetsOnDisk(); };
    addNamed (presetBox, "presetBox");

    presetBox.setTitle ("Preset");
    prevPresetButton.setTitle ("Previous preset");
    nextPresetButton.setTitle ("Next preset");
    presetsButton.setTitle ("Preset browser");
    prevPresetButton.onClick = [this] { stepPreset (-1); };
    nextPresetButton.onClick = [this] { stepPreset (+1); };
    // With at least one program this is index 0; with none it is -1, which chooseFactoryProgram()
    // brings back to 0.
    initButton.onClick = [this] { chooseFactoryProgram (juce::jmin (0, tapeProcessor.getNumPrograms() - 1)); };
    addNamed (prevPresetButton, "prevPresetButton");
    addNamed (nextPresetButton, "nextPresetButton");
    addNamed (initButton, "initButton");

    otherPluginsButton.setButtonText ("VELMIK");
    otherPluginsButton.setTooltip (
        utf8 ("VELMIK のほかのプラグインを見る（公式サイトが開きます。無料版がそろっています）"));
    otherPluginsButton.onClick = [] { velmik::openInBrowser (velmik::web::makerSite); };
    addNamed (otherPluginsButton, "otherPluginsButton");

    getProButton.setButtonText ("Get PRO");
    getProButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF5AA0FF));
    getProButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    getProButton.setTooltip (utf8 ("VELMIK TAPE Pro：テープ速度・BIAS・ワウフラッター・歪ませる帯域（HPF / LPF）・"
                                   "Mid-Side・QUALITY 4x / 8x・プリセット 44種"));
    getProButton.onClick = [] { velmik::openInBrowser (velmik::web::proProductPage); };
    addNamed (getProButton, "getProButton");

    presetsButton.onClick = [this] { openPresetPanel(); };
    addNamed (presetsButton, "presetsButton");
}

void VelmikTapeAudioProcessorEditor::buildABControls()
{
    // One of the two is live: radio buttons to a screen reader, the live one checked.
    abButtonA.setRadioGroupId (1);
    abButtonB.setRadioGroupId (1);
    // The click itself does not toggle these buttons. showSlot() has the processor switch, and
    // updateABButtons() then lights the one that is live there.
    abButtonA.onClick = [this] { showSlot (0); };
    abButtonB.onClick = [this] { showSlot (1); };
    abCopyButton.onClick = [this]
    {
        tapeProcessor.copyAB();
        copyFlash = copyFlashTicks;
        updateABButtons();
    };
    abButtonA.setTooltip (utf8 ("A の設定に切り替える（2つの設定を聴き比べる）"));
    abButtonB.setTooltip (utf8 ("B の設定に切り替える（2つの設定を聴き比べる）"));
    abCopyButton.setTooltip (utf8 ("いまの設定を反対側へ写す（反対側は上書きされます。UNDO で戻せます）"));
    addNamed (abButtonA, "abButtonA");
    addNamed (abButtonB, "abButtonB");
    addNamed (abCopyButton, "abCopyButton");
    updateABButtons();
}

void VelmikTapeAudioProcessorEditor::buildSectionControls()
{
    auto& state = tapeProcessor.apvts;
    using namespace velmik::ParamIds;
    const auto accent = [] (int section) { return sections[section].accent; };

    inputKnob = std::make_unique<LabeledKnob> (state, inGain, "IN", accent (inputSection), decibelSteps);
    driveKnob = std::make_unique<LabeledKnob> (state, drive, "DRIVE", accent (driveSection), percentSteps);
    outputKnob = std::make_unique<LabeledKnob> (state, outGain, "OUT", accent (outputSection), decibelSteps);
    mixKnob = std::make_unique<LabeledKnob> (state, mix, "MIX", accent (outputSection), percentSteps);
    // On these knobs the text is fixed and the last number just places the pointer: 0.5 puts BIAS
    // in the middle at "0 %", and 1.0 puts LPF at its right end for "Off".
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
    // The box must be filled before it is attached: the attachment picks the item from the
    // parameter's normalised value and the number of items, here 0.0 for the first of two and 1.0
    // for the second. It also replaces the index preselected above with the parameter's own.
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
    // No attachment binds these two boxes, so no parameter moves them. Being disabled also makes
    // moveKeyboardFocus() pass over them.
    speedBox.setEnabled (false);
    channelBox.setEnabled (false);

    // A box is read by its caption, which then is not read itself.
    for (const auto& [label, box, text] :
         { std::tuple { &typeCaption, &typeBox, "TYPE" }, std::tuple { &speedCaption, &speedBox, "SPEED" },
           std::tuple { &qualityCaption, &qualityBox, "QUALITY" },
           std::tuple { &channelCaption, &channelBox, "CHANNEL" } })
    {
        styleCaption (*label, text);
        addNamed (*label, juce::String (text).toLowerCase() + "Caption");
        label->setAccessible (false);
        box->setTitle (text);
    }
    // The badge is only painted, so a screen reader gets the same information from this
    // description.
    for (auto* proOnly : std::initializer_list<juce::Component*> {
             &speedBox, &channelBox, &biasKnob->slider, &wowKnob->slider, &hpfKnob->slider, &lpfKnob->slider })
        proOnly->setDescription ("VELMIK TAPE Pro");

    for (auto* button : { &autoGainButton, &bypassButton })
    {
        // The attachment sends the button's toggle state after a click, so without this line a
        // click would send an unchanged value.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonOnColourId, toggleOnColour);
    }
    addNamed (autoGainButton, "autoGainButton");
    autoGainAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, autoGain, autoGainButton);
    autoGainButton.setTooltip (
        utf8 ("歪ませて上がったぶんを自動で戻す。切ると「歪ませた＝良くなった」と耳が錯覚します"));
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
    // A ValueTree is a handle to shared data, so the caller gets the live settings and not a copy.
    return tapeProcessor.apvts.state;
}

void VelmikTapeAudioProcessorEditor::layoutCanvas()
{
    // The five panels stand in one row, 6 apart: the first ends at 8 + 200 = 208 and the next
    // starts at 214. paintCanvas() reads these rectangles, so they have to be set before the first
    // paint.
    inputArea = { 8, 440, 200, 174 };
    driveArea = { 214, 440, 330, 174 };
    tapeArea = { 550, 440, 330, 174 };
    bandArea = { 886, 440, 250, 174 };
    outputArea = { 1142, 440, 310, 174 };

    auto work = [] (juce::Rectangle<int> area, juce::Label& heading)
    {
        // Each cut takes its strip away from what is left. The input panel of 200 x 174 shrinks to
        // 184 x 162, gives 22 to the heading and returns 184 x 140.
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
    // The knob strip is cut from the right first, so SPEED gets the remaining 314 - 200 - 8 = 106
    // on the left.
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
    graphArea = { 12, 52, 1318, 376 };
    tapeGraph->setBounds (graphArea);

    const std::pair<juce::Component*, juce::Rectangle<int>> topBar[] = {
        { &undoButton, { 436, 8, 62, 30 } },         { &redoButton, { 502, 8, 62, 30 } },
        { &otherPluginsButton, { 582, 8, 76, 30 } }, { &getProButton, { 670, 8, 80, 30 } },
        { &prevPresetButton, { 762, 8, 34, 30 } },   { &presetBox, { 802, 8, 360, 30 } },
        { &nextPresetButton, { 1168, 8, 34, 30 } },  { &presetsButton, { 1208, 8, 30, 30 } },
        { &abButtonA, { 1250, 8, 34, 30 } },         { &abButtonB, { 1284, 8, 34, 30 } },
        { &abCopyButton, { 1322, 8, 52, 30 } },      { &initButton, { 1386, 8, 62, 30 } },
    };
    for (const auto& [control, bounds] : topBar)
        control->setBounds (bounds);
}

juce::Colour VelmikTapeAudioProcessorEditor::getBackgroundColour() const
{
    return canvasColour;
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

    // Fixed knobs paint a badge of their own; these three labels get theirs from the canvas, at
    // the right end of the bounds that layoutCanvas() gave them.
    for (const auto* label : { &bandHeading, &channelCaption, &tapeHeading })
    {
        const auto b = label->getBounds();
        drawProBadge (g, { b.getRight() - 26, b.getY(), 26, 11 });
    }
}

//==============================================================================
void VelmikTapeAudioProcessorEditor::updateABButtons()
{
    const auto slot = tapeProcessor.getABCompare().getActiveSlot();
    // Right after a copy the idle button is mixed 0.8 of the way to the light colour (9 x 0.8 /
    // 9), one tick later about 0.71, and at 0 it is dark again.
    const auto other =
        copyFlash <= 0 ? abDark : abDark.interpolatedWith (abLight, (float)copyFlash * 0.8f / (float)copyFlashTicks);
    for (auto* button : { &abButtonA, &abButtonB })
    {
        // True for A when slot 0 is active and for B when it is not: with slot 1, B gives false ==
        // false, which is true.
        const auto live = (button == &abButtonA) == (slot == 0);
        // The live one is checked for screen readers and drawn as before.
        for (const auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
            button->setColour (id, live ? abLight : other);
        button->setToggleState (live, juce::dontSendNotification);
    }
    // The copy goes from the live slot to the other, so text and title turn round with the slot.
    abCopyButton.setButtonText (slot == 0 ? "A>B" : "B>A");
    abCopyButton.setTitle (slot == 0 ? "Copy A to B" : "Copy B to A");
}

void VelmikTapeAudioProcessorEditor::showSlot (int slot)
{
    // Clicking the slot that is live already changes nothing (and records no undo step).
    if (tapeProcessor.getABCompare().getActiveSlot() != slot)
        tapeProcessor.toggleAB();
    updateABButtons();
    updatePresetDisplay();
}

void VelmikTapeAudioProcessorEditor::stepPreset (int delta)
{
    // The list is brought up to date before counting, because a rebuild can change both the number
    // of items and the selected index.
    showPresetsOnDisk();
    const auto count = presetBox.getNumItems();
    if (count == 0)
        return;
    const auto index = juce::jmax (0, presetBox.getSelectedItemIndex());
    // Adding count keeps the sum from going negative, since % keeps the sign in C++: with 45
    // items, stepping back from 0 gives (45 + 0 - 1) % 45 = 44, and stepping on from 44 gives 90 %
    // 45 = 0.
    const auto next = (count + index + delta) % count;
    presetBox.setSelectedId (presetBox.getItemId (next), juce::sendNotification);
}

void VelmikTapeAudioProcessorEditor::openPresetPanel()
{
    presetPanel->openPanel();
}

void VelmikTapeAudioProcessorEditor::chooseFactoryProgram (int index)
{
    // The inner jmax keeps the upper limit from falling below the lower one when there are no
    // programs.
    tapeProcessor.setCurrentProgram (juce::jlimit (0, juce::jmax (0, tapeProcessor.getNumPrograms() - 1), index));
    updatePresetDisplay();
}

void VelmikTapeAudioProcessorEditor::showPresetsOnDisk()
{
    // What other instances saved, renamed or deleted since the list was built.
    if (tapeProcessor.getUserPresets().refresh())
        refreshPresetList();
}

void VelmikTapeAudioProcessorEditor::refreshPresetList()
{
    presetBox.clear (juce::dontSendNotification);
    // Ids follow the program's index and not its place in the list: program 3 has id 4 even if an
    // empty name before it was skipped. applyPresetChoice() relies on that when it subtracts 1.
    for (int i = 0; i < tapeProcessor.getNumPrograms(); ++i)
        if (const auto name = tapeProcessor.getProgramName (i); name.isNotEmpty())
            presetBox.addItem (name, i + 1);

    const auto names = tapeProcessor.getUserPresets().getUserPresetNames();
    if (! names.isEmpty())
    {
        presetBox.addSeparator();
        // User ids are offsets into the store's name list, so the box must be rebuilt when the
        // store changes; otherwise an id could stand for another preset.
        for (int j = 0; j < names.size(); ++j)
            if (names[j].isNotEmpty())
                presetBox.addItem (names[j], PresetComboBox::firstUserPresetId + j);
    }

    lastProgram = -99;
    lastUser = {};
    // clear() dropped the selection as well, so it is set again from the state.
    updatePresetDisplay();
}

void VelmikTapeAudioProcessorEditor::updatePresetDisplay()
{
    // The box is set without notification in this method. With one, showing a preset would run
    // applyPresetChoice() and load it again, over any knobs moved since.
    const auto selection = getPresetSelection (tapeProcessor.apvts.state);
    lastProgram = selection.program;
    lastUser = selection.user;

    if (selection.program >= 0)
    {
        presetBox.setSelectedId (selection.program + 1, juce::dontSendNotification);
    }
    else
    {
        // A user preset that is not in the store (deleted, or saved on another machine) is not shown.
        const auto index = selection.program == PresetSelection::userPreset
                               ? tapeProcessor.getUserPresets().getUserPresetNames().indexOf (selection.user)
                               : -1;
        presetBox.setSelectedId (index >= 0 ? PresetComboBox::firstUserPresetId + index : 0,
                                 juce::dontSendNotification);
    }

    if (presetPanel != nullptr)
        presetPanel->showLoadedPreset (selection);
}

void VelmikTapeAudioProcessorEditor::applyPresetChoice()
{
    const auto id = presetBox.getSelectedId();
    if (id >= PresetComboBox::firstUserPresetId)
    {
        const auto names = tapeProcessor.getUserPresets().getUserPresetNames();
        const auto k = id - PresetComboBox::firstUserPresetId;
        // The store may have shrunk since the box was filled, so the offset is checked against the
        // names it has now.
        if (juce::isPositiveAndBelow (k, names.size()))
            tapeProcessor.loadUserPreset (names[k]);
    }
    else if (id > 0)
    {
        tapeProcessor.setCurrentProgram (id - 1);
    }
    // Whatever was picked, the box ends up showing what the state holds, also after a choice that
    // loaded nothing.
    updatePresetDisplay();
}

void VelmikTapeAudioProcessorEditor::timerTick()
{
    // The exchange comes first, so the flag is cleared on each pass and the mouse is looked up
    // only when a check is due. The tooltip window is made once the mouse is found over the editor
    // or its children and dropped once it has left.
    if (std::exchange (tooltipCheckDue, false) && isMouseOver (true) != tooltipWindow.has_value())
    {
        if (tooltipWindow.has_value())
            tooltipWindow.reset();
        else
            tooltipWindow.emplace (&getCanvas(), 700);
    }

    // Catches a slot switched by something other than the two buttons.
    if (const auto slot = tapeProcessor.getABCompare().getActiveSlot(); slot != lastAbSlot)
    {
        lastAbSlot = slot;
        updateABButtons();
    }

    const auto selection = getPresetSelection (tapeProcessor.apvts.state);
    if (selection.program != lastProgram || selection.user != lastUser)
        updatePresetDisplay();

    if (copyFlash > 0)
    {
        --copyFlash;
        updateABButtons();
    }

    updateUndoButtons();

    // The ring follows the keyboard only; focus that went elsewhere takes it away.
    if (auto* ringed = focusRing.getTarget();
        focusRing.isVisible() && (ringed == nullptr || ! ringed->hasKeyboardFocus (true)))
        focusRing.hide();
}

void VelmikTapeAudioProcessorEditor::updateUndoButtons()
{
    undoButton.setEnabled (tapeProcessor.undoManager.canUndo());
    redoButton.setEnabled (tapeProcessor.undoManager.canRedo());
}

bool VelmikTapeAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Over the preset browser or the update notice, Tab stays with them.
    if (key.isKeyCode (juce::KeyPress::tabKey) && ! mods.isCommandDown() && ! mods.isAltDown()
        && ! presetPanel->isVisible() && getUpdateDialog() == nullptr)
    {
        moveKeyboardFocus (! mods.isShiftDown());
        return true;
    }
    // isCommandDown() means Cmd on macOS and Ctrl elsewhere, so one test serves both.
    if (! mods.isCommandDown())
        return false;

    // The key code may come as 'z' or 'Z', so it is brought to one case before comparing.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)key.getKeyCode());
    if (code == 'Z' && ! mods.isShiftDown())
    {
        // The key counts as used even when there is nothing to undo, so it does not travel on to a
        // parent.
        tapeProcessor.undo();
        return true;
    }
    if ((code == 'Z' && mods.isShiftDown()) || code == 'Y')
    {
        tapeProcessor.redo();
        return true;
    }
    return false;
}

std::vector<juce::Component*> VelmikTapeAudioProcessorEditor::getReadingOrder()
{
    return readingOrder;
}

void VelmikTapeAudioProcessorEditor::moveKeyboardFocus (bool forwards)
{
    const auto count = (int)readingOrder.size();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto at = -1;
    // Focus can lie inside a listed control, as with the text editor of an open value box, so a
    // control that contains the focused component counts as well.
    for (int i = 0; i < count && focused != nullptr; ++i)
        if (readingOrder[(size_t)i] == focused || readingOrder[(size_t)i]->isParentOf (focused))
            at = i;

    // From nothing, Tab starts at the first control and Shift-Tab at the last.
    auto next = at < 0 ? (forwards ? 0 : count - 1) : at + (forwards ? 1 : -1);
    for (int tried = 0; tried < count; ++tried, next += forwards ? 1 : -1)
    {
        // The double modulo wraps both ways, since -1 % 33 is -1 in C++: with 33 entries, (-1 +
        // 33) % 33 = 32, the last one.
        auto* control = readingOrder[(size_t)((next % count + count) % count)];
        if (! control->getWantsKeyboardFocus() || ! control->isEnabled() || ! control->isShowing())
            continue;
        control->grabKeyboardFocus();
        // A knob's ring goes round the whole knob: caption, dial and value.
        auto* knob = dynamic_cast<LabeledKnob*> (control->getParentComponent());
        focusRing.surround (knob != nullptr ? static_cast<juce::Component&> (*knob) : *control);
        return;
    }
}

void VelmikTapeAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    focusRing.hide();
    VelmikScaledEditor::mouseDown (event);
}

void VelmikTapeAudioProcessorEditor::GridButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float)juce::jmax (getWidth() - 6, 0), h = (float)juce::jmax (getHeight() - 6, 0);
    g.setColour (juce::Colour (highlighted ? 0xFF2A3140 : 0xFF222A37));
    g.fillRoundedRectangle (3.0f, 3.0f, w, h, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    // Two dots of 4 with a step of 7 span 11, so taking off 5.5 centres them: in a 30 x 30 button
    // ox is 3 + 12 - 5.5 = 9.5, and the columns start at 9.5 and 16.5.
    const auto ox = 3.0f + w / 2.0f - 5.5f, oy = 3.0f + h / 2.0f - 5.5f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillRoundedRectangle (ox + 7.0f * (float)j, oy + 7.0f * (float)i, 4.0f, 4.0f, 1.0f);
}
