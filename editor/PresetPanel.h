#pragma once

#include "processor/UserPresetStore.h"
#include <juce_gui_basics/juce_gui_basics.h>

// The preset browser: an overlay over the whole editor window with the factory
// categories and "My Presets" on the left and a grid of preset cards on the right,
// where user presets are saved ("+ Save Current") and deleted.
class PresetPanel : public juce::Component
{
public:
    explicit PresetPanel (UserPresetStore& store);
    ~PresetPanel() override;

    std::function<void()> onPresetListChanged;
    std::function<void (int)> onFactoryPresetChosen;
    std::function<void (const juce::String&)> onUserPresetChosen;
    std::function<void (const juce::String&)> onUserPresetSaved;

    void openPanel();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

    static juce::Rectangle<int> boxBounds (int width, int height);

    // The browser's parts, for tests and screenshots.
    const juce::StringArray& getCategories() const noexcept { return categories; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    juce::TextButton* getCategoryButton (int index) const { return categoryButtons[index]; }
    int getNumCards() const noexcept { return cards.size(); }
    juce::Component* getCard (int index) const;
    juce::String getCardTitle (int index) const;
    juce::Colour getCardAccent (int index) const;
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    bool isNameEntryActive() const noexcept { return nameEntryActive; }

    static const juce::Colour categoryPalette[11];
    static constexpr int cardHeight = 86, cardPitch = 96, deleteZone = 34;

private:
    class Card;

    void rebuildCategories();
    void rebuildCards (int index);
    void layoutCards();
    void setListVisible (bool visible);
    void beginNameEntry();
    void commitNameEntry();
    void cancelNameEntry();
    void hideNameEntry();
    void deleteLater (const juce::String& name);
    static void showSaveError();

    UserPresetStore& store;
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
    bool nameEntryActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
