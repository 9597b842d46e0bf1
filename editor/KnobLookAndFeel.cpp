/*
 * Paints rotary knobs and labels in the editor's style and turns keys, drags and wheel notches on
 * a knob into value changes. The look and feel only draws: it gets a slider's position as a
 * proportion and paints from that. KnobSlider handles the input and keeps one gesture open across
 * several wheel notches, so a key step or a mouse press must close that gesture before starting
 * its own. LabeledKnob puts such a slider under a caption, either bound to a parameter through an
 * attachment or fixed at one value with a badge.
 */
#include "editor/KnobLookAndFeel.h"
#include "editor/InterfaceFont.h"

namespace
{
const juce::Colour trackColour { 0xFF31363F }, bodyTop { 0xFF3C424C }, bodyBottom { 0xFF23272E },
    rimColour { 0x30FFFFFF }, captionColour { 0xFF7F8A9C };
} // namespace

VelmikKnobLookAndFeel::VelmikKnobLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF2A2E36));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFFFFFFFF));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xFF3A3F49));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF23262D));
    velmik::useInterfaceTypeface (*this);
}

void VelmikKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                              juce::Slider& slider)
{
    const auto w = (float)juce::jmax (width - 6, 0), h = (float)juce::jmax (height - 6, 0);
    const auto radius = juce::jmin (w, h) / 2.0f;
    const auto cx = (float)x + 3.0f + w / 2.0f, cy = (float)y + 3.0f + h / 2.0f;
    const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    // The stroke is 3 wide and so reaches 1.5 beyond its path; at radius - 2 it stays inside the
    // knob's radius. The value arc below runs on the same path from the same start angle, so it
    // covers the track up to the pointer's angle.
    track.addCentredArc (cx, cy, radius - 2.0f, radius - 2.0f, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (trackColour);
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, radius - 2.0f, radius - 2.0f, 0.0f, rotaryStartAngle, toAngle, true);
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.strokePath (value, stroke);

    const auto kR = radius - 6.0f;
    g.setGradientFill (juce::ColourGradient (bodyTop, cx, cy - kR, bodyBottom, cx, cy + kR, false));
    g.fillEllipse (cx - kR, cy - kR, 2.0f * kR, 2.0f * kR);

    // The one-pixel rim is centred on its path, so an inset of half a pixel keeps its outer edge
    // on the edge of the disc. The diameter shrinks by 1 for that and must not go below zero on a
    // tiny knob.
    const auto d = juce::jmax (2.0f * kR - 1.0f, 0.0f);
    g.setColour (rimColour);
    g.drawEllipse (cx - kR + 0.5f, cy - kR + 0.5f, d, d, 1.0f);

    juce::Path pointer;
    // The pointer is built upright around the origin. With kR = 20 it runs from y = -17 to y = -6,
    // within the disc.
    pointer.addRoundedRectangle (-1.2f, 3.0f - kR, 2.4f, 0.55f * kR, 1.2f, 1.2f, true, true, true, true);
    // Rotation has to come before the move to the centre: the other way round, the pointer would
    // swing about the component's corner.
    pointer.applyTransform (juce::AffineTransform::rotation (toAngle).translated (cx, cy));
    g.setColour (juce::Colours::white);
    g.fillPath (pointer);
}

void VelmikKnobLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const auto text = label.getText();

    // Too wide a text is set smaller in half-pixel steps, never squashed or split.
    auto font = label.getFont();
    // Without text or width there is nothing to fit. The loop ends at the first size that fits or
    // once the height is 9 or less: a font of 11 takes at most four steps.
    if (text.isNotEmpty() && area.getWidth() > 0)
        while (font.getHeight() > 9.0f && font.getStringWidthFloat (text) > (float)area.getWidth())
            font = font.withHeight (font.getHeight() - 0.5f);

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    g.drawText (text, area.toFloat(), label.getJustificationType(), false);

    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds().toFloat(), 1.0f);
}

void drawProBadge (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (0xD9C8A24A));
    g.fillRoundedRectangle (area.toFloat(), 3.0f);
    g.setColour (juce::Colour (0xFF1B1E24));
    g.setFont (juce::Font (8.5f, juce::Font::bold));
    g.drawText ("PRO", area, juce::Justification::centred, true);
}

//==============================================================================
KnobSlider::KnobSlider()
{
    // Ctrl is a fine drag here, not JUCE's switch to its velocity mode.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

// Returning false hands the key on to the parent components, which is how Ctrl+Z pressed on a knob
// reaches the editor's undo. A knob without key steps refuses its keys in the same way.
bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! keySteps.has_value() || ! isEnabled() || mods.isCommandDown() || mods.isAltDown() || mods.isCtrlDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        showTextBox();
        return true;
    }

    const auto step = mods.isShiftDown() ? keySteps->fine : keySteps->normal;
    const std::pair<int, double> moves[] = {
        { juce::KeyPress::upKey, step },
        { juce::KeyPress::rightKey, step },
        { juce::KeyPress::downKey, -step },
        { juce::KeyPress::leftKey, -step },
        { juce::KeyPress::pageUpKey, keySteps->coarse },
        { juce::KeyPress::pageDownKey, -keySteps->coarse },
    };
    for (const auto& [code, delta] : moves)
        if (key.isKeyCode (code))
        {
            // An open wheel gesture is closed first, so that the host sees two gestures in a row
            // and not one inside the other. The scoped notification then brackets the change, and
            // the synchronous send makes the value arrive before the closing end.
            endWheelTurn();
            const ScopedDragNotification edit (*this);
            setValue (getValue() + delta, juce::sendNotificationSync);
            return true;
        }
    return false;
}

