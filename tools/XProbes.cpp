/*
 * Watches and drives an X display over client connections of its own. DrawingCounter has the
 * server report drawing in one window; the events wait in its connection's queue until take or
 * takeAreas empties it through drain, so whichever is called first leaves none of them for the
 * other. Screen keeps one connection open for its lifetime to find windows, send input and expose
 * or cover areas. Its methods that send input or change windows end with XSync: the server has
 * then handled the request, but the client concerned may not have reacted yet.
 */
#include "tools/XProbes.h"
#include "tools/EditorWindow.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <thread>

namespace velmik::host
{
void movePointer (juce::Point<int> screenPosition)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        // XTest's last argument is a delay in milliseconds, so CurrentTime, which is 0, means at
        // once; screen -1 is the one the pointer is on.
        XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

// Defined here, so XProbes.h needs no Xlib headers; the destructor has to stay in this file too,
// where unique_ptr can see the complete type.
struct DrawingCounter::Connection
{
    Display* display = nullptr;
    int eventBase = 0;
};

DrawingCounter::DrawingCounter (juce::Component& topLevelWindow)
    : connection (std::make_unique<Connection>())
{
    // Without a peer nothing is watched: isWorking stays false and the counts stay zero.
    if (auto* peer = topLevelWindow.getPeer())
        watch ((::Window) (juce::pointer_sized_uint)peer->getNativeHandle());
}

DrawingCounter::DrawingCounter (unsigned long window)
    : connection (std::make_unique<Connection>())
{
    watch (window);
}

void DrawingCounter::watch (unsigned long window)
{
    auto* display = connection->display = XOpenDisplay (nullptr);
    auto errorBase = 0;
    if (window == 0 || display == nullptr || ! XDamageQueryExtension (display, &connection->eventBase, &errorBase))
        return;

    // Raw mode reports each rectangle as it is drawn, overlaps included, so nothing has to be
    // subtracted from the damage object to get the next event.
    damage = XDamageCreate (display, window, XDamageReportRawRectangles);
    // A new damage object first reports the whole window: that was drawn before counting began.
    take();
}

template <typename Each>
void DrawingCounter::drain (Each&& each)
{
    if (! isWorking())
        return;
    auto* display = connection->display;
    // The reply to XSync comes after the events the server has already sent, so drawing it has
    // handled so far is in the queue before XPending looks.
    XSync (display, False);
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type == connection->eventBase + XDamageNotify)
            each (reinterpret_cast<const XDamageNotifyEvent&> (event));
    }
}

juce::RectangleList<int> DrawingCounter::takeAreas()
{
    juce::RectangleList<int> areas;
    drain (
        [&areas] (const XDamageNotifyEvent& notify) {
            areas.add ({ notify.area.x, notify.area.y, notify.area.width, notify.area.height });
        });
    return areas;
}

DrawingCounter::~DrawingCounter()
{
    // The damage object is freed while its connection is still open. The display can be open with
    // no damage object, when the extension is missing or the window is 0, so the two are tested
    // apart.
    if (damage != 0)
        XDamageDestroy (connection->display, damage);
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

DrawingCounter::Counts DrawingCounter::take()
{
    Counts counts;
    // CurrentTime is 0, unlike a server timestamp, so the first rectangle starts a paint.
    // Rectangles stamped 500, 500 and 516 give 3 rectangles and 2 paints.
    Time previous = CurrentTime;
    drain (
        [&] (const XDamageNotifyEvent& notify)
        {
            ++counts.rectangles;
            // Width and height are 16-bit and would multiply as int; widened first, even 65535 x
            // 65535 fits. Overlapping rectangles count their shared pixels twice.
            counts.pixels += (juce::int64)notify.area.width * notify.area.height;
            // A repaint puts its rectangles on screen one after another, within the same millisecond.
            if (notify.timestamp != previous)
                ++counts.paints;
            previous = notify.timestamp;
        });
    return counts;
}

//==============================================================================
namespace
{
std::vector<::Window> childrenOf (Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> result;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        result.assign (children, children + count);
    if (children != nullptr)
        XFree (children);
    return result;
}

bool isViewable (Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    // IsViewable also requires the ancestors to be mapped: a mapped window inside an unmapped one
    // does not count.
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Whether the window or a window inside it is named `name` (a window manager's frame or a
// toolkit may put the named window inside another one).
bool hasName (Display* display, ::Window window, const juce::String& name)
{
    char* windowName = nullptr;
    const auto named = XFetchName (display, window, &windowName) != 0 && windowName != nullptr
                       && juce::String::fromUTF8 (windowName).contains (name);
    if (windowName != nullptr)
        XFree (windowName);
    return named;
}
} // namespace

Screen::Screen()
    : display (XOpenDisplay (nullptr))
{
}

Screen::~Screen()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

juce::Image Screen::capture (juce::Rectangle<int> area) const
{
    if (display == nullptr || area.isEmpty())
        return {};
    XSync (display, False);
    return readBack (DefaultRootWindow (display), area);
}

void Screen::movePointer (juce::Point<int> position) const
{
    if (display == nullptr)
        return;
    XTestFakeMotionEvent (display, -1, position.x, position.y, CurrentTime);
    XSync (display, False);
}

void Screen::click (juce::Point<int> position, int button) const
{
    if (display == nullptr)
        return;
    movePointer (position);
    XTestFakeButtonEvent (display, (unsigned)button, True, CurrentTime);
    XTestFakeButtonEvent (display, (unsigned)button, False, CurrentTime);
    XSync (display, False);
}

void Screen::drag (juce::Point<int> from, juce::Point<int> to, std::initializer_list<const char*> held) const
{
    if (display == nullptr)
        return;
    movePointer (from);
    // The keys go down before the button and come up after it, so the client sees them held at
    // both ends of the drag.
    for (const auto* key : held)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, XStringToKeysym (key)), True, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i)
    {
        // Paced like a hand, so that the client sees a drag rather than one jump.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        // Multiplying before dividing keeps rounding from adding up: over 25 pixels the steps land
        // at 2, 5, 7 and so on, and the tenth exactly on `to`.
        movePointer (from + (to - from) * i / steps);
    }
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    for (const auto* key : held)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, XStringToKeysym (key)), False, CurrentTime);
    XSync (display, False);
}

