// The X11 declarations of JUCE's window system, which this file alone needs.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/DesktopScale.h"
#include "untrusted/NumberReader.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using juce::XWindowSystemUtilities::XSetting;
using juce::XWindowSystemUtilities::XSettings;

const char* const windowScalingFactor = "Gdk/WindowScalingFactor";
const char* const fontDpi = "Xft/DPI"; // in 1024ths of a dot per inch

std::optional<double> usable (std::optional<double> scale)
{
    if (scale.has_value() && *scale >= DesktopScale::smallest && *scale <= DesktopScale::largest)
        return scale;
    return std::nullopt;
}

std::optional<double> integerSetting (const XSettings& settings, const char* name, double unit)
{
    const auto setting = settings.getSetting (name);
    if (setting.type != XSetting::Type::integer)
        return std::nullopt;
    return usable (setting.integerValue / unit);
}
} // namespace

// JUCE's own copy of the XSETTINGS manager's settings, kept up to date from the X events JUCE
// reads anyway; it exists when a manager ran as JUCE opened the display, as on a desktop.
struct DesktopScale::Watch : XSettings::Listener
{
    explicit Watch (std::function<void()> changed)
        : onChange (std::move (changed))
    {
        if (auto* windowSystem = juce::XWindowSystem::getInstance())
            if ((watched = windowSystem->getXSettings()) != nullptr)
                watched->addListener (this);
    }

    ~Watch() override
    {
        // JUCE replaces its copy when a manager restarts: the old one took its listeners along.
        if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
            if (watched != nullptr && windowSystem->getXSettings() == watched)
                watched->removeListener (this);
    }

    void settingChanged (const XSetting& setting) override
    {
        if (setting.name == windowScalingFactor || setting.name == fontDpi)
            onChange();
    }

    std::function<void()> onChange;
    XSettings* watched = nullptr;
};

DesktopScale::DesktopScale (std::function<void()> onChange)
    : watch (std::make_unique<Watch> (std::move (onChange)))
{
}

DesktopScale::~DesktopScale() = default;

double DesktopScale::get() const
{
    // GTK's override for one program: a host started with it draws at that scale.
    if (const auto variable =
            usable (velmik::numberFromText (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}))))
        return *variable;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 1.0;

    // Without a copy of JUCE's (no manager when JUCE started), the manager's settings as they are now.
    std::unique_ptr<XSettings> ownCopy;
    auto* settings = windowSystem->getXSettings();
    if (settings == nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        settings = (ownCopy = XSettings::createXSettings (display)).get();
    }
    if (settings == nullptr)
        return 1.0;

    if (const auto scale = integerSetting (*settings, windowScalingFactor, 1.0))
        return *scale;
    return integerSetting (*settings, fontDpi, 1024.0 * 96.0).value_or (1.0);
}
