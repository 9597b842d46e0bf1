#include "editor/DesktopScale.h"

// The window's DPI reaches the editor through the host and JUCE's wrapper, which asks Windows.
struct DesktopScale::Watch
{
};

DesktopScale::DesktopScale (std::function<void()>) {}

DesktopScale::~DesktopScale() = default;

double DesktopScale::get() const
{
    return 1.0;
}
