#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What screen readers read of the editor beyond what JUCE 7.0.5's own handlers give them.

// A combo box named by its title (its caption, "TYPE"), with its text as its value ("Tube"):
// JUCE's own handler names a combo box after its text, so that a reader heard "Tube, Tube".
class TitledComboBox : public juce::ComboBox
{
protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

// The handler of a part of the editor that only shows something (the meters, the graph): its
// role, its title and description, and what it shows now in words, as a value nobody can set.
std::unique_ptr<juce::AccessibilityHandler> makeDisplayHandler (juce::Component& display, juce::AccessibilityRole role,
                                                                std::function<juce::String()> shownNow);
