#include "editor/PresetPanel.h"
#include "processor/FactoryPresets.h"

namespace
{
const juce::String myPresets ("My Presets");
const juce::String saveCardText ("+ Save Current");
const juce::String namePrompt ("Enter preset name");
const juce::Colour userAccent { 0xff8fa0b8 }, greyText { 0xff7f8a9c };
constexpr int scrollBarThickness = 10;
} // namespace

const juce::Colour PresetPanel::categoryPalette[11] = {
    juce::Colour (0xff9aa6b8), juce::Colour (0xffe9608e), juce::Colour (0xffe0a13a), juce::Colour (0xffc069e0),
    juce::Colour (0xff8b7bf0), juce::Colour (0xff4fbf6b), juce::Colour (0xff4a90e2), juce::Colour (0xffa9cf4a),
    juce::Colour (0xff45c0b0), juce::Colour (0xff33c1c9), juce::Colour (0xffe0565f),
};

//==============================================================================
class PresetPanel::Card : public juce::Component
{
public:
    juce::String title;
    juce::Colour accent { juce::Colours::transparentBlack };
    bool deletable = false;
    bool isAction = false;
    std::function<void()> onClick, onDelete;

    bool inDeleteZone (juce::Point<int> p) const
    {
        return deletable && p.x > getWidth() - deleteZone && p.y < deleteZone;
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = getWidth(), h = getHeight();
        const juce::Rectangle<float> r (4.0f, 4.0f, (float)juce::jmax (w - 8, 0), (float)juce::jmax (h - 8, 0));

        auto background = juce::Colour (isAction ? 0xff1c2431 : 0xff232a38);
        if (hovered)
            background = background.brighter (0.1f);
        g.setColour (background);
        g.fillRoundedRectangle (r, 8.0f);

        if (isAction)
        {
            g.setColour (greyText);
            g.drawRoundedRectangle (4.5f, 4.5f, (float)juce::jmax (w - 9, 0), (float)juce::jmax (h - 9, 0), 8.0f, 1.0f);
        }
        else
        {
            g.setColour (accent);
            g.fillRoundedRectangle (4.0f, 4.0f, (float)juce::jmax (w - 8, 0), 4.0f, 2.0f);
            g.fillEllipse (14.0f, 20.0f, 12.0f, 12.0f);
        }

        g.setColour (isAction ? juce::Colours::white.withAlpha ((juce::uint8)0xd9) : juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<int> (10, 8, juce::jmax (w - 20, 0), juce::jmax (h - 16, 0)),
                    juce::Justification::centredBottom, true);

        if (deletable)
        {
            const auto s = juce::jmin (w, deleteZone), t = juce::jmin (h, deleteZone);
            const auto zx = (float)(w - s);
            if (hoverOnDelete)
            {
                g.setColour (juce::Colour (0xffe0565f));
                g.fillEllipse (zx + 6.0f, 6.0f, (float)juce::jmax (s - 12, 0), (float)juce::jmax (t - 12, 0));
            }
            g.setColour (hoverOnDelete ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8)0x8c));
            const auto dx = (float)juce::jmax (s - 24, 0), dy = (float)juce::jmax (t - 24, 0);
            g.drawLine (zx + 12.0f, 12.0f, zx + 12.0f + dx, 12.0f + dy, 2.0f);
            g.drawLine (zx + 12.0f, 12.0f + dy, zx + 12.0f + dx, 12.0f, 2.0f);
        }
    }

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = hoverOnDelete = false;
        repaint();
    }

    void mouseMove (const juce::MouseEvent& event) override
    {
        const auto onDeleteNow = inDeleteZone (event.getPosition());
        if (onDeleteNow != hoverOnDelete)
        {
            hoverOnDelete = onDeleteNow;
            repaint();
        }
    }

    void mouseUp (const juce::MouseEvent& event) override
    {
        const auto& action = inDeleteZone (event.getPosition()) ? onDelete : onClick;
        if (action)
            action();
    }

private:
    bool hovered = false, hoverOnDelete = false;
};

//==============================================================================
PresetPanel::PresetPanel (UserPresetStore& presetStore)
    : store (presetStore)
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setViewedComponent (&cardHolder, false);

    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0f141c));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f3742));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4a90e2));

    closeButton.onClick = [this] { setVisible (false); };
    saveButton.onClick = [this] { commitNameEntry(); };
    nameEditor.onReturnKey = [this] { commitNameEntry(); };
    cancelButton.onClick = [this] { cancelNameEntry(); };
    nameEditor.onEscapeKey = [this] { cancelNameEntry(); };

    addAndMakeVisible (closeButton);
    addAndMakeVisible (viewport);
    addChildComponent (nameEditor);
    addChildComponent (saveButton);
    addChildComponent (cancelButton);
    setVisible (false);
}

