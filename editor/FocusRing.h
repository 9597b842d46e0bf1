#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The outline around the control that the keyboard reaches, shown while the user moves
// through the controls with Tab. It lives beside the controls and draws only itself, so
// showing or moving it repaints just the rings old and new.
class FocusRing : public juce::Component
{
public:
    FocusRing()
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
        setVisible (false);
    }

    // Around `control`, a sibling of the ring (or inside one).
    void surround (juce::Component& control)
    {
        target = &control;
        const auto area = getParentComponent() != nullptr
                              ? getParentComponent()->getLocalArea (control.getParentComponent(), control.getBounds())
                              : control.getBounds();
        setBounds (area.expanded (margin));
        setVisible (true);
        toFront (false);
    }

    void hide()
    {
        target = nullptr;
        setVisible (false);
    }

    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    void paint (juce::Graphics& g) override
    {
        g.setColour (colour);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 5.0f, 2.0f);
    }

    static constexpr int margin = 3;
    static inline const juce::Colour colour { 0xff4a90e2 };

private:
    juce::Component::SafePointer<juce::Component> target;
};
