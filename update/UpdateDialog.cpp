/*
 * Builds and lays out the update notice: a translucent backdrop, a centred box and its child
 * controls. The constructor sets the fixed texts and colours and wires each button to a callback
 * the owner may leave unset; setInfo then fills in the versions and notes. Painting and layout
 * both take the box from boxBounds, so the drawn frame and the controls inside it stay aligned at
 * every size.
 */
#include "update/UpdateDialog.h"

namespace
{
const juce::Colour textColour { 0xffe6ebf2 }, dimTextColour { 0xff7f8a9c }, lineColour { 0xff3a4658 },
    boxColour { 0xff1b2130 }, notesBackground { 0xff141926 }, updateColour { 0xff5aa0ff },
    quietButtonColour { 0xff2a3244 };

// Shared by paint and resized; the divider's vertical offset in paint is a separate number that
// assumes this margin, so change the two together.
constexpr int innerMargin = 20;

// Non-ASCII literals go through here because juce::String's plain char pointer constructor does
// not decode UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

void styleLabel (juce::Label& label, float size, bool bold, juce::Colour colour)
{
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    // Clicks on the text fall through to the dialog instead of stopping at the label.
    label.setInterceptsMouseClicks (false, false);
}

void styleButton (juce::TextButton& button, juce::Colour colour)
{
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}
} // namespace

juce::String bilingual (const juce::String& english, const juce::String& japanese)
{
    return english + utf8 ("（") + japanese + utf8 ("）");
}

VelmikUpdateDialog::VelmikUpdateDialog()
{
    titleLabel.setText (bilingual ("A New Version Is Available", utf8 ("新しい版があります")),
                        juce::dontSendNotification);
    styleLabel (titleLabel, 17.0f, true, textColour);
    styleLabel (versionLabel, 13.0f, false, dimTextColour);
    notesHeaderLabel.setText (bilingual ("Change Log", utf8 ("変更点")), juce::dontSendNotification);
    styleLabel (notesHeaderLabel, 12.0f, true, dimTextColour);

    notesBox.setMultiLine (true, true);
    notesBox.setReadOnly (true);
    notesBox.setCaretVisible (false);
    notesBox.setPopupMenuEnabled (false);
    notesBox.setScrollbarsShown (true);
    notesBox.setFont (juce::Font (12.5f));
    notesBox.setColour (juce::TextEditor::backgroundColourId, notesBackground);
    notesBox.setColour (juce::TextEditor::outlineColourId, lineColour);
    notesBox.setColour (juce::TextEditor::focusedOutlineColourId, lineColour);
    notesBox.setColour (juce::TextEditor::textColourId, textColour);

    updateButton.setButtonText (bilingual ("Update", utf8 ("更新する")));
    styleButton (updateButton, updateColour);
    skipButton.setButtonText (bilingual ("Skip This Version", utf8 ("この版は飛ばす")));
    styleButton (skipButton, quietButtonColour);
    skipButton.setTooltip (utf8 ("この版の知らせを二度と出しません（次の新しい版では また出ます）"));
    laterButton.setButtonText (bilingual ("Later", utf8 ("あとで")));
    styleButton (laterButton, quietButtonColour);
    laterButton.setTooltip (utf8 ("いまは閉じます。次に画面を開いたとき また出ます"));

    updateButton.onClick = [this]
    {
        // Calling an empty std::function throws, so a button without a handler does nothing.
        if (onUpdate)
            onUpdate();
    };
    skipButton.onClick = [this]
    {
        if (onSkip)
            onSkip();
    };
    laterButton.onClick = [this]
    {
        if (onLater)
            onLater();
    };

    // The labels, editor and buttons have different types, so the list names their common base
    // explicitly.
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &versionLabel, &notesHeaderLabel,
                                                                 &notesBox, &updateButton, &skipButton, &laterButton })
        addAndMakeVisible (child);

    // Lets the dialog take keyboard focus, so that keyPressed can receive Escape; it does not grab
    // the focus by itself.
    setWantsKeyboardFocus (true);
}

