#include "tools/EditorWindow.h"
#include <windows.h>

namespace velmik::host
{
namespace
{
HWND handleOf (unsigned long window)
{
    // Window handles carry 32 significant bits on 64-bit Windows, so that processes of both sizes can share them.
    return reinterpret_cast<HWND> (static_cast<juce::pointer_sized_uint> (window));
}
} // namespace

void prepareWindowSystem()
{
    // JUCE asks for DPI awareness only in a standalone application.
    SetProcessDpiAwarenessContext (DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

float EditorWindow::windowDisplayScale() const
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    const auto dpi = peer != nullptr ? GetDpiForWindow (static_cast<HWND> (peer->getNativeHandle())) : 0;
    return dpi > 0 ? (float)dpi / USER_DEFAULT_SCREEN_DPI : 1.0f;
}

void EditorWindow::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool EditorWindow::fitEmbeddedWindows()
{
    // The VST3 view is a child window that JUCE's host sizes itself; no LV2 UI is embedded here.
    return false;
}

juce::Image EditorWindow::capture()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return {};
    const auto scale = (double)peer->getPlatformScaleFactor();
    const auto handle =
        static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    return readBack (handle, (editor->getBounds().toDouble() * scale).toNearestInt());
}

juce::Image readBack (unsigned long windowToRead, juce::Rectangle<int> area)
{
    // From the screen, as the user sees it: a plug-in draws into a child window of its own,
    // which a copy of the host's window alone would leave black.
    POINT origin { area.getX(), area.getY() };
    if (area.isEmpty() || ! ClientToScreen (handleOf (windowToRead), &origin))
        return {};

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);
    auto* bitmap = CreateCompatibleBitmap (screen, area.getWidth(), area.getHeight());
    auto* previous = SelectObject (memory, bitmap);
    const auto copied =
        BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<juce::uint32> pixels ((size_t)area.getWidth() * (size_t)area.getHeight());
    const auto rows =
        copied ? GetDIBits (memory, bitmap, 0, (UINT)area.getHeight(), pixels.data(), &info, DIB_RGB_COLORS) : 0;
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    if (rows != area.getHeight())
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = pixels[(size_t)(y * area.getWidth() + x)];
            data.setPixelColour (x, y,
                                 juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                               (juce::uint8) (p & 0xff)));
        }
    return image;
}

unsigned long rootWindow()
{
    return static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (GetDesktopWindow()));
}
} // namespace velmik::host
