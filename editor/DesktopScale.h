#pragma once

#include <functional>
#include <memory>

// The scale the desktop draws applications at, for an editor whose host passes none. On
// Linux JUCE shows a plug-in's windows unscaled, so the editor takes GTK's own rule: the
// GDK_SCALE variable, else the XSETTINGS manager's Gdk/WindowScalingFactor, else its Xft/DPI
// over 96. On Windows it is 1: there the window's DPI reaches the editor through the host
// and JUCE's wrapper.
class DesktopScale
{
public:
    // onChange is called on the message thread after the desktop's settings changed.
    explicit DesktopScale (std::function<void()> onChange);
    ~DesktopScale();

    double get() const;

    // The scales the editor takes from a desktop or a host; others are ignored.
    static constexpr double smallest = 1.0, largest = 4.0;

private:
    struct Watch;
    std::unique_ptr<Watch> watch;
};