void KnobSlider::mouseDown (const juce::MouseEvent& event)
{
    endWheelTurn();
    lastPointer = draggedPointer = event.position;
    juce::Slider::mouseDown (event);
}

// The slider's own wheel step (a notch moves 15 % of the way, at least one interval, and stops
// at the ends), with the notches of one turn in one change.
void KnobSlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || ! isScrollWheelEnabled() || getMaximum() <= getMinimum())
    {
        juce::Slider::mouseWheelMove (event, wheel);
        return;
    }
    // Some systems send a notch twice, at the same time.
    if (event.eventTime == std::exchange (lastWheelEvent, event.eventTime) || event.mods.isAnyMouseButtonDown())
        return;

    const auto amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                        * (wheel.isReversed ? -1.0f : 1.0f);
    const auto value = getValue();
    // The step is taken in slider travel and then turned back into a value, so it follows a skewed
    // range. At proportion 0.95 a full notch would reach 1.10 and is held at 1.0; at the end
    // itself the difference is zero and no gesture is opened.
    const auto position = juce::jlimit (0.0, 1.0, valueToProportionOfLength (value) + amount * 0.15);
    const auto delta = proportionOfLengthToValue (position) - value;
    if (delta == 0.0)
        return;

    hideTextBox (false);
    if (! wheelTurn.has_value())
        wheelTurn.emplace (*this);
    // At least one interval is needed for a small move to count: on a linear 0 to 100 range with
    // interval 1, an amount of 0.02 gives 0.3, which snapping would round back to the old value.
    setValue (
        snapValue (value + juce::jmax (getInterval(), std::abs (delta)) * (delta < 0.0 ? -1.0 : 1.0), notDragging),
        juce::sendNotificationSync);
    startTimer (wheelPauseMs);
}

void KnobSlider::focusLost (FocusChangeType cause)
{
    endWheelTurn();
    juce::Slider::focusLost (cause);
}

void KnobSlider::timerCallback()
{
    // JUCE timers repeat, so this one stops itself after one shot. If a key or a mouse press
    // closed the turn earlier, the reset here finds nothing left to close.
    stopTimer();
    endWheelTurn();
}

void KnobSlider::mouseDrag (const juce::MouseEvent& event)
{
    // The slider measures a drag from where it began: handing it a pointer that moves less
    // makes the drag fine from wherever the modifier was pressed, without a jump.
    const auto fine = event.mods.isShiftDown() || event.mods.isCtrlDown() || event.mods.isCommandDown();
    // Example: a normal move of 10 pixels adds 10, and a further 10 with Shift held adds 1. The
    // offset gathered that way is kept, so releasing Shift causes no jump either.
    draggedPointer += (event.position - lastPointer) * (fine ? fineDragShare : 1.0f);
    lastPointer = event.position;
    juce::Slider::mouseDrag (event.withNewPosition (draggedPointer));
}

//==============================================================================
LabeledKnob::LabeledKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                          const juce::String& caption, juce::Colour accent, KnobSlider::KeySteps keySteps)
{
    slider.setKeySteps (keySteps);
    slider.setWantsKeyboardFocus (true);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);
    setUpCaption (caption);

    if (state.getParameter (parameterId) != nullptr)
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, slider);
}

LabeledKnob::LabeledKnob (const juce::String& caption, juce::Colour accent, const juce::String& fixedText, double value)
{
    slider.setRange (0.0, 1.0);
    slider.setValue (juce::jlimit (0.0, 1.0, value), juce::dontSendNotification);
    if (fixedText.isNotEmpty())
    {
        slider.textFromValueFunction = [fixedText] (double) { return fixedText; };
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    }
    else
    {
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    }
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setEnabled (false);
    addAndMakeVisible (slider);
    setUpCaption (caption);

    // Setting textFromValueFunction does not refresh the value box, so the fixed text has to be
    // asked for here.
    slider.updateText();
    setInterceptsMouseClicks (false, false);
    locked = true;
}

// Members are destroyed in reverse order of declaration, so without this call the attachment would
// be gone before the slider's open gesture ended.
LabeledKnob::~LabeledKnob()
{
    // The host hears the end of a wheel turn before the attachment goes.
    slider.endWheelTurn();
}

void LabeledKnob::setUpCaption (const juce::String& caption)
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, captionColour);
    label.setFont (juce::Font (11.0f));
    addAndMakeVisible (label);
    // A screen reader reads the knob by its caption, and the caption not on its own.
    slider.setTitle (caption);
    label.setAccessible (false);
}

void LabeledKnob::resized()
{
    const auto w = getWidth(), h = getHeight();
    // 28 is the caption's 13 plus the value box's 15. A 100 x 140 knob gets size 100, block 128
    // and top 6, so the group sits centred; at height 40 the minimum of 24 applies and the block
    // is cut to 40.
    const auto size = h - 28 < minimumKnob ? minimumKnob : juce::jmin (w, h - 28);
    const auto block = juce::jmin (size + 28, h);
    const auto top = (h - block) / 2;
    const auto labelHeight = juce::jmin (captionHeight, block);

    // A fixed knob's caption stops 30 short of the right edge, since the badge takes the strip
    // from w - 28 to w - 2. A parent paints before its children, so the badge must not lie beneath
    // them.
    label.setBounds (0, top, locked ? w - juce::jmin (w, 30) : w, labelHeight);
    slider.setBounds (0, top + labelHeight, w, block - labelHeight);
}

void LabeledKnob::paint (juce::Graphics& g)
{
    if (locked)
        drawProBadge (g, { getWidth() - 28, 1, 26, 11 });
}
