/*
 * Draws and runs the preset browser: a column of categories, a scrolling grid of cards, and a name
 * entry that takes the list's place to save, to rename or to ask about a taken name. openPanel
 * refreshes the store, then builds categories and cards, in that order. Changes to user presets go
 * to the store first and then out through onPresetListChanged and onSelectionChanged; what is
 * loaded comes back in through showLoadedPreset, which sets the marks. The mode field ties it
 * together: paint, resized, Esc and the entry's buttons all act by it.
 */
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

// Indexed by the category's position, wrapping after the eleventh; user presets take userAccent
// instead.
const juce::Colour PresetPanel::categoryPalette[11] = {
    juce::Colour (0xff9aa6b8), juce::Colour (0xffe9608e), juce::Colour (0xffe0a13a), juce::Colour (0xffc069e0),
    juce::Colour (0xff8b7bf0), juce::Colour (0xff4fbf6b), juce::Colour (0xff4a90e2), juce::Colour (0xffa9cf4a),
    juce::Colour (0xff45c0b0), juce::Colour (0xff33c1c9), juce::Colour (0xffe0565f),
};

//==============================================================================
class PresetPanel::Card : public juce::Component
{
public:
    // The parts of a card that answer the pointer differently. none stands for points outside the
    // card and for the whole of a deleted card.
    enum class Zone
    {
        none,
        body,
        rename,
        remove,
    };

    juce::String title;
    juce::Colour accent { juce::Colours::transparentBlack };
    int program = -1;    // the factory program the card loads, or -1
    bool isUser = false; // a user preset, renamed and deleted from its corner buttons
    // The card that starts saving the current settings: drawn with an outline, without accent bar,
    // dot or mark.
    bool isAction = false;
    // Any of these may be empty; an empty one is skipped.
    std::function<void()> onClick, onRename, onDelete, onUndo;

    Card()
    {
        undoButton.setComponentID ("undoButton");
        undoButton.setWantsKeyboardFocus (false);
        undoButton.onClick = [this]
        {
            if (onUndo)
                onUndo();
        };
        // Added hidden: showDeleted brings it up and showRestored hides it again.
        addChildComponent (undoButton);
    }

    bool isMarked() const noexcept { return marked; }
    // Repaints only on a real change, so updateMarks can run over all the cards each time.
    void setMarked (bool shouldBeMarked)
    {
        if (std::exchange (marked, shouldBeMarked) != shouldBeMarked)
            repaint();
    }

    // The removed preset is itself the deleted state, with no flag to keep in step. showDeleted
    // therefore needs a valid tree, which deleteUserPreset checks first.
    bool isDeleted() const noexcept { return removedPreset.isValid(); }
    const juce::ValueTree& getRemovedPreset() const noexcept { return removedPreset; }
    bool wasLoadedWhenDeleted() const noexcept { return wasLoaded; }

    // The card stays in its place, inert but for its undo button, which lies away from the
    // corner buttons: the second click of a double-click on the cross finds nothing to do.
    void showDeleted (const juce::ValueTree& preset, bool loadedWhenDeleted)
    {
        removedPreset = preset;
        wasLoaded = loadedWhenDeleted;
        hoverZone = Zone::none;
        marked = false;
        undoButton.setVisible (true);
        repaint();
    }

    // Emptying the tree ends the deleted state, so the store must have been given the preset
    // before this call.
    void showRestored()
    {
        removedPreset = {};
        undoButton.setVisible (false);
        repaint();
    }

    // Corners count only on user cards: on a factory card the same spot is body and loads the
    // preset. A deleted card answers none everywhere, which turns off its corner highlights and
    // its clicks together.
    Zone zoneAt (juce::Point<int> p) const
    {
        if (! getLocalBounds().contains (p) || isDeleted())
            return Zone::none;
        if (isUser && deleteArea (getWidth()).contains (p))
            return Zone::remove;
        if (isUser && renameArea (getWidth()).contains (p))
            return Zone::rename;
        return Zone::body;
    }

    void resized() override { undoButton.setBounds (undoArea (getHeight())); }

