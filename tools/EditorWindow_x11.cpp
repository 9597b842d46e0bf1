/*
 * Turns the message loop for a given time, makes embedded child windows large enough for what they
 * contain, and copies window pixels into images, all on X11. prepareWindowSystem belongs before
 * the other calls, because Xlib's thread setup should precede other use of the library.
 * fitEmbeddedWindows, readBack and rootWindow open a display connection of their own and close it
 * before they return. capture only works out the editor's area in pixels and leaves the reading to
 * readBack.
 */
#include "tools/EditorWindow.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// One turn of JUCE's Linux message loop (juce_linux_Messaging.cpp), as JUCE's own plug-in
// client runs it: dispatches what is pending, or waits in poll() for the next event.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace velmik::host
{
namespace
{
// Returns whether it resized any window.
bool fitToChildren (Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XWindowAttributes own {};
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0
        || XGetWindowAttributes (display, window, &own) == 0)
        return false;

    auto fitted = false;
    auto width = own.width, height = own.height;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Children are fitted first, so the size read below already includes their own growth. The
        // call stands left of || so that it still runs once fitted is true.
        fitted = fitToChildren (display, children[i]) || fitted;
        XWindowAttributes child {};
        if (XGetWindowAttributes (display, children[i], &child) != 0 && child.x >= 0 && child.y >= 0)
        {
            width = juce::jmax (width, child.x + child.width);
            height = juce::jmax (height, child.y + child.height);
        }
    }
    // Windows only grow: a 200x100 window with a 300x50 child at (10, 20) becomes 310x100.
    if (width != own.width || height != own.height)
    {
        XResizeWindow (display, window, (unsigned int)width, (unsigned int)height);
        fitted = true;
    }
    if (children != nullptr)
        XFree (children);
    return fitted;
}

// Xlib's default handler ends the process on an error. This one returns, so a window that vanishes
// between two requests costs only that request.
int reportXError (Display*, XErrorEvent* event)
{
    DBG ("X error " << (int)event->error_code << " for request " << (int)event->request_code);
    juce::ignoreUnused (event);
    return 0;
}
} // namespace

void prepareWindowSystem()
{
    XInitThreads();
    XSetErrorHandler (reportXError);
}

void EditorWindow::pump (int milliseconds)
{
    // Wakes the loop at the end, so that waiting for events can block.
    struct Alarm : juce::Timer
    {
        void timerCallback() override { stopTimer(); }
    } alarm;

    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (auto now = juce::Time::getMillisecondCounterHiRes(); now < end; now = juce::Time::getMillisecondCounterHiRes())
    {
        // The alarm stops itself when it fires, so it is set again while time remains. With 12.3
        // ms left it gets 13 ms, and never less than 1, so the blocking dispatch below returns.
        if (! alarm.isTimerRunning())
            alarm.startTimer (juce::jmax (1, (int)std::ceil (end - now)));
        juce::dispatchNextMessageOnSystemQueue (false);
    }
}

float EditorWindow::windowDisplayScale() const
{
    return 1.0f;
}

bool EditorWindow::fitEmbeddedWindows()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    auto* display = peer != nullptr ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return false;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    auto fitted = false;
    const auto top = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
    if (XQueryTree (display, top, &root, &parent, &children, &count) != 0)
    {
        // Our own window keeps the size the host gave it; only what lies inside is fitted.
        for (unsigned int i = 0; i < count; ++i)
            fitted = fitToChildren (display, children[i]) || fitted;
        if (children != nullptr)
            XFree (children);
    }
    // Waits until the server has handled the resizes, so a caller that captures next sees the new
    // sizes.
    XSync (display, False);
    XCloseDisplay (display);
    return fitted;
}

juce::Image EditorWindow::capture()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return {};
    // Editor bounds are in logical units, the server counts pixels: 400x300 at a scale of 1.5
    // reads 600x450.
    const auto scale = (double)peer->getPlatformScaleFactor();
    return readBack ((unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle(),
                     (editor->getBounds().toDouble() * scale).toNearestInt());
}

juce::Image readBack (unsigned long windowToRead, juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    // Stays a null image when XGetImage fails, which is how the caller learns of it.
    juce::Image image;
    XSync (display, False);
    if (auto* shot = XGetImage (display, windowToRead, area.getX(), area.getY(), (unsigned)area.getWidth(),
                                (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Read as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99.
                const auto p = XGetPixel (shot, x, y);
                pixels.setPixelColour (x, y,
                                       juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                     (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (shot);
    }
    XCloseDisplay (display);
    return image;
}

unsigned long rootWindow()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    // The root window's id belongs to the server, not to this connection, so it stays valid after
    // the close.
    const auto root = DefaultRootWindow (display);
    XCloseDisplay (display);
    return root;
}
} // namespace velmik::host
