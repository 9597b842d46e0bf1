#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <vector>

struct _XDisplay; // Xlib's Display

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
    // The same for an X window of any client (and the windows inside it).
    explicit DrawingCounter (unsigned long window);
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
    // The areas drawn since the counter was made or last taken, in the window's coordinates.
    juce::RectangleList<int> takeAreas();

private:
    void watch (unsigned long window);
    template <typename Each>
    void drain (Each&& each);

    struct Connection;
    std::unique_ptr<Connection> connection;
    unsigned long damage = 0;
};

// The X display as a user meets it, through a connection of the caller's own: what the screen
// shows, windows of any client by name and geometry, and the mouse and keyboard (XTEST).
// Window ids are X window ids; positions are screen pixels.
class Screen
{
public:
    Screen();
    ~Screen();
    bool isOpen() const noexcept { return display != nullptr; }

    // What the screen shows in an area, whichever windows it comes from.
    juce::Image capture (juce::Rectangle<int> area) const;

    void movePointer (juce::Point<int> position) const;
    void click (juce::Point<int> position, int button = 1) const;
    // Presses the left button at `from`, moves to `to` in steps, and releases it there, with
    // the keys in `held` held down throughout.
    void drag (juce::Point<int> from, juce::Point<int> to, std::initializer_list<const char*> held = {}) const;
    // Presses and releases a key, by its X keysym name ("Escape", "Return", "Down"), while the
    // keys in `held` ("Control_L", "Shift_L") are held down.
    void pressKey (const char* keysymName, std::initializer_list<const char*> held = {}) const;
    // Types text as a keyboard does: letters (capitals with Shift), digits and spaces.
    void type (const juce::String& text) const;
    // Whether a window manager runs on the display (it owns the selection WM_S0).
    bool hasWindowManager() const;

    // The top-level window whose name contains `name`, if one is shown.
    std::optional<unsigned long> findTopLevel (const juce::String& name) const;
    // The mapped windows directly on the screen, bottom first (menus and tooltips are among them).
    std::vector<unsigned long> topLevels() const;
    // Within `top`, the deepest mapped window at least `minimum` in size, if any.
    std::optional<unsigned long> deepestWindowAtLeast (unsigned long top, juce::Point<int> minimum) const;
    juce::Rectangle<int> screenBounds (unsigned long window) const;
    void resize (unsigned long window, juce::Point<int> size) const;

    // Tells the window and every window inside it that all of it was exposed, as when it is
    // uncovered: their clients repaint them whole.
    void exposeAll (unsigned long window) const;
    // A plain window of this connection's over an area of the screen, until uncover.
    unsigned long cover (juce::Rectangle<int> area) const;
    void uncover (unsigned long coveringWindow) const;

private:
    ::_XDisplay* display = nullptr;
};
} // namespace velmik::host