    void paint (juce::Graphics& g) override
    {
        if (isDeleted())
            paintDeleted (g);
        else
            paintPreset (g);
    }

    void mouseEnter (const juce::MouseEvent& event) override
    {
        hovered = true;
        hoverZone = zoneAt (event.getPosition());
        repaint();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        hovered = false;
        hoverZone = Zone::none;
        repaint();
    }

    void mouseMove (const juce::MouseEvent& event) override
    {
        if (const auto zone = zoneAt (event.getPosition()); zone != hoverZone)
        {
            hoverZone = zone;
            repaint();
        }
    }

    void mouseDown (const juce::MouseEvent& event) override { pressedZone = zoneAt (event.getPosition()); }

    void mouseUp (const juce::MouseEvent& event) override
    {
        // A click acts where it was pressed and released; the second click of a double-click
        // lands on whatever the first one left under the pointer, and does nothing.
        const auto zone = zoneAt (event.getPosition());
        // The exchange clears the pressed zone even when the click is refused, so no press is left
        // over for a later release. Pressed on the cross and released on the body compares remove
        // with body and does nothing.
        if (zone != std::exchange (pressedZone, Zone::none) || event.getNumberOfClicks() > 1)
            return;

        // none falls through to onClick here and is stopped by the next check. The action runs
        // from inside the card's own member, so it must not delete the card before it returns.
        const auto& action = zone == Zone::remove ? onDelete : zone == Zone::rename ? onRename : onClick;
        if (zone != Zone::none && action)
            action();
    }

private:
    void paintPreset (juce::Graphics& g)
    {
        const auto w = getWidth(), h = getHeight();
        const juce::Rectangle<float> r (4.0f, 4.0f, (float)juce::jmax (w - 8, 0), (float)juce::jmax (h - 8, 0));

        // The action colour wins over the marked one, and hovering brightens whichever was chosen.
        auto background = juce::Colour (isAction ? 0xff1c2431 : marked ? 0xff2b3445 : 0xff232a38);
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
            if (marked)
            {
                // Pulled in by half of the 2-pixel stroke, so the ring's outer edge lies on the
                // card's edge.
                g.drawRoundedRectangle (r.reduced (1.0f), 7.0f, 2.0f);
                g.setColour (juce::Colours::white);
                // Centred in the accent dot: both have their middle at (20, 26), as 14 + 6 = 17 +
                // 3 and 20 + 6 = 23 + 3.
                g.fillEllipse (17.0f, 23.0f, 6.0f, 6.0f);
            }
        }

        g.setColour (isAction ? juce::Colours::white.withAlpha ((juce::uint8)0xd9) : juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<int> (10, 8, juce::jmax (w - 20, 0), juce::jmax (h - 16, 0)),
                    juce::Justification::centredBottom, true);

