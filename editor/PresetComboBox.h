#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset selector: a combo box whose pop-up also reports choosing the entry
// that is already selected, so that choosing the current preset again re-applies it.
class PresetComboBox : public juce::ComboBox
{
public:
    std::function<void()> onReselect;
    // Called before the pop-up copies the entries: the owner may bring them up to date.
    std::function<void()> onPopupOpening;

    void showPopup() override;

    static constexpr int firstUserPresetId = 1000;
};