void VelmikUpdateDialog::setInfo (const juce::String& productName, const juce::String& runningVersion,
                                  const juce::String& latestVersion, const juce::String& notes)
{
    // The "v" is added here, so versions come without it: 1.2.0 and 1.3.0 read "v1.2.0 → v1.3.0".
    versionLabel.setText (productName + "   v" + runningVersion + utf8 (" → v") + latestVersion,
                          juce::dontSendNotification);

    // Notes of nothing but spaces or line feeds count as missing and get the fallback text.
    const auto trimmed = notes.trim();
    notesBox.setText (trimmed.isNotEmpty() ? trimmed
                                           : juce::String ("No change log was provided.") + utf8 ("／")
                                                 + utf8 ("変更点の記載はありません"),
                      false);
    // Long notes then show from their first line; false moves the caret without selecting text.
    notesBox.moveCaretToTop (false);
}

juce::Rectangle<int> VelmikUpdateDialog::boxBounds (int width, int height)
{
    // Takes 86% of each dimension within fixed limits: 400 by 300 gives a 344 by 258 box at (28,
    // 21). The minimum wins in a small dialog, so at height 200 the box is 210 high and starts at
    // y = -5.
    const auto boxWidth = juce::jlimit (280, 460, juce::roundToInt (width * 0.86));
    const auto boxHeight = juce::jlimit (210, 300, juce::roundToInt (height * 0.86));
    return { width / 2 - boxWidth / 2, height / 2 - boxHeight / 2, boxWidth, boxHeight };
}

void VelmikUpdateDialog::paint (juce::Graphics& g)
{
    // The alpha of 0xb0 lets what lies behind show through dimmed; the shadow and box must be
    // drawn after it.
    g.fillAll (juce::Colour (0xb0000000));

    const auto box = boxBounds (getWidth(), getHeight());
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8)0x99), 18, {}).drawForRectangle (g, box);

    g.setColour (boxColour);
    g.fillRoundedRectangle (box.toFloat(), 10.0f);
    g.setColour (lineColour);
    g.drawRoundedRectangle (box.toFloat(), 10.0f, 1.0f);

    // The title and version rows end 62 below the box top (20 + 24 + 18), so 66 falls within the
    // 14 pixel gap that resized leaves under them.
    const auto lineY = (float)(box.getY() + 66);
    const auto lineX = (float)(box.getX() + innerMargin);
    g.drawLine (lineX, lineY, lineX + (float)juce::jmax (box.getWidth() - 2 * innerMargin, 0), lineY, 1.0f);
}

void VelmikUpdateDialog::resized()
{
    auto inner = boxBounds (getWidth(), getHeight()).reduced (innerMargin);

    titleLabel.setBounds (inner.removeFromTop (24));
    versionLabel.setBounds (inner.removeFromTop (18));
    inner.removeFromTop (14);

    // The bottom rows are cut off before the notes, which get whatever height remains: 102 in a
    // 300 high box, but only 12 in a 210 high one.
    updateButton.setBounds (inner.removeFromBottom (32));
    inner.removeFromBottom (8);
    auto row = inner.removeFromBottom (30);
    inner.removeFromBottom (12);

    notesHeaderLabel.setBounds (inner.removeFromTop (16));
    inner.removeFromTop (4);
    notesBox.setBounds (inner);

    // Later gets 38% of the row after the 8 pixel gap, leaving more room for the longer Skip text:
    // a 420 wide row splits into 157, 8 and 255.
    const auto laterWidth = juce::jmin (row.getWidth(), juce::roundToInt ((row.getWidth() - 8) * 0.38));
    laterButton.setBounds (row.removeFromLeft (laterWidth));
    row.removeFromLeft (juce::jmin (8, row.getWidth()));
    skipButton.setBounds (row);
}

bool VelmikUpdateDialog::keyPressed (const juce::KeyPress& key)
{
    // Escape with Shift, Ctrl or Alt is left unhandled and returns false, so JUCE can offer it to
    // the parent component.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isShiftDown()
        && ! key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown())
    {
        if (onLater)
            onLater();
        // Plain Escape is consumed even when no onLater is set.
        return true;
    }
    return false;
}