        if (isUser)
        {
            paintCornerButton (
                g, renameArea (w), hoverZone == Zone::rename, juce::Colour (0xff3a4456),
                [] (juce::Graphics& icon, juce::Point<float> c)
                {
                    // A pencil, pointing down to the left. Its edges fall where the rasteriser gives
                    // the same pixels whichever area is repainted (a pencil 3.5 wide did not).
                    juce::Path pencil;
                    pencil.addRectangle (-1.5f, -7.0f, 3.0f, 9.5f);
                    pencil.addTriangle (-1.5f, 3.5f, 1.5f, 3.5f, 0.0f, 6.5f);
                    // The tip starts straight below the centre at (0, 6.5); the turn by 45 degrees
                    // takes it to about (-4.6, 4.6), and y grows downwards.
                    icon.fillPath (
                        pencil, juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f).translated (c));
                });
            paintCornerButton (g, deleteArea (w), hoverZone == Zone::remove, juce::Colour (0xffe0565f),
                               [] (juce::Graphics& icon, juce::Point<float> c)
                               {
                                   icon.drawLine (c.x - 5.0f, c.y - 5.0f, c.x + 5.0f, c.y + 5.0f, 2.0f);
                                   icon.drawLine (c.x - 5.0f, c.y + 5.0f, c.x + 5.0f, c.y - 5.0f, 2.0f);
                               });
        }
    }

    // Sets the colour and passes the middle of the area, so an icon only draws its shape around
    // that point. Both corner buttons share this, and with it the same lit and unlit look.
    template <typename Icon>
    static void paintCornerButton (juce::Graphics& g, juce::Rectangle<int> area, bool lit, juce::Colour litColour,
                                   Icon&& icon)
    {
        if (lit)
        {
            g.setColour (litColour);
            g.fillEllipse (area.toFloat().reduced (6.0f));
        }
        g.setColour (lit ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8)0x8c));
        icon (g, area.toFloat().getCentre());
    }

    // Takes no notice of hover or mark, so the card looks the same under the pointer. The undo
    // button is a child and paints itself on top.
    void paintDeleted (juce::Graphics& g)
    {
        const auto w = getWidth();
        const juce::Rectangle<float> r (4.5f, 4.5f, (float)juce::jmax (w - 9, 0),
                                        (float)juce::jmax (getHeight() - 9, 0));
        g.setColour (juce::Colour (0xff1a202b));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (juce::Colour (0xff2f3742));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);

        g.setColour (greyText);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<int> (14, 12, juce::jmax (w - 28 - deleteZone, 0), 18),
                    juce::Justification::centredLeft, true);
        g.setColour (greyText.darker (0.3f));
        g.setFont (juce::Font (11.0f));
        g.drawText ("Deleted", juce::Rectangle<int> (14, 30, juce::jmax (w - 28, 0), 14),
                    juce::Justification::centredLeft, true);
    }

    juce::TextButton undoButton { "Undo" };
    juce::ValueTree removedPreset;
    bool wasLoaded = false;
    bool marked = false;
    // hovered brightens the whole card, while hoverZone lights a single corner button.
    bool hovered = false;
    Zone hoverZone = Zone::none, pressedZone = Zone::none;
};

//==============================================================================
PresetPanel::PresetPanel (UserPresetStore& presetStore)
    : store (presetStore)
{
    // Esc reaches the browser wherever in it the user clicked: its buttons leave the focus to it.
    setWantsKeyboardFocus (true);
    // A click on the panel's own surface leaves the focus where it is, for instance in the name
    // editor.
    setMouseClickGrabsKeyboardFocus (false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    // false: the panel keeps ownership of cardHolder and the viewport must not delete it.
    viewport.setViewedComponent (&cardHolder, false);

    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0f141c));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f3742));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4a90e2));

    closeButton.onClick = [this] { setVisible (false); };
    saveButton.onClick = [this] { commitNameEntry(); };
    nameEditor.onReturnKey = [this] { commitNameEntry(); };
    cancelButton.onClick = [this] { returnToList(); };
    // The editor handles Esc itself while it has the focus, so the key is passed on to the same
    // stepBack that keyPressed uses.
    nameEditor.onEscapeKey = [this] { stepBack(); };
    replaceButton.onClick = [this] { replaceTakenName(); };
    keepButton.onClick = [this] { keepTakenName(); };

    for (auto* button : { &closeButton, &saveButton, &cancelButton, &replaceButton, &keepButton })
        button->setWantsKeyboardFocus (false);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (viewport);
    for (auto* child : std::initializer_list<juce::Component*> { &nameEditor, &saveButton, &cancelButton,
                                                                 &replaceButton, &keepButton })
        addChildComponent (child);
    setVisible (false);
}

PresetPanel::~PresetPanel()
{
    // Takes cardHolder out while both components still exist, whatever order the members are
    // destroyed in.
    viewport.setViewedComponent (nullptr, false);
}

// OwnedArray gives null for an index out of range; the getters below turn that into an empty
// title, a default colour or false.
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

bool PresetPanel::isCardMarked (int index) const
{
    return cards[index] != nullptr && cards[index]->isMarked();
}

bool PresetPanel::isCardDeleted (int index) const
{
    return cards[index] != nullptr && cards[index]->isDeleted();
}

