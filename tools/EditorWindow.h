#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>
#include <thread>

// The hosted plug-in's editor in a real top-level window on the X display (on Windows, the
// desktop), with audio running through the plug-in on a thread of its own, as in a DAW.
// The window system's side is in EditorWindow_x11.cpp and EditorWindow_windows.cpp.
namespace velmik::host
{
// What a host program must do itself before anything touches the display. X11: what a
// standalone JUCE application does, Xlib's thread support and an error handler that reports
// instead of exiting (JUCE 7 asks for window-manager atoms that a bare X server such as Xvfb
// does not have). Windows: per-monitor DPI awareness, as DAWs declare it, so that windows
// are sized and drawn in the display's own pixels.
void prepareWindowSystem();

// What the X server shows of an area of an X window (the root window: of the screen),
// through a connection of its own (on Windows: of a window's client area, from the screen);
// an invalid image when it cannot be read.
juce::Image readBack (unsigned long window, juce::Rectangle<int> area);
// The screen's own X window.
unsigned long rootWindow();

// Whether nearly all of a picture is one colour: an editor that has not drawn yet, or black.
bool looksBlank (const juce::Image& image);

// The share of pixels two pictures of one size have alike, leaving out the areas given
// (where something moves, such as meters); 0 for pictures of different sizes.
double shareAlike (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& leftOut = {});

class AudioRunner
{
public:
    // Prepares the processor and processes blocks of `input` (looped) until destroyed.
    AudioRunner (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate,
                 int blockSize);
    ~AudioRunner();

    long long blocksProcessed() const { return blocks.load(); }

private:
    juce::AudioProcessor& plugin;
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

    // Passes the display scale to the plug-in's view, as a scale-aware host does (VST3
    // setContentScaleFactor, LV2 ui:scaleFactor). On Windows the window's DPI is passed when
    // the window opens; elsewhere nothing until this is called.
    void setHostScale (float scale);
    std::optional<float> getHostScale() const noexcept { return hostScale; }
    // The size of the host's top-level window, in the display's pixels.
    juce::Point<int> hostWindowSize() const;

    // Runs the message loop for a while, so the editor draws and its timers tick. It waits
    // for events in poll() (JUCE's runDispatchLoopUntil wakes every millisecond instead),
    // so that the loop itself costs nothing while the editor is idle.
    static void pump (int milliseconds);

    // The host's top-level window that holds the plug-in's view.
    juce::Component& getWindow() { return *window; }

    // What the X server shows of the editor, read back from the screen.
    juce::Image capture();

    // JUCE 7.0.5's LV2 host embeds a plug-in's X11 UI in a window of its own that at times
    // stays 1 x 1 pixel (its XEmbed misses the size of the window the UI creates inside it),
    // which clips the UI away. Fits every window under ours to what it holds; returns
    // whether any needed it.
    bool fitEmbeddedWindows();

private:
    // The scale of the display the window is on, in this process's view: the window's DPI on
    // Windows; 1 on X11, where JUCE shows a non-standalone program's windows unscaled.
    float windowDisplayScale() const;

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::optional<float> hostScale;
};
} // namespace velmik::host
