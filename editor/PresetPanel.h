#pragma once

#include "processor/PresetSelection.h"
#include "processor/UserPresetStore.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The preset browser: an overlay over the whole editor window with the factory
// categories and "My Presets" on the left and a grid of preset cards on the right,
// where user presets are saved ("+ Save Current"), renamed and deleted. A deleted
// preset's card keeps its place, with an undo button, until the list is rebuilt.
class PresetPanel : public juce::Component
{
public:
    explicit PresetPanel (UserPresetStore& store);
    ~PresetPanel() override;

    std::function<void()> onPresetListChanged;
    std::function<void (int)> onFactoryPresetChosen;
    std::function<void (const juce::String&)> onUserPresetChosen;
    // The selection to record when a save, a rename or a deletion (or its undo) changed
    // which stored preset the live settings are.
    std::function<void (const PresetSelection&)> onSelectionChanged;

    void openPanel();
    // Marks the card of the preset the settings were loaded from.
    void showLoadedPreset (const PresetSelection& selection);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;
    // Esc steps back: out of a question, out of the name entry, then out of the browser.
    bool keyPressed (const juce::KeyPress& key) override;

    static juce::Rectangle<int> boxBounds (int width, int height);
    // Card `index` in the card list of a viewport of this width.
    static juce::Rectangle<int> cardArea (int viewportWidth, int index);
    // A user preset card's corner buttons, and a deleted one's undo button, in the card's coordinates.
    static juce::Rectangle<int> deleteArea (int cardWidth);
    static juce::Rectangle<int> renameArea (int cardWidth);
    static juce::Rectangle<int> undoArea (int cardHeight);

    // The browser's parts, for tests and screenshots.
    const juce::StringArray& getCategories() const noexcept { return categories; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    juce::TextButton* getCategoryButton (int index) const { return categoryButtons[index]; }
    int getNumCards() const noexcept { return cards.size(); }
    juce::Component* getCard (int index) const;
    juce::String getCardTitle (int index) const;
    juce::Colour getCardAccent (int index) const;
    bool isCardMarked (int index) const;
    bool isCardDeleted (int index) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getReplaceButton() noexcept { return replaceButton; }
    juce::TextButton& getKeepButton() noexcept { return keepButton; }
    bool isNameEntryActive() const noexcept { return mode == Mode::naming; }
    bool isQuestionShown() const noexcept { return mode == Mode::asking; }

    static const juce::Colour categoryPalette[11];
    static constexpr int cardHeight = 86, cardPitch = 96, deleteZone = 34;

private:
    enum class Mode
    {
        list,
        naming,
        asking,
    };
    class Card;
    using Outcome = UserPresetStore::Outcome;
    using IfNameTaken = UserPresetStore::IfNameTaken;

    void showPresetsOnDisk();
    void rebuildCategories();
    void rebuildCards (int index);
    void layoutCards();
    static int usableWidth (int viewportWidth);
    void updateMarks();
    int categoryOf (const PresetSelection& selection) const;
    bool isLoaded (const juce::String& userPreset) const;
    void setListVisible (bool visible);

    void beginNameEntry (const juce::String& presetToRename);
    void commitNameEntry();
    void storeName (const juce::String& name, IfNameTaken ifTaken);
    void askToReplace (const juce::String& name, std::function<void()> replace, Mode backTo);
    void replaceTakenName();
    void keepTakenName();
    void showNameEntry (bool editable);
    void hideNameEntry();
    void returnToList();
    void stepBack();

    void deleteUserPreset (Card& card);
    void restoreUserPreset (Card& card, IfNameTaken ifTaken);
    juce::String nextListedPreset (const Card& card) const;
    static void showSaveError (Outcome outcome);

    UserPresetStore& store;
    PresetSelection loaded;
    juce::StringArray categories;
    int selectedCategory = 0;
    juce::OwnedArray<juce::TextButton> categoryButtons;
    juce::Viewport viewport;
    juce::Component cardHolder;
    juce::OwnedArray<Card> cards;
    juce::TextButton closeButton { "X" };
    juce::TextEditor nameEditor;
    juce::TextButton saveButton { "OK" };
    juce::TextButton cancelButton { "X" };
    juce::TextButton replaceButton { "Replace" };
    juce::TextButton keepButton { "Cancel" };
    Mode mode = Mode::list;
    // The preset the name entry renames; empty when it names a new one.
    juce::String presetToRename;
    // What "Replace" does, and where "Cancel" goes back to.
    std::function<void()> replaceTaken;
    Mode modeAfterKeeping = Mode::list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
