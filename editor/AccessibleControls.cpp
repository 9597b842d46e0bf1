/*
 * Builds the accessibility handlers through which screen readers read the editor's combo boxes and
 * display-only parts. Both kinds expose their value through one read-only text interface, which
 * calls a function at each query instead of storing a string, so the text read out can't go stale.
 */
#include "editor/AccessibleControls.h"

namespace
{
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textNow)
        : text (std::move (textNow))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    // Does nothing, in keeping with isReadOnly(): a reader can't change the value this way.
    void setValueAsString (const juce::String&) override {}

private:
    // Runs on every value query, so whatever it captures must outlive the handler.
    std::function<juce::String()> text;
};

class TitledComboBoxHandler : public juce::AccessibilityHandler
{
public:
    // Both actions open the popup, so choosing an item happens there and not through the value.
    explicit TitledComboBoxHandler (juce::ComboBox& box)
        : juce::AccessibilityHandler (
            box, juce::AccessibilityRole::comboBox,
            juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
                .addAction (juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); }),
            { std::make_unique<ReadOnlyText> ([&box] { return box.getText(); }) })
        , comboBox (box)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Expandable is set in either case; the popup, looked up at each query, decides between
        // expanded and collapsed.
        const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return comboBox.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return comboBox.getTooltip(); }

private:
    juce::ComboBox& comboBox;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> TitledComboBox::createAccessibilityHandler()
{
    return std::make_unique<TitledComboBoxHandler> (*this);
}

std::unique_ptr<juce::AccessibilityHandler> makeDisplayHandler (juce::Component& display, juce::AccessibilityRole role,
                                                                std::function<juce::String()> shownNow)
{
    // The empty action set leaves a reader nothing to trigger.
    return std::make_unique<juce::AccessibilityHandler> (
        display, role, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyText> (std::move (shownNow)) });
}
