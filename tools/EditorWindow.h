#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <thread>

// The hosted plug-in's editor in a real top-level window on the X display, with
// audio running through the plug-in on a thread of its own, as in a DAW.
namespace velmik::host
{
// What a standalone JUCE application does for X11 and a host program must do
// itself before anything touches the display: Xlib's thread support, and an error
// handler that reports instead of exiting (JUCE 7 asks for window-manager atoms
// that a bare X server such as Xvfb does not have).
void prepareX11();

// Moves the X pointer to a point of the screen as a user's mouse does: the windows under
// it get the motion and crossing events (JUCE's setMousePosition only warps the pointer).
void movePointer (juce::Point<int> screenPosition);

class AudioRunner
{
public:
    // Prepares the instance and processes blocks of `input` (looped) until destroyed.
    AudioRunner (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, double sampleRate,
                 int blockSize);
    ~AudioRunner();

    long long blocksProcessed() const { return blocks.load(); }

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<long long> blocks { 0 };
    std::thread thread;
};

class EditorWindow
{
public:
    explicit EditorWindow (juce::AudioPluginInstance& instance);
    ~EditorWindow();

    bool hasEditor() const noexcept { return editor != nullptr; }
    juce::AudioProcessorEditor& getEditor() { return *editor; }

    // Asks the plug-in's view for a size, as a host does when its window is resized;
    // returns the size the view accepted.
    juce::Point<int> requestSize (int width, int height);

    // Runs the message loop for a while, so the editor draws and its timers tick. It waits
    // for events in poll() (JUCE's runDispatchLoopUntil wakes every millisecond instead),
    // so that the loop itself costs nothing while the editor is idle.
    static void pump (int milliseconds);

    // The host's top-level window that holds the plug-in's view.
    juce::Component& getWindow() { return *window; }

    // What the X server shows of the editor, read back from the screen.
    juce::Image capture();

private:
    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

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