PresetPanel::~PresetPanel()
{
    viewport.setViewedComponent (nullptr, false);
}

juce::Component* PresetPanel::getCard (int index) const
{
    return cards[index];
}

juce::String PresetPanel::getCardTitle (int index) const
{
    return cards[index] != nullptr ? cards[index]->title : juce::String();
}

juce::Colour PresetPanel::getCardAccent (int index) const
{
    return cards[index] != nullptr ? cards[index]->accent : juce::Colour();
}

juce::Rectangle<int> PresetPanel::boxBounds (int width, int height)
{
    const auto w = juce::jmin (width - 60, 940), h = juce::jmin (height - 60, 600);
    return { width / 2 - w / 2, height / 2 - h / 2, w, h };
}

void PresetPanel::openPanel()
{
    hideNameEntry();
    rebuildCategories();
    if (! juce::isPositiveAndBelow (selectedCategory, categories.size()))
        selectedCategory = 0;
    setListVisible (true);
    rebuildCards (selectedCategory);
    setVisible (true);
    toFront (true);
    resized();
}

void PresetPanel::rebuildCategories()
{
    categoryButtons.clear();
    categories = getFactoryCategories();
    categories.add (myPresets);

    for (int i = 0; i < categories.size(); ++i)
    {
        auto* button = categoryButtons.add (new juce::TextButton (categories[i]));
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b2330));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3646));
        button->setColour (juce::TextButton::textColourOffId, greyText);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button->onClick = [this, i]
        {
            if (juce::isPositiveAndBelow (i, categories.size()))
            {
                rebuildCards (i);
                repaint();
            }
        };
        addAndMakeVisible (button);
    }
}

void PresetPanel::rebuildCards (int index)
{
    selectedCategory = index;
    cards.clear();

    if (index == categories.size() - 1)
    {
        for (const auto& name : store.getUserPresetNames())
        {
            auto* card = cards.add (new Card());
            card->title = name;
            card->accent = userAccent;
            card->deletable = true;
            card->onClick = [this, name]
            {
                if (onUserPresetChosen)
                    onUserPresetChosen (name);
                setVisible (false);
            };
            card->onDelete = [this, name] { deleteLater (name); };
        }
        auto* save = cards.add (new Card());
        save->title = saveCardText;
        save->isAction = true;
        save->onClick = [this] { beginNameEntry(); };
    }
    else
    {
        const auto& presets = getFactoryPresets();
        const auto accent = categoryPalette[((index % 11) + 11) % 11];
        for (int j = 0; j < (int)presets.size(); ++j)
            if (categories[index] == presets[(size_t)j].category)
            {
                auto* card = cards.add (new Card());
                card->title = presets[(size_t)j].name;
                card->accent = accent;
                card->onClick = [this, j]
                {
                    if (onFactoryPresetChosen)
                        onFactoryPresetChosen (j);
                    setVisible (false);
                };
            }
    }

    for (auto* card : cards)
        cardHolder.addAndMakeVisible (card);
    for (int i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setToggleState (i == index, juce::dontSendNotification);

    viewport.setViewPosition (0, 0);
    layoutCards();
}

void PresetPanel::deleteLater (const juce::String& name)
{
    // The card that asked is deleted by the rebuild, so the work waits for the message loop.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PresetPanel> (this), name]
        {
            if (safe == nullptr)
                return;
            if (! safe->store.deletePreset (name))
                showSaveError();
            if (safe->onPresetListChanged)
                safe->onPresetListChanged();
            safe->rebuildCards (safe->selectedCategory);
        });
}

void PresetPanel::layoutCards()
{
    const auto usable = juce::jmax (120, viewport.getWidth() - scrollBarThickness - 2);
    const auto cardWidth = (usable - 20) / 3;
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds ((cardWidth + 10) * (i % 3), (i / 3) * cardPitch, cardWidth, cardHeight);

    cardHolder.setSize (usable, juce::jmax (viewport.getHeight(), ((cards.size() + 2) / 3) * cardPitch));
}

void PresetPanel::setListVisible (bool visible)
{
    viewport.setVisible (visible);
    for (auto* button : categoryButtons)
        button->setVisible (visible);
}

