/*
 * Shows the selector's pop-up and sorts its answer: closed with no choice, the selected entry
 * again, or another entry. ComboBox sends no change when the id it already has is set again, so
 * that case goes out through onReselect.
 */
#include "editor/PresetComboBox.h"

namespace
{
void tickSelected (juce::PopupMenu& menu, int selectedId)
{
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
    {
        auto& item = items.getItem();
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }
}
} // namespace

void PresetComboBox::showPopup()
{
    if (onPopupOpening)
        onPopupOpening();
    // A copy, so that the ticks set here never reach the box's own menu.
    auto menu = *getRootMenu();
    tickSelected (menu, getSelectedId());
    menu.setLookAndFeel (&getLookAndFeel());

    juce::Label sizing;
    sizing.setBounds (0, 0, getWidth(), getHeight());
    const auto options = getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, sizing);

    menu.showMenuAsync (options,
                        [safe = juce::Component::SafePointer<PresetComboBox> (this)] (int result)
                        {
                            // The answer comes later, when the box may already be gone.
                            if (safe == nullptr)
                                return;
                            safe->hidePopup();
                            if (result == 0)
                                return;
                            if (result == safe->getSelectedId())
                            {
                                if (safe->onReselect)
                                    safe->onReselect();
                            }
                            else
                            {
                                safe->setSelectedId (result, juce::sendNotificationSync);
                            }
                        });
}
