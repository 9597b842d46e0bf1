#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What tests and benchmarks do to the X display from outside the plug-in, through the X
// server's own extensions: count what is drawn (DAMAGE) and move the pointer (XTEST).
namespace velmik::host
{
// Moves the X pointer to a point of the screen as a user's mouse does: the windows under
// it get the motion and crossing events (JUCE's setMousePosition only warps the pointer).
void movePointer (juce::Point<int> screenPosition);

// Counts what is drawn into a top-level window and the windows inside it (the plug-in
// draws into its own child window) as the X server sees it, through the DAMAGE
// extension: each rectangle a client puts on screen. Works from outside the plug-in,
// so it counts every repaint whatever component asked for it.
class DrawingCounter
{
public:
    explicit DrawingCounter (juce::Component& topLevelWindow);
    ~DrawingCounter();

    struct Counts
    {
        int paints = 0;     // repaints: drawing that reached the server in distinct milliseconds
        int rectangles = 0; // rectangles drawn
        juce::int64 pixels = 0;
    };

    bool isWorking() const noexcept { return damage != 0; }
    // What was drawn since the counter was made or last taken.
    Counts take();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    unsigned long damage = 0;
};
} // namespace velmik::host