void PresetPanel::hideNameEntry()
{
    nameEntryActive = false;
    nameEditor.setVisible (false);
    saveButton.setVisible (false);
    cancelButton.setVisible (false);
}

void PresetPanel::beginNameEntry()
{
    nameEntryActive = true;
    setListVisible (false);
    nameEditor.clear();
    nameEditor.setTextToShowWhenEmpty (namePrompt, greyText);
    saveButton.setButtonText ("Save");
    nameEditor.setVisible (true);
    saveButton.setVisible (true);
    cancelButton.setVisible (true);
    resized();
    nameEditor.toFront (true);
    nameEditor.grabKeyboardFocus();
    repaint();
}

void PresetPanel::commitNameEntry()
{
    const auto name = nameEditor.getText().trim();
    hideNameEntry();

    if (name.isNotEmpty())
    {
        if (store.savePreset (name))
        {
            if (onUserPresetSaved)
                onUserPresetSaved (name);
        }
        else
        {
            showSaveError();
        }
        if (onPresetListChanged)
            onPresetListChanged();
    }

    setListVisible (true);
    rebuildCards (selectedCategory);
    resized();
    repaint();
}

void PresetPanel::cancelNameEntry()
{
    hideNameEntry();
    setListVisible (true);
    repaint();
}

void PresetPanel::showSaveError()
{
    juce::AlertWindow::showMessageBoxAsync (
        juce::MessageBoxIconType::WarningIcon, "Could not save presets",
        "Writing to the file failed. Please check the free disk space and the write permission for the folder.");
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto box = boxBounds (getWidth(), getHeight());
    const auto x = (float)box.getX(), y = (float)box.getY(), w = (float)box.getWidth(), h = (float)box.getHeight();

    g.fillAll (juce::Colour (0x9e000000));
    g.setColour (juce::Colour (0xff141a24));
    g.fillRoundedRectangle (box.toFloat(), 12.0f);
    g.setColour (juce::Colour (0xff2f3742));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 12.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("Presets", juce::Rectangle<float> (x + 20.0f, y + 14.0f, 300.0f, 26.0f),
                juce::Justification::centredLeft, true);

    const auto inner = box.reduced (20);
    if (! nameEntryActive)
    {
        g.setColour (juce::Colour (0xff232c38));
        const auto top = inner.getY() + juce::jmin (inner.getHeight(), 44);
        g.fillRect (box.getX() + 176, top, 1, inner.getBottom() - top);
        return;
    }

    g.setColour (juce::Colour (0xf0141a24));
    g.fillRect (juce::Rectangle<float> (x + 2.0f, y + 50.0f, juce::jmax (w - 4.0f, 0.0f),
                                        juce::jmax (juce::jmax (h - 48.0f, 0.0f) - 4.0f, 0.0f)));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (namePrompt, juce::Rectangle<int> (getWidth() / 2 - 220, getHeight() / 2 - 48, 440, 22),
                juce::Justification::centredLeft, true);
}

void PresetPanel::resized()
{
    const auto box = boxBounds (getWidth(), getHeight());
    closeButton.setBounds (box.getRight() - 40, box.getY() + 12, 28, 28);

    auto inner = box.reduced (20);
    inner.removeFromTop (juce::jmin (inner.getHeight(), 44));
    const auto headerBottom = inner.getY();
    const auto remaining = inner.getHeight();

    auto column = inner.removeFromLeft (juce::jmin (inner.getWidth(), 150));
    inner.removeFromLeft (juce::jmin (inner.getWidth(), 13));
    viewport.setBounds (inner);

    const auto n = categoryButtons.size();
    const auto rowHeight = n == 0 ? 30 : juce::jlimit (18, 30, (remaining - 4 * n + 4) / n);
    for (int i = 0; i < n; ++i)
        categoryButtons[i]->setBounds (column.getX(), headerBottom + i * (rowHeight + 4), column.getWidth(), rowHeight);

    layoutCards();

    if (nameEntryActive)
    {
        const auto cx = getWidth() / 2, cy = getHeight() / 2;
        nameEditor.setBounds (cx - 218, cy - 18, 330, 36);
        saveButton.setBounds (cx + 116, cy - 18, 62, 36);
        cancelButton.setBounds (cx + 182, cy - 18, 36, 36);
    }
}

void PresetPanel::mouseUp (const juce::MouseEvent& event)
{
    if (! boxBounds (getWidth(), getHeight()).contains (event.getPosition()))
        setVisible (false);
}