void Screen::pressKey (const char* keysymName, std::initializer_list<const char*> held) const
{
    if (display == nullptr)
        return;
    // XTest sends key codes, not characters: the case of a letter comes from the keys in `held`,
    // not from the keysym's name.
    const auto codeOf = [this] (const char* name) { return XKeysymToKeycode (display, XStringToKeysym (name)); };
    for (const auto* key : held)
        XTestFakeKeyEvent (display, codeOf (key), True, CurrentTime);
    XTestFakeKeyEvent (display, codeOf (keysymName), True, CurrentTime);
    XTestFakeKeyEvent (display, codeOf (keysymName), False, CurrentTime);
    for (const auto* key : held)
        XTestFakeKeyEvent (display, codeOf (key), False, CurrentTime);
    XSync (display, False);
}

void Screen::type (const juce::String& text) const
{
    for (const auto c : text)
    {
        // The keysym of an ASCII letter or digit is named by the character itself, that of a space
        // is not. "B 7" becomes b with Shift_L, then space, then 7.
        const auto name = c == ' ' ? juce::String ("space") : juce::String::charToString (c).toLowerCase();
        if (juce::CharacterFunctions::isUpperCase (c))
            pressKey (name.toRawUTF8(), { "Shift_L" });
        else
            pressKey (name.toRawUTF8());
    }
}

bool Screen::hasWindowManager() const
{
    return display != nullptr && XGetSelectionOwner (display, XInternAtom (display, "WM_S0", False)) != None;
}

std::vector<unsigned long> Screen::topLevels() const
{
    std::vector<unsigned long> shown;
    if (display != nullptr)
        for (const auto window : childrenOf (display, DefaultRootWindow (display)))
            if (isViewable (display, window))
                shown.push_back (window);
    return shown;
}

std::optional<unsigned long> Screen::findTopLevel (const juce::String& name) const
{
    // Goes through the windows bottom first, so the lowest match wins. Below them only direct
    // children are searched, and a matching child is returned itself, not the frame around it.
    for (const auto window : topLevels())
    {
        if (hasName (display, window, name))
            return window;
        for (const auto child : childrenOf (display, window))
            if (hasName (display, child, name))
                return child;
    }
    return std::nullopt;
}

std::optional<unsigned long> Screen::deepestWindowAtLeast (unsigned long top, juce::Point<int> minimum) const
{
    std::optional<unsigned long> deepest;
    for (const auto child : childrenOf (display, top))
    {
        const auto bounds = screenBounds (child);
        if (! isViewable (display, child) || bounds.getWidth() < minimum.x || bounds.getHeight() < minimum.y)
            continue;
        const auto inside = deepestWindowAtLeast (child, minimum);
        // A qualifying child counts unless something inside it qualifies: with a minimum of 100 x
        // 100, a 300 x 200 child holding a 280 x 180 one yields the inner window. Among siblings
        // the last, topmost one replaces the others.
        deepest = inside.has_value() ? inside : std::optional<unsigned long> (child);
    }
    return deepest;
}

juce::Rectangle<int> Screen::screenBounds (unsigned long window) const
{
    XWindowAttributes attributes {};
    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // attributes.x and y are relative to the parent, which may be a window manager's frame, so the
    // window's own origin is translated to the root instead.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

void Screen::resize (unsigned long window, juce::Point<int> size) const
{
    if (display == nullptr)
        return;
    XResizeWindow (display, window, (unsigned)size.x, (unsigned)size.y);
    XSync (display, False);
}

void Screen::exposeAll (unsigned long window) const
{
    if (display == nullptr)
        return;
    // Width and height 0 reach to the window's edges, and True asks for Expose events. Clearing
    // leaves child windows alone, so each needs its own call.
    XClearArea (display, window, 0, 0, 0, 0, True);
    for (const auto child : childrenOf (display, window))
        exposeAll (child);
    XSync (display, False);
}

unsigned long Screen::cover (juce::Rectangle<int> area) const
{
    if (display == nullptr)
        return 0;
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True; // placed exactly there, with or without a window manager
    attributes.background_pixel = 0x00808080;
    const auto window = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                       (unsigned)area.getWidth(), (unsigned)area.getHeight(), 0, CopyFromParent,
                                       InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised (display, window);
    XSync (display, False);
    return window;
}

void Screen::uncover (unsigned long coveringWindow) const
{
    // 0 is what cover returns without a display, so its result can be passed on unchecked.
    if (display == nullptr || coveringWindow == 0)
        return;
    XDestroyWindow (display, coveringWindow);
    XSync (display, False);
}
} // namespace velmik::host