// Centred, with at least 30 left free on each side up to the largest size. A 1460 x 620 panel
// gives a width of min (1400, 940) = 940 and a height of min (560, 600) = 560, placed at (260,
// 30).
juce::Rectangle<int> PresetPanel::boxBounds (int width, int height)
{
    const auto w = juce::jmin (width - 60, 940), h = juce::jmin (height - 60, 600);
    return { width / 2 - w / 2, height / 2 - h / 2, w, h };
}

// Room for the scroll bar is taken off whether or not it shows, so the cards keep their width when
// it appears.
int PresetPanel::usableWidth (int viewportWidth)
{
    return juce::jmax (120, viewportWidth - scrollBarThickness - 2);
}

// Three columns with two gaps of 10. A viewport 737 wide leaves 725 usable and cards of (725 - 20)
// / 3 = 235; index 4 is then column 1, row 1, at x = 245 and y = cardPitch.
juce::Rectangle<int> PresetPanel::cardArea (int viewportWidth, int index)
{
    const auto cardWidth = (usableWidth (viewportWidth) - 20) / 3;
    return { (cardWidth + 10) * (index % 3), (index / 3) * cardPitch, cardWidth, cardHeight };
}

// Bottom left, 10 in from both edges: it starts 38 above the bottom and is 28 high.
juce::Rectangle<int> PresetPanel::undoArea (int cardHeight)
{
    return { 10, cardHeight - 38, 72, 28 };
}

juce::Rectangle<int> PresetPanel::deleteArea (int cardWidth)
{
    return { cardWidth - deleteZone, 0, deleteZone, deleteZone };
}

// The delete square moved left by its own width. The two touch without overlapping, so zoneAt may
// test them in either order.
juce::Rectangle<int> PresetPanel::renameArea (int cardWidth)
{
    return deleteArea (cardWidth) - juce::Point<int> (deleteZone, 0);
}

// The order counts: the store is refreshed before anything reads it, and categoryOf and
// rebuildCards need the categories in place. hideNameEntry comes first so that a name entry or
// question left from last time does not reappear.
void PresetPanel::openPanel()
{
    hideNameEntry();
    showPresetsOnDisk();
    rebuildCategories();
    // The browser opens where the loaded preset is, when it is one of the list.
    if (const auto category = categoryOf (loaded); category >= 0)
        selectedCategory = category;
    else if (! juce::isPositiveAndBelow (selectedCategory, categories.size()))
        selectedCategory = 0;
    setListVisible (true);
    rebuildCards (selectedCategory);
    setVisible (true);
    toFront (true);
    // Places the category buttons made just now: rebuildCards lays out only the cards, and an
    // unchanged panel size brings no resized of its own.
    resized();
}

void PresetPanel::showLoadedPreset (const PresetSelection& selection)
{
    loaded = selection;
    updateMarks();
}

// User presets are known by name alone, and the name counts only while the selection says that it
// is a user preset.
bool PresetPanel::isLoaded (const juce::String& userPreset) const
{
    return loaded.program == PresetSelection::userPreset && loaded.user == userPreset;
}

// User and action cards carry program -1. The test for >= 0 keeps that from matching a negative
// loaded.program, whatever the selection uses when no factory preset is loaded.
void PresetPanel::updateMarks()
{
    for (auto* card : cards)
        card->setMarked (
            ! card->isDeleted()
            && ((card->program >= 0 && card->program == loaded.program) || (card->isUser && isLoaded (card->title))));
}

// Needs categories to be filled. User presets belong to the last entry, because rebuildCategories
// adds My Presets after the factory ones. A user name no longer stored or a program out of range
// gives -1, and openPanel then keeps the category it had.
int PresetPanel::categoryOf (const PresetSelection& selection) const
{
    if (selection.program == PresetSelection::userPreset)
        return store.getUserPresetNames().contains (selection.user) ? categories.size() - 1 : -1;
    const auto& presets = getFactoryPresets();
    if (! juce::isPositiveAndBelow (selection.program, (int)presets.size()))
        return -1;
    return categories.indexOf (presets[(size_t)selection.program].category);
}

