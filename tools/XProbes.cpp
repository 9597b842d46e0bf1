#include "tools/XProbes.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace velmik::host
{
void movePointer (juce::Point<int> screenPosition)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XTestFakeMotionEvent (display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

struct DrawingCounter::Connection
{
    Display* display = nullptr;
    int eventBase = 0;
};

DrawingCounter::DrawingCounter (juce::Component& topLevelWindow)
    : connection (std::make_unique<Connection>())
{
    auto* peer = topLevelWindow.getPeer();
    auto* display = connection->display = XOpenDisplay (nullptr);
    auto errorBase = 0;
    if (peer == nullptr || display == nullptr || ! XDamageQueryExtension (display, &connection->eventBase, &errorBase))
        return;

    damage = XDamageCreate (display, (::Window) (juce::pointer_sized_uint)peer->getNativeHandle(),
                            XDamageReportRawRectangles);
    // A new damage object first reports the whole window: that was drawn before counting began.
    take();
}

DrawingCounter::~DrawingCounter()
{
    if (damage != 0)
        XDamageDestroy (connection->display, damage);
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

DrawingCounter::Counts DrawingCounter::take()
{
    Counts counts;
    if (! isWorking())
        return counts;

    auto* display = connection->display;
    XSync (display, False);
    Time previous = CurrentTime;
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type != connection->eventBase + XDamageNotify)
            continue;

        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
        ++counts.rectangles;
        counts.pixels += (juce::int64)notify.area.width * notify.area.height;
        // A repaint puts its rectangles on screen one after another, within the same millisecond.
        if (notify.timestamp != previous)
            ++counts.paints;
        previous = notify.timestamp;
    }
    return counts;
}
} // namespace velmik::host
