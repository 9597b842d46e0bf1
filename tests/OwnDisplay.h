#pragma once

#include <string>
#include <sys/types.h>

// An X server (Xvfb) with an XSETTINGS manager (xsettingsd) on it, as a desktop has one: the
// manager announces the desktop's scale, and its changes, to every program on the display.
class VirtualDesktop
{
public:
    // screen: Xvfb's WIDTHxHEIGHTxDEPTH; the scale it starts at as for setScale.
    explicit VirtualDesktop (const char* screen = "1920x1080x24", int windowScalingFactor = 1, int dotsPerInch = 96);
    ~VirtualDesktop();

    // False when Xvfb or xsettingsd could not be started (the reason went to stderr).
    bool isRunning() const noexcept { return server > 0 && settings > 0; }
    // The display's name, as DISPLAY takes it (":7").
    const std::string& display() const noexcept { return name; }

    // Announces a scale as GTK desktops do: Gdk/WindowScalingFactor (left out when 0) and Xft/DPI
    // in dots per inch. Programs hear of it when the manager has read it, a moment later.
    bool setScale (int windowScalingFactor, int dotsPerInch);

    VirtualDesktop (const VirtualDesktop&) = delete;
    VirtualDesktop& operator= (const VirtualDesktop&) = delete;

private:
    bool writeSettings (int windowScalingFactor, int dotsPerInch) const;

    pid_t server = -1, settings = -1;
    std::string name, settingsFile;
};

// A virtual desktop for this test process alone, started before JUCE connects to a display and
// named in DISPLAY: tests that open windows then never see another test's windows, pointer or
// focus, however many run at once, and what they read back from the screen is only their own.
class OwnDisplay
{
public:
    OwnDisplay();

    // False when it could not be started; DISPLAY is unchanged then.
    bool isRunning() const noexcept { return desktop.isRunning(); }

    // The desktop of this process, while there is one.
    static VirtualDesktop* current() noexcept;

    ~OwnDisplay();

private:
    VirtualDesktop desktop;
};