void PresetPanel::showPresetsOnDisk()
{
    // What other instances saved, renamed or deleted since: the selector follows too.
    if (store.refresh() && onPresetListChanged)
        onPresetListChanged();
}

// Buttons and categories share their indexes, which rebuildCards and resized rely on. The old
// buttons are deleted here, so this must not be called from one of their clicks.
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
        button->setWantsKeyboardFocus (false);
        button->onClick = [this, i]
        {
            if (juce::isPositiveAndBelow (i, categories.size()))
            {
                // Done on each click, so choosing My Presets again is enough to see a change made
                // elsewhere.
                showPresetsOnDisk();
                rebuildCards (i);
                repaint();
            }
        };
        addAndMakeVisible (button);
    }
}

// Deletes all the cards, so a card's own callback must not call it directly; deleteUserPreset
// defers it for that reason. Deleted cards go too, and with them their undo: switching the
// category gives up the chance to bring a preset back.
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
            card->isUser = true;
            card->onClick = [this, name]
            {
                if (onUserPresetChosen)
                    onUserPresetChosen (name);
                setVisible (false);
            };
            card->onRename = [this, name] { beginNameEntry (name); };
            // Delete and undo take the card itself, since it stays in place to show the deleted
            // state. The card owns these lambdas, so the pointer lives as long as they do.
            card->onDelete = [this, card] { deleteUserPreset (*card); };
            card->onUndo = [this, card] { restoreUserPreset (*card, IfNameTaken::keepOther); };
        }
        auto* save = cards.add (new Card());
        save->title = saveCardText;
        save->isAction = true;
        save->onClick = [this] { beginNameEntry ({}); };
    }
    else
    {
        const auto& presets = getFactoryPresets();
        // The double modulo keeps the index within 0 to 10 for any int: 12 gives 1, and -1 gives
        // (-1 + 11) % 11 = 10.
        const auto accent = categoryPalette[((index % 11) + 11) % 11];
        for (int j = 0; j < (int)presets.size(); ++j)
            if (categories[index] == presets[(size_t)j].category)
            {
                auto* card = cards.add (new Card());
                card->title = presets[(size_t)j].name;
                card->accent = accent;
                // The position in the whole factory list, not within the category: updateMarks
                // compares it with loaded.program.
                card->program = j;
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
    // With a notification each change would count as a click and lead back into this method.
    for (int i = 0; i < categoryButtons.size(); ++i)
        categoryButtons[i]->setToggleState (i == index, juce::dontSendNotification);

    updateMarks();
    viewport.setViewPosition (0, 0);
    layoutCards();
}

// The loaded state and the preset's data are read before removePreset, as undo needs both and they
// cannot be had afterwards. The card is then switched to its deleted look rather than removed, so
// the other cards do not move under the pointer.
void PresetPanel::deleteUserPreset (Card& card)
{
    const auto name = card.title;
    const auto wasLoaded = isLoaded (name);
    const auto removed = store.findPreset (name);
    const auto outcome = store.removePreset (name);
    // Both failures are reported, but only unreadable stops the deletion: after a failed write the
    // preset is gone from this instance's list.
    if (outcome == Outcome::unreadable || outcome == Outcome::writeFailed)
        showSaveError (outcome);
    if (outcome == Outcome::unreadable)
        return; // nothing changed: the card stays as it was
    // card is used again below, so the listener must not cause the cards to be rebuilt.
    if (onPresetListChanged)
        onPresetListChanged();

    if (! removed.isValid())
    {
        // Gone before (another instance deleted it): nothing to bring back. The card that
        // asked goes with the rebuild, so that waits for the message loop.
        juce::MessageManager::callAsync (
            [safe = juce::Component::SafePointer<PresetPanel> (this)]
            {
                if (safe != nullptr)
                    safe->rebuildCards (safe->selectedCategory);
            });
        return;
    }
    card.showDeleted (removed, wasLoaded);
    // The settings no longer come from a stored preset.
    if (wasLoaded && onSelectionChanged)
        onSelectionChanged ({});
}

// The undo button calls this with keepOther. If the name has been taken since, nothing is restored
// yet: the question opens, and its Replace button calls back here with replaceOther.
void PresetPanel::restoreUserPreset (Card& card, IfNameTaken ifTaken)
{
    const auto outcome = store.restorePreset (card.getRemovedPreset(), nextListedPreset (card), ifTaken);
    if (outcome == Outcome::nameTaken)
    {
        askToReplace (
            card.title,
            [this, safeCard = juce::Component::SafePointer<Card> (&card)]
            {
                if (safeCard != nullptr)
                    restoreUserPreset (*safeCard, IfNameTaken::replaceOther);
            },
            Mode::list);
        return;
    }
    if (outcome == Outcome::unreadable || outcome == Outcome::writeFailed)
        showSaveError (outcome);
    // The name entry is up only on the second pass, after a question; a plain undo never left the
    // list.
    if (mode != Mode::list)
        returnToList();
    if (outcome == Outcome::unreadable)
        return; // still deleted, with its undo button

    const auto wasLoaded = card.wasLoadedWhenDeleted();
    card.showRestored();
    if (onPresetListChanged)
        onPresetListChanged();
    // Back to the preset it was, unless another one has been loaded since.
    if (wasLoaded && loaded.program == PresetSelection::none && onSelectionChanged)
        onSelectionChanged ({ PresetSelection::userPreset, card.title });
    // showDeleted cleared the mark, so it is worked out again even if no selection was sent.
    updateMarks();
}

// Tells the store where the preset belonged by naming the next user card that is still there. With
// A, B, C, D and both B and C deleted, restoring B gives D. The save card is no user card, so a
// preset that stood last gives an empty string.
juce::String PresetPanel::nextListedPreset (const Card& card) const
{
    for (auto i = cards.indexOf (&card) + 1; i < cards.size(); ++i)
        if (cards[i]->isUser && ! cards[i]->isDeleted())
            return cards[i]->title;
    return {};
}

void PresetPanel::layoutCards()
{
    for (int i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (cardArea (viewport.getWidth(), i));

    // Rows are rounded up: 7 cards make (7 + 2) / 3 = 3 rows. The holder is never lower than the
    // viewport.
    cardHolder.setSize (usableWidth (viewport.getWidth()),
                        juce::jmax (viewport.getHeight(), ((cards.size() + 2) / 3) * cardPitch));
}

void PresetPanel::setListVisible (bool visible)
{
    viewport.setVisible (visible);
    for (auto* button : categoryButtons)
        button->setVisible (visible);
}

// Serves both the editable entry and the read-only question. The caller must set mode first:
// resized places these controls only outside list mode, and paint picks its prompt by it.
void PresetPanel::showNameEntry (bool editable)
{
    setListVisible (false);
    nameEditor.setReadOnly (! editable);
    nameEditor.setVisible (true);
    saveButton.setVisible (editable);
    cancelButton.setVisible (editable);
    replaceButton.setVisible (! editable);
    keepButton.setVisible (! editable);
    resized();
    if (editable)
    {
        nameEditor.toFront (true);
        nameEditor.grabKeyboardFocus();
    }
    else
    {
        // A question has nothing to type into, so the panel takes the focus and Esc arrives at
        // keyPressed.
        grabKeyboardFocus();
    }
    repaint();
}

// Also drops a waiting replace action, so an old question cannot be answered later. The list stays
// hidden until setListVisible is called, which returnToList and openPanel do.
void PresetPanel::hideNameEntry()
{
    mode = Mode::list;
    replaceTaken = nullptr;
    for (auto* child : std::initializer_list<juce::Component*> { &nameEditor, &saveButton, &cancelButton,
                                                                 &replaceButton, &keepButton })
        child->setVisible (false);
}

void PresetPanel::returnToList()
{
    hideNameEntry();
    setListVisible (true);
    resized();
    repaint();
}

// Goes back one level at a time. For a new preset whose name is taken, the first Esc returns to
// the name, the second to the list, and the third closes the browser.
void PresetPanel::stepBack()
{
    if (mode == Mode::asking)
        keepTakenName();
    else if (mode == Mode::naming)
        returnToList();
    else
        setVisible (false);
}

bool PresetPanel::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    stepBack();
    return true;
}

// An empty name means saving a new preset, any other name means renaming that one. presetToRename
// carries the difference on to commitNameEntry, storeName and paint.
void PresetPanel::beginNameEntry (const juce::String& presetName)
{
    mode = Mode::naming;
    presetToRename = presetName;
    nameEditor.setText (presetName, false);
    nameEditor.setTextToShowWhenEmpty (namePrompt, greyText);
    saveButton.setButtonText ("Save");
    showNameEntry (true);
    nameEditor.selectAll(); // typing replaces the old name
}

void PresetPanel::commitNameEntry()
{
    // Return pressed twice commits once.
    if (mode != Mode::naming)
        return;

    const auto name = nameEditor.getText().trim();
    // An unchanged name ends a rename without touching the store. Spaces at the ends are trimmed
    // before the comparison, so they do not count as a change.
    if (name.isEmpty() || name == presetToRename)
        returnToList();
    else
        storeName (name, IfNameTaken::keepOther);
}

// Runs once with keepOther and, if the user agrees to replace, again with replaceOther. A taken
// name or an unreadable file ends the run early with the entry still open; a failed write is
// reported and then handled like success.
void PresetPanel::storeName (const juce::String& name, IfNameTaken ifTaken)
{
    const auto renaming = presetToRename.isNotEmpty();
    const auto outcome =
        renaming ? store.renamePreset (presetToRename, name, ifTaken) : store.savePreset (name, ifTaken);
    if (outcome == Outcome::nameTaken)
    {
        askToReplace (
            name, [this, name] { storeName (name, IfNameTaken::replaceOther); }, Mode::naming);
        return;
    }

    if (outcome == Outcome::unreadable)
    {
        // Nothing was stored: the name stays in the entry, to try again.
        showSaveError (outcome);
        // When the call came from the question, mode is still asking, and commitNameEntry would
        // refuse the next try.
        mode = Mode::naming;
        nameEditor.setText (name, false);
        showNameEntry (true);
        return;
    }
    if (outcome == Outcome::writeFailed)
        showSaveError (outcome);
    // The list goes out before the selection, so that a listener can already find the new name
    // when it is told to select it.
    if (onPresetListChanged)
        onPresetListChanged();

    // A failed write still changed this instance's list.
    if ((outcome == Outcome::done || outcome == Outcome::writeFailed) && onSelectionChanged)
    {
        // A newly saved preset becomes the selection, and a renamed one stays it under its new
        // name. With B loaded, renaming A to B replaces B's contents, so the settings in use no
        // longer belong to a stored preset.
        if (! renaming || isLoaded (presetToRename))
            onSelectionChanged ({ PresetSelection::userPreset, name });
        else if (isLoaded (name)) // replaced by the renamed preset
            onSelectionChanged ({});
    }

    returnToList();
    // Reached from the entry's buttons or Return, never from a card, so the cards can be replaced
    // at once.
    rebuildCards (selectedCategory);
}

// Keeps the action until Replace is pressed. backTo is where Keep leads: to the name entry after a
// save or rename, to the list after an undo.
void PresetPanel::askToReplace (const juce::String& name, std::function<void()> replace, Mode backTo)
{
    mode = Mode::asking;
    replaceTaken = std::move (replace);
    modeAfterKeeping = backTo;
    nameEditor.setText (name, false);
    showNameEntry (false);
}

void PresetPanel::replaceTakenName()
{
    if (mode != Mode::asking)
        return;
    // The action may ask again (when another instance took the name meanwhile).
    const auto replace = std::exchange (replaceTaken, nullptr);
    // The local copy also keeps the captured name alive: storeName uses it by reference while a
    // new question may overwrite replaceTaken.
    if (replace)
        replace();
}

// Declines the replacement and changes nothing in the store. Esc on the question comes here too,
// through stepBack.
void PresetPanel::keepTakenName()
{
    if (mode != Mode::asking)
        return;
    replaceTaken = nullptr;
    if (modeAfterKeeping == Mode::naming)
    {
        // The name stays, to be changed.
        mode = Mode::naming;
        showNameEntry (true);
        nameEditor.selectAll();
    }
    else
    {
        returnToList();
    }
}

// Returns at once, so callers go on with their own handling behind the message. Any outcome but
// unreadable gets the write-failure text, so they must filter out the others first.
void PresetPanel::showSaveError (Outcome outcome)
{
    juce::AlertWindow::showMessageBoxAsync (
        juce::MessageBoxIconType::WarningIcon, "Could not save presets",
        outcome == Outcome::unreadable
            ? "The preset file could not be read, so nothing was changed and the file was left as it is. Another "
              "program (a virus scanner or a sync client) may be using it, or it may not be readable for you. "
              "Please try again in a moment."
            : "Writing to the file failed. Please check the free disk space and the write permission for the folder.");
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto box = boxBounds (getWidth(), getHeight());
    const auto x = (float)box.getX(), y = (float)box.getY(), w = (float)box.getWidth(), h = (float)box.getHeight();

    // Dims the whole panel, which covers more than the box; a click on the dimmed part closes the
    // browser.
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
    if (mode == Mode::list)
    {
        g.setColour (juce::Colour (0xff232c38));
        const auto top = inner.getY() + juce::jmin (inner.getHeight(), 44);
        // The divider stands in the middle of the 13-pixel gap that resized leaves: the column
        // ends at 20 + 150 = 170 and the cards begin at 183, which leaves 6 on each side of the
        // line at 176.
        g.fillRect (box.getX() + 176, top, 1, inner.getBottom() - top);
        return;
    }

    g.setColour (juce::Colour (0xf0141a24));
    // Covers the box below its title and stops 2 short of the bottom edge: 50 + (h - 48 - 4) = h -
    // 2.
    g.fillRect (juce::Rectangle<float> (x + 2.0f, y + 50.0f, juce::jmax (w - 4.0f, 0.0f),
                                        juce::jmax (juce::jmax (h - 48.0f, 0.0f) - 4.0f, 0.0f)));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    const auto prompt = mode == Mode::asking       ? "This name is taken. Replace that preset?"
                        : presetToRename.isEmpty() ? namePrompt
                                                   : "Enter a new name";
    g.drawText (prompt, juce::Rectangle<int> (getWidth() / 2 - 220, getHeight() / 2 - 48, 440, 22),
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
    // Shares the height among n rows and n - 1 gaps of 4, within 18 to 30. With 476 left and 16
    // categories that is (476 - 64 + 4) / 16 = 26, and 16 * 26 + 15 * 4 = 476 fills the column.
    // Zero categories would divide by zero.
    const auto rowHeight = n == 0 ? 30 : juce::jlimit (18, 30, (remaining - 4 * n + 4) / n);
    for (int i = 0; i < n; ++i)
        categoryButtons[i]->setBounds (column.getX(), headerBottom + i * (rowHeight + 4), column.getWidth(), rowHeight);

    // Must follow viewport.setBounds, as the card width comes from the viewport's width.
    layoutCards();

    if (mode != Mode::list)
    {
        const auto cx = getWidth() / 2, cy = getHeight() / 2;
        // The row is 436 wide around the centre: the editor runs from -218 to 112, Save from 116
        // to 178 and Cancel from 182 to 218, with gaps of 4.
        nameEditor.setBounds (cx - 218, cy - 18, 330, 36);
        saveButton.setBounds (cx + 116, cy - 18, 62, 36);
        cancelButton.setBounds (cx + 182, cy - 18, 36, 36);
        // Below the name and left of where Save was: a second click on Save cannot replace.
        replaceButton.setBounds (cx - 218, cy + 30, 100, 32);
        keepButton.setBounds (cx - 110, cy + 30, 100, 32);
    }
}

// Only the point of release counts, so a drag from the box's bare surface to the outside closes it
// as well. An open name entry is left as it is, and openPanel clears it next time.
void PresetPanel::mouseUp (const juce::MouseEvent& event)
{
    if (! boxBounds (getWidth(), getHeight()).contains (event.getPosition()))
        setVisible (false);
}
