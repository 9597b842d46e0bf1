#include "EditorHarness.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "processor/ParameterValues.h"
#include "tools/ArgumentVector.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/XProbes.h"
#include "update/WebAddresses.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// What the editor shows on screen after any change a user or a host can make equals a full
// repaint of the same state: nothing stale stays on screen. Driven from outside, as a user
// does, with the mouse and keyboard of the X server, through the VST3 in our own host and
// through the LV2 in jalv; with no audio, so that the meters stand still.

namespace
{
using velmik::host::Screen;

// The editor as some host shows it on the X display.
class EditorOnScreen
{
public:
    virtual ~EditorOnScreen() = default;
    // Where the editor is on the screen.
    virtual juce::Rectangle<int> bounds() = 0;
    // The X window that holds the editor, and whose drawing is watched.
    virtual unsigned long window() = 0;
    // Lets the host and the editor run for a while.
    virtual void run (int milliseconds) = 0;
    // The host sets its window to a size.
    virtual void resizeHost (juce::Point<int> size) = 0;
    // The host changes a parameter, as its automation does; false when this host cannot.
    virtual bool automate (const juce::String& parameterName, float normalisedValue) = 0;
};

// The VST3 through JUCE's VST3 host, in a window of this process.
class Vst3OnScreen : public EditorOnScreen
{
public:
    // hostScale: the display scale the host passes to the view, if any.
    explicit Vst3OnScreen (std::optional<float> hostScale = {})
        : plugin (testfiles::loadTestBundle (48000.0, 512))
    {
        velmik::host::setChannelLayout (*plugin.instance, 2);
        plugin.instance->prepareToPlay (48000.0, 512);
        editorWindow = std::make_unique<velmik::host::EditorWindow> (*plugin.instance);
        if (hostScale.has_value())
            editorWindow->setHostScale (*hostScale);
    }

    ~Vst3OnScreen() override
    {
        editorWindow.reset();
        plugin.instance->releaseResources();
    }

    juce::Rectangle<int> bounds() override { return editorWindow->getEditor().getScreenBounds(); }
    unsigned long window() override
    {
        auto* peer = editorWindow->getWindow().getPeer();
        return peer != nullptr ? (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
    }
    void run (int milliseconds) override { velmik::host::EditorWindow::pump (milliseconds); }
    void resizeHost (juce::Point<int> size) override { editorWindow->requestSize (size.x, size.y); }
    bool automate (const juce::String& parameterName, float normalisedValue) override
    {
        if (auto* parameter = find (parameterName))
        {
            parameter->setValueNotifyingHost (normalisedValue);
            return true;
        }
        return false;
    }

    // What the host sees of the plug-in's parameter of this name.
    float valueOf (const juce::String& parameterName)
    {
        auto* parameter = find (parameterName);
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }
    int currentProgram() { return plugin.instance->getCurrentProgram(); }

private:
    juce::AudioProcessorParameter* find (const juce::String& parameterName)
    {
        for (auto* parameter : plugin.instance->getParameters())
            if (parameter->getName (64) == parameterName)
                return parameter;
        return nullptr;
    }

    velmik::host::Plugin plugin;
    std::unique_ptr<velmik::host::EditorWindow> editorWindow;
};

// A program started for one scope and stopped at its end, as a user stops it (a JACK server
// killed outright leaves its registration behind, and after a few no server starts).
struct Program
{
    explicit Program (const juce::StringArray& command)
    {
        const velmik::ArgumentVector arguments (command);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        started = posix_spawnp (&pid, arguments.data()[0], &quiet, nullptr, arguments.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&quiet);
    }

    ~Program()
    {
        if (! started || hasEnded())
            return;
        kill (pid, SIGTERM);
        for (int waited = 0; waited < 10000; waited += 50)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    bool hasEnded()
    {
        ended = ended || waitpid (pid, nullptr, WNOHANG) == pid;
        return ended;
    }

    pid_t pid = -1;
    bool started = false, ended = false;
};

// Runs until done() holds or the time is up; returns done().
template <typename Condition>
bool waitFor (Condition done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return done();
}

// The LV2 in jalv.gtk3 (a host we did not write), with a JACK server on the dummy driver,
// in a home of its own with the bundle under test as the only LV2 plug-in.
class JalvOnScreen : public EditorOnScreen
{
public:
    // With a window manager (openbox), as on any desktop: it gives the keyboard focus to jalv's
    // window and takes it there with every click.
    explicit JalvOnScreen (bool withWindowManager = false)
    {
        const auto lv2 = home.dir.getChildFile (".lv2");
        const auto bundle = lv2.getChildFile (testfiles::testLv2Bundle().getFileName());
        if (! lv2.createDirectory() || ! testfiles::testLv2Bundle().copyDirectoryTo (bundle))
            throw std::runtime_error ("cannot copy the LV2 bundle");
        const auto runtime = home.dir.getChildFile ("run");
        runtime.createDirectory();
        runtime.setExecutePermission (true);
        // The browser the web buttons reach: it notes each address it is asked to open.
        const auto bin = home.dir.getChildFile ("bin");
        const auto browser = bin.getChildFile ("xdg-open");
        if (! bin.createDirectory()
            || ! browser.replaceWithText ("#!/bin/sh\necho \"$1\" >>\"$HOME/opened\"\n", false, false, "\n")
            || ! browser.setExecutePermission (true))
            throw std::runtime_error ("cannot write the test's browser");
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, juce::String>> {
                 { "HOME", home.dir.getFullPathName() },
                 { "XDG_CONFIG_HOME", home.dir.getChildFile (".config").getFullPathName() },
                 { "XDG_RUNTIME_DIR", runtime.getFullPathName() },
                 { "LV2_PATH", lv2.getFullPathName() },
                 { "PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}) },
                 { "JACK_DEFAULT_SERVER", "velmik-test-" + juce::String (getpid()) },
                 { "JACK_NO_AUDIO_RESERVATION", "1" },
                 { "NO_AT_BRIDGE", "1" } })
            variables.push_back (std::make_unique<testfiles::ScopedVariable> (name, value.toRawUTF8()));

        // -t: a client that falls behind on a busy machine costs xruns, not its connection.
        jack = std::make_unique<Program> (
            juce::StringArray { "jackd", "--no-realtime", "-t", "10000", "-d", "dummy", "-r", "48000", "-p", "512" });
        // jack_wait -c exits 0 whether or not a server answers; -w fails when none did in time.
        // A jalv started before its server is up starts one of its own, which fails.
        // JACK clients of the same name meet at one socket path on this machine, whatever server
        // each connects to, and one opening while another of its name does can lose its
        // connection: jack_wait has no other name than "wait", so tests side by side take turns.
        const auto jackIsUp = [this]
        {
            juce::InterProcessLock clientNamedWait ("velmik-tests-jack-wait");
            const juce::InterProcessLock::ScopedLockType turn (clientNamedWait);
            juce::ChildProcess wait;
            return turn.isLocked() && ! jack->hasEnded()
                   && wait.start (juce::StringArray { "jack_wait", "-w", "-t", "60" }, 0)
                   && wait.waitForProcessToFinish (70000) && wait.getExitCode() == 0;
        };
        if (! jack->started || ! jackIsUp())
            throw std::runtime_error ("the JACK server did not start");

        if (withWindowManager)
        {
            windowManager = std::make_unique<Program> (juce::StringArray { "openbox" });
            if (! windowManager->started || ! waitFor ([this] { return screen.hasWindowManager(); }, 60000))
                throw std::runtime_error ("openbox did not start");
        }

        jalv = std::make_unique<Program> (juce::StringArray {
            "jalv.gtk3", "--jack-name", "velmik-test-" + juce::String (getpid()), velmik::product::lv2Uri });
        if (! jalv->started || ! waitFor ([this] { return findPluginWindow(); }, 60000))
            throw std::runtime_error ("jalv shows no window of the plug-in");
    }

    juce::Rectangle<int> bounds() override { return screen.screenBounds (window()); }
    unsigned long window() override
    {
        findPluginWindow();
        return pluginWindow;
    }
    void run (int milliseconds) override { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }
    void resizeHost (juce::Point<int> size) override
    {
        if (const auto top = screen.findTopLevel (velmik::product::name))
            screen.resize (*top, size);
    }
    bool automate (const juce::String&, float) override { return false; }

    // The addresses that the browser was asked to open, in order.
    juce::StringArray openedAddresses() const
    {
        return juce::StringArray::fromLines (home.file ("opened").loadFileAsString().trimEnd());
    }

    // jalv's process, and whether it has ended.
    pid_t process() const { return jalv->pid; }
    bool hasEnded() { return jalv->hasEnded(); }

    // jalv's own window, with its menu bar.
    juce::Rectangle<int> hostBounds() const
    {
        const auto top = screen.findTopLevel (velmik::product::name);
        return top.has_value() ? screen.screenBounds (*top) : juce::Rectangle<int>();
    }

private:
    // The plug-in's window: the deepest window in jalv's window of at least the editor's
    // smallest size (jalv's own widgets are smaller).
    bool findPluginWindow()
    {
        const auto top = screen.findTopLevel (velmik::product::name);
        const auto inside = top.has_value() ? screen.deepestWindowAtLeast (*top, { 400, 150 }) : std::nullopt;
        pluginWindow = inside.value_or (0);
        return pluginWindow != 0;
    }

    testfiles::TempDir home;
    std::vector<std::unique_ptr<testfiles::ScopedVariable>> variables;
    Screen screen;
    std::unique_ptr<Program> jack, windowManager, jalv;
    unsigned long pluginWindow = 0;
};

// Whether two pixels differ by more than the rounding of antialiased edges: at a scale that
// puts edges between pixels, an edge drawn within a smaller repainted area can round a few
// levels differently from the same edge drawn in a full repaint.
bool differ (juce::Colour a, juce::Colour b)
{
    constexpr int rounding = 8;
    return std::abs (a.getRed() - b.getRed()) > rounding || std::abs (a.getGreen() - b.getGreen()) > rounding
           || std::abs (a.getBlue() - b.getBlue()) > rounding;
}

// Where a control of the editor sits, in design pixels, from an editor of this process.
juce::Rectangle<int> designBounds (const char* name)
{
    VelmikTapeAudioProcessor processor;
    VelmikTapeAudioProcessorEditor editor (processor);
    auto* control = editor.findControl (name);
    if (control == nullptr)
        throw std::runtime_error (std::string ("no control ") + name);
    return control->getBounds();
}

// Where parts of the preset browser are in an editor of a size, in window pixels (the browser
// is not scaled), from a browser of this process.
struct BrowserLayout
{
    explicit BrowserLayout (juce::Point<int> size)
    {
        VelmikTapeAudioProcessor processor;
        PresetPanel panel (processor.getUserPresets());
        panel.setSize (size.x, size.y);
        panel.openPanel();
        myPresets = panel.getCategoryButton (panel.getCategories().size() - 1)->getBounds();
        viewport = panel.getViewport().getBounds();
    }

    juce::Rectangle<int> card (int index) const
    {
        return PresetPanel::cardArea (viewport.getWidth(), index) + viewport.getPosition();
    }

    juce::Rectangle<int> myPresets, viewport;
};

// Drives an editor on screen and compares what it shows with a full repaint.
class ScreenCheck
{
public:
    explicit ScreenCheck (EditorOnScreen& shownEditor)
        : editor (shownEditor)
    {
    }

    // A point of the editor in design pixels, on the screen.
    juce::Point<int> onScreen (juce::Point<float> design)
    {
        const auto b = editor.bounds();
        const auto scale = juce::jmin ((float)b.getWidth() / 1460.0f, (float)b.getHeight() / 620.0f);
        return b.getPosition() + (design * scale).roundToInt();
    }
    juce::Point<int> centreOf (const char* control) { return onScreen (designBounds (control).getCentre().toFloat()); }

    void click (const char* control, int button = 1) { screen.click (centreOf (control), button); }

    // Clicks a control that opens a menu, then the menu's item (of `count`).
    bool choose (const char* control, int item, int count)
    {
        const auto before = screen.topLevels();
        click (control);
        std::optional<unsigned long> menu;
        const auto shown = waitFor (
            [&]
            {
                editor.run (20);
                for (const auto window : screen.topLevels())
                    if (std::find (before.begin(), before.end(), window) == before.end())
                        menu = window;
                return menu.has_value();
            },
            20000);
        if (! shown)
            return false;
        editor.run (300); // the menu fades in and draws
        const auto area = screen.screenBounds (*menu);
        screen.click (
            { area.getCentreX(), area.getY() + (int)((item + 0.5f) * (float)area.getHeight() / (float)count) });
        return true;
    }

    // Out of the editor's way, so that no control stays hovered and no tooltip shows.
    void pointerAway()
    {
        const auto b = editor.bounds();
        screen.movePointer ({ b.getRight() + 40, b.getBottom() + 40 });
    }

    // What the screen shows once the editor has stopped drawing: once something was drawn
    // and then nothing for longer than any of its animations holds still (a changed setting
    // stays outlined for two seconds, then fades), or after long without any drawing at all.
    juce::Image settled (velmik::host::DrawingCounter& drawing)
    {
        auto quietFor = 0, drawn = 0;
        for (const auto until = juce::Time::getMillisecondCounter() + 30000;
             juce::Time::getMillisecondCounter() < until && quietFor < (drawn > 0 ? 2000 : 3000);)
        {
            editor.run (100);
            const auto counts = drawing.take();
            drawn += counts.rectangles;
            quietFor = counts.rectangles == 0 ? quietFor + 100 : 0;
        }
        return screen.capture (editor.bounds());
    }

    // The editor's whole window exposed, as when it is uncovered: what its client draws then
    // is a full repaint of the state it has.
    juce::Image fullRepaint (velmik::host::DrawingCounter& drawing)
    {
        drawing.take();
        screen.exposeAll (editor.window());
        const auto whole = screen.screenBounds (editor.window()).withZeroOrigin();
        juce::RectangleList<int> redrawn;
        waitFor (
            [&]
            {
                editor.run (20);
                redrawn.add (drawing.takeAreas());
                return redrawn.containsRectangle (whole);
            },
            30000);
        return settled (drawing);
    }

    struct Outcome
    {
        int differing = -1;   // pixels that differ between the editor as left and its full repaint
        bool changed = false; // the action changed what the editor shows
    };

    template <typename Action>
    Outcome check (Action action)
    {
        velmik::host::DrawingCounter drawing (editor.window());
        pointerAway();
        // The full repaint that ended the check before is what the screen still shows.
        const auto before = lastRepaint.isValid() ? lastRepaint : settled (drawing);
        action();
        // The pointer stays where the action left it: its next movement would make the X
        // server send events that could hide a fault of the editor's event handling.
        const auto left = settled (drawing);
        const auto repainted = lastRepaint = fullRepaint (drawing);

        Outcome outcome;
        outcome.changed = velmik::host::shareAlike (before, left) < 1.0;
        if (left.getBounds() == repainted.getBounds())
        {
            outcome.differing = 0;
            for (int y = 0; y < left.getHeight(); ++y)
                for (int x = 0; x < left.getWidth(); ++x)
                    outcome.differing += differ (left.getPixelAt (x, y), repainted.getPixelAt (x, y)) ? 1 : 0;
        }
        if (outcome.differing != 0)
        {
            testfiles::savePicture (left, "stale-" + juce::String (++failures) + "-left.png");
            testfiles::savePicture (repainted, "stale-" + juce::String (failures) + "-repainted.png");
        }
        return outcome;
    }

    EditorOnScreen& editor;
    Screen screen;
    juce::Image lastRepaint;
    int failures = 0;
};

struct Case
{
    const char* what;
    std::function<void (ScreenCheck&)> act;
};

// Every kind of change, each through the mouse and keyboard as a user makes it (or, for
// automation and resizing, as a host does).
std::vector<Case> actions()
{
    return {
        { "Drive dragged", [] (ScreenCheck& c)
          { c.screen.drag (c.centreOf ("driveKnob"), c.centreOf ("driveKnob") - juce::Point<int> (0, 60)); } },
        { "next preset three times",
          [] (ScreenCheck& c)
          {
              for (int i = 0; i < 3; ++i)
              {
                  c.click ("nextPresetButton");
                  c.editor.run (150);
              }
          } },
        { "preset chosen from the selector's menu",
          [] (ScreenCheck& c) { EXPECT_TRUE (c.choose ("presetBox", 8, 14)); } },
        { "Type chosen from its list", [] (ScreenCheck& c) { EXPECT_TRUE (c.choose ("typeBox", 2, 3)); } },
        { "Quality chosen from its list", [] (ScreenCheck& c) { EXPECT_TRUE (c.choose ("qualityBox", 0, 2)); } },
        { "B, copy to A, A",
          [] (ScreenCheck& c)
          {
              for (const auto* button : { "abButtonB", "abCopyButton", "abButtonA" })
              {
                  c.click (button);
                  c.editor.run (150);
              }
          } },
        { "undo and redo",
          [] (ScreenCheck& c)
          {
              c.click ("undoButton");
              c.editor.run (300);
              c.click ("redoButton");
          } },
        { "right-click menu opened and closed",
          [] (ScreenCheck& c)
          {
              c.click ("tapeGraph", 3);
              c.editor.run (500);
              c.screen.pressKey ("Escape");
          } },
        { "preset browser opened and a preset chosen",
          [] (ScreenCheck& c)
          {
              c.click ("presetsButton");
              c.editor.run (500);
              const auto b = c.editor.bounds();
              const auto box = PresetPanel::boxBounds (b.getWidth(), b.getHeight());
              // The first card of the first category: the list starts right of the categories.
              c.screen.click (b.getPosition() + box.getPosition()
                              + juce::Point<int> (20 + 150 + 13 + 60, 20 + 44 + 30));
          } },
        { "a preset saved in the browser",
          [] (ScreenCheck& c)
          {
              const auto b = c.editor.bounds();
              const BrowserLayout browser (b.getBottomRight() - b.getPosition());
              c.click ("presetsButton");
              c.screen.click (b.getPosition() + browser.myPresets.getCentre());
              c.screen.click (b.getPosition() + browser.card (0).getCentre()); // "+ Save Current", the only card
              for (const auto* letter : { "t", "a", "p", "e" })
                  c.screen.pressKey (letter);
              c.screen.pressKey ("Return");
          } },
        { "its cross double-clicked",
          [] (ScreenCheck& c)
          {
              const auto b = c.editor.bounds();
              const auto card = BrowserLayout (b.getBottomRight() - b.getPosition()).card (0);
              const auto cross =
                  b.getPosition() + card.getPosition() + PresetPanel::deleteArea (card.getWidth()).getCentre();
              c.screen.click (cross);
              c.screen.click (cross);
          } },
        { "its deletion undone",
          [] (ScreenCheck& c)
          {
              const auto b = c.editor.bounds();
              const auto card = BrowserLayout (b.getBottomRight() - b.getPosition()).card (0);
              c.screen.click (b.getPosition() + card.getPosition()
                              + PresetPanel::undoArea (card.getHeight()).getCentre());
          } },
        { "the browser closed with Esc", [] (ScreenCheck& c) { c.screen.pressKey ("Escape"); } },
        { "covered and uncovered",
          [] (ScreenCheck& c)
          {
              const auto cover = c.screen.cover (c.editor.bounds().reduced (100, 60));
              c.editor.run (300);
              c.screen.uncover (cover);
          } },
        { "Drive automated by the host",
          [] (ScreenCheck& c)
          {
              if (! c.editor.automate ("Drive", 0.8f))
                  c.screen.drag (c.centreOf ("driveKnob"), c.centreOf ("driveKnob") + juce::Point<int> (0, 40));
          } },
        { "window resized by the host",
          [] (ScreenCheck& c)
          {
              const auto b = c.editor.bounds();
              c.editor.resizeHost ({ b.getWidth() * 9 / 10, b.getHeight() * 9 / 10 });
          } },
    };
}

void checkEveryAction (EditorOnScreen& editor, const char* format)
{
    ScreenCheck check (editor);
    for (const auto& action : actions())
    {
        const auto outcome = check.check ([&] { action.act (check); });
        std::cout << format << ": " << action.what << ": " << outcome.differing << " pixels differ from a full repaint"
                  << (outcome.changed ? "" : " (the action changed nothing on screen)") << "\n";
        EXPECT_EQ (outcome.differing, 0) << format << ": " << action.what;
        EXPECT_TRUE (outcome.changed) << format << ": " << action.what << " changed nothing on screen";
    }
}
} // namespace

TEST (EditorInOurVst3Host, EqualsAFullRepaintAfterEveryChange)
{
    const testfiles::FreshSettings settings;
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    Vst3OnScreen editor;
    checkEveryAction (editor, "VST3");
}

// A host that passes a scale of 2: what is drawn is twice the editor's size (on the 1920 x 1080
// test screen its smallest, 730 x 310), and each click lands on the control drawn under it, a
// menu's item too, with nothing stale left on the screen.
TEST (EditorInOurVst3Host, ClicksAtScale2LandOnWhatIsDrawnUnderThem)
{
    const testfiles::FreshSettings settings;
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    Vst3OnScreen editor (2.0f);
    ScreenCheck check (editor);
    EXPECT_EQ (editor.bounds().getWidth(), 1460);
    EXPECT_EQ (editor.bounds().getHeight(), 620);

    const auto drive = editor.valueOf ("Drive");
    struct Click
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const Click clicks[] = {
        { "next preset", [&] { check.click ("nextPresetButton"); }, [&] { return editor.currentProgram() == 1; } },
        { "BYPASS", [&] { check.click ("bypassButton"); }, [&] { return editor.valueOf ("Bypass") == 1.0f; } },
        { "Transformer from TYPE's menu", [&] { EXPECT_TRUE (check.choose ("typeBox", 2, 3)); },
          [&] { return editor.valueOf ("Character") == 1.0f; } },
        { "Drive dragged up",
          [&] {
              check.screen.drag (check.centreOf ("driveKnob"), check.centreOf ("driveKnob") - juce::Point<int> (0, 80));
          },
          [&] { return editor.valueOf ("Drive") > drive + 0.05f; } },
    };
    for (const auto& click : clicks)
    {
        const auto outcome = check.check (click.act);
        EXPECT_TRUE (waitFor (
            [&]
            {
                editor.run (20);
                return click.done();
            },
            20000))
            << click.what;
        std::cout << "at scale 2: " << click.what << ": " << (click.done() ? "done" : "not done") << ", "
                  << outcome.differing << " pixels differ from a full repaint\n";
        EXPECT_EQ (outcome.differing, 0) << click.what;
        EXPECT_TRUE (outcome.changed) << click.what;
    }
    testfiles::savePicture (check.lastRepaint, "editor-vst3-host-scale-2-after-clicks.png");
}

// jalv runs the plug-in's LV2 in a process of its own, which the sanitizers' runtime is not part of.
class EditorInJalv : public testing::Test
{
protected:
    void SetUp() override
    {
        if (VELMIK_SANITIZED)
            GTEST_SKIP() << "jalv cannot load a plug-in built with the sanitizers";
        jalv = std::make_unique<JalvOnScreen>();
    }

    const testfiles::ScopedVariable noUpdate { "VELMIK_UPDATE_TEST", velmik::product::version };
    std::unique_ptr<JalvOnScreen> jalv;
};

TEST_F (EditorInJalv, EqualsAFullRepaintAfterEveryChange)
{
    checkEveryAction (*jalv, "LV2 in jalv");
}

// A host that sets its window to a size the editor's aspect ratio cannot fill gets the editor
// whole inside it, scaled to the limiting side, and the editor's grip resizes both ways.
TEST_F (EditorInJalv, FitsItsWindowAndFollowsTheGrip)
{
    auto& host = *jalv;
    Screen screen;

    // What the plug-in's window shows, once jalv and the editor have settled its size.
    const auto settledLook = [&]
    {
        juce::Rectangle<int> area;
        juce::Image look;
        waitFor (
            [&]
            {
                const auto before = std::exchange (look, screen.capture (area = host.bounds()));
                host.run (500);
                return look.isValid() && area == host.bounds() && velmik::host::shareAlike (before, look) == 1.0;
            },
            30000);
        return std::pair { area, look };
    };

    // As jalv first shows it: the editor fills the window to its last row.
    {
        const auto [area, look] = settledLook();
        const auto reference = editorReference (area.getBottomRight() - area.getPosition());
        EXPECT_GE (velmik::host::shareAlike (look, reference.picture), 0.99)
            << "jalv's first window: the plug-in's window of " << area.getWidth() << " x " << area.getHeight();
    }

    for (const auto size : { juce::Point<int> (1500, 800), juce::Point<int> (1800, 560) })
    {
        host.resizeHost (size);
        const auto [area, look] = settledLook();
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);
        EXPECT_GE (host.hostBounds().getWidth(), size.x - 1) << name;
        const auto reference = editorReference (area.getBottomRight() - area.getPosition());
        EXPECT_GE (velmik::host::shareAlike (look, reference.picture), 0.99)
            << "jalv at " << name << ": the plug-in's window of " << area.getWidth() << " x " << area.getHeight()
            << " shows what the editor draws at that size";
        testfiles::savePicture (screen.capture (host.hostBounds()), "jalv-" + name + ".png");
    }

    // The editor's corner grip: jalv's window grows with the editor. jalv (GTK) never makes
    // its window smaller for a plug-in's smaller request, so after a drag inwards the editor
    // fits the window that jalv keeps.
    host.resizeHost ({ 1241, 527 + host.hostBounds().getHeight() - host.bounds().getHeight() });
    settledLook();
    for (const auto by : { juce::Point<int> (300, 127), juce::Point<int> (-300, -127) })
    {
        const auto before = host.bounds();
        const auto grip = before.getBottomRight() - juce::Point<int> (4, 4);
        screen.drag (grip, grip + by);
        const auto [area, look] = settledLook();
        const auto name = "the grip dragged by " + by.toString() + ": " + before.toString() + " to " + area.toString();
        if (by.x > 0)
        {
            EXPECT_GE (area.getWidth(), before.getWidth() + by.x - 2) << name;
        }
        const auto reference = editorReference (area.getBottomRight() - area.getPosition());
        if (velmik::host::shareAlike (look, reference.picture) < 0.99)
        {
            testfiles::savePicture (look, "jalv-grip-look.png");
            testfiles::savePicture (reference.picture, "jalv-grip-reference.png");
        }
        EXPECT_GE (velmik::host::shareAlike (look, reference.picture), 0.99) << name;
        testfiles::savePicture (screen.capture (host.hostBounds()),
                                "jalv-grip" + juce::String (by.x > 0 ? "-out" : "-in") + ".png");
    }
}

// jalv 1.6 passes no ui:scaleFactor; GTK draws it at GDK_SCALE (or the desktop's scale), and the
// editor, in jalv's process, takes that scale: drawn at 2, not at 1 in a window twice its size.
// (jalv's X11 embedding, suil 0.10, takes the editor's size in pixels for GTK's units: jalv's
// window is twice as large again, with the editor in its top left quarter.)
TEST (EditorInJalvAtScale2, IsDrawnAtTheScaleJalvIsDrawnAt)
{
    if (VELMIK_SANITIZED)
        GTEST_SKIP() << "jalv cannot load a plug-in built with the sanitizers";
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    const testfiles::ScopedVariable gtkScale ("GDK_SCALE", "2");
    JalvOnScreen jalv;
    Screen screen;
    const auto reference = editorReference ({ 730, 310 }, 2.0f);
    juce::Rectangle<int> area;
    juce::Image look;
    waitFor (
        [&]
        {
            area = jalv.bounds();
            look = screen.capture (area);
            jalv.run (200);
            return area.getWidth() == 1460
                   && velmik::host::shareAlike (look, reference.picture, reference.moving) >= 0.99;
        },
        30000);
    std::cout << "jalv at GDK_SCALE 2: the plug-in's window " << area.getWidth() << " x " << area.getHeight()
              << ", jalv's " << jalv.hostBounds().getWidth() << " x " << jalv.hostBounds().getHeight() << "\n";
    EXPECT_EQ (area.getWidth(), 1460);
    EXPECT_EQ (area.getHeight(), 620);
    EXPECT_GE (velmik::host::shareAlike (look, reference.picture, reference.moving), 0.99);
    // jalv's window runs off the test screen.
    testfiles::savePicture (screen.capture (jalv.hostBounds().getIntersection ({ 0, 0, 1920, 1080 })),
                            "jalv-gdk-scale-2.png");
}

//==============================================================================
// On a desktop, with a window manager: the keyboard as a user meets it in jalv.
namespace
{
class JalvUnderAWindowManager : public testing::Test
{
protected:
    void SetUp() override
    {
        if (VELMIK_SANITIZED)
            GTEST_SKIP() << "jalv cannot load a plug-in built with the sanitizers";
        jalv = std::make_unique<JalvOnScreen> (true);
        ui = std::make_unique<ScreenCheck> (*jalv);
        // The window manager frames and places jalv's window after it appears, and the editor
        // fits itself in: clicks wait until the window stays where it is and its look settles.
        juce::Rectangle<int> area;
        juce::Image before;
        ASSERT_TRUE (waitFor (
            [&]
            {
                const auto now = jalv->bounds();
                auto look = ui->screen.capture (now);
                const auto still = now == std::exchange (area, now) && before.isValid()
                                   && velmik::host::shareAlike (before, look) == 1.0;
                before = look;
                jalv->run (500);
                return still;
            },
            60000));
    }

    // What the screen shows of an area of the editor in design pixels.
    juce::Image look (juce::Rectangle<int> design)
    {
        const auto topLeft = ui->onScreen (design.getTopLeft().toFloat());
        return ui->screen.capture (juce::Rectangle<int>::leftTopRightBottom (
            topLeft.x, topLeft.y, ui->onScreen (design.getBottomRight().toFloat()).x,
            ui->onScreen (design.getBottomRight().toFloat()).y));
    }

    // Waits until an area of the editor looks different from `before`.
    bool changes (juce::Rectangle<int> design, const juce::Image& before)
    {
        return waitFor ([&] { return velmik::host::shareAlike (look (design), before) < 0.98; }, 20000);
    }

    // The browser on "My Presets" as jalv shows it, from an editor of this process at the same
    // size and with the same presets (the jalv fixture's variables point it at the same file):
    // where its parts are on the screen.
    struct BrowserLayout
    {
        explicit BrowserLayout (juce::Rectangle<int> shownIn)
            : shown (shownIn)
        {
            editor.setSize (shown.getWidth(), shown.getHeight());
            panel.openPanel();
            myPresets().onClick();
        }

        juce::Button& myPresets() { return *panel.getCategoryButton (panel.getCategories().size() - 1); }
        juce::Point<int> onScreen (juce::Component& part, juce::Rectangle<int> area) const
        {
            return shown.getPosition() + editor.getLocalArea (&part, area).getCentre();
        }
        juce::Point<int> onScreen (juce::Component& part) const { return onScreen (part, part.getLocalBounds()); }

        juce::Rectangle<int> shown;
        VelmikTapeAudioProcessor processor;
        VelmikTapeAudioProcessorEditor editor { processor };
        PresetPanel& panel = editor.getPresetPanel();
    };

    // Saves the current settings as a user preset through the browser, with the mouse and the
    // keyboard, and returns the Drive the preset file holds for it (nothing when it is not there).
    std::optional<double> saveThroughTheBrowser (const juce::String& name)
    {
        BrowserLayout layout (jalv->bounds());
        auto& panel = layout.panel;
        juce::Component* saveCard = nullptr;
        for (int i = 0; i < panel.getNumCards(); ++i)
            if (panel.getCardTitle (i) == "+ Save Current")
                saveCard = panel.getCard (i);
        if (saveCard == nullptr)
            return std::nullopt;

        // Each click once the editor has shown what the one before did, as a user looks first.
        untilTheEditorIsStill();
        ui->click ("presetsButton");
        untilTheEditorIsStill();
        ui->screen.click (layout.onScreen (layout.myPresets()));
        untilTheEditorIsStill();
        ui->screen.click (layout.onScreen (*saveCard));
        untilTheEditorIsStill();
        ui->screen.type (name);
        ui->screen.pressKey ("Return");

        std::optional<double> drive;
        waitFor (
            [&]
            {
                if (const auto presets = UserPresetStore::readPresetFile (UserPresetStore::defaultFile()))
                    if (const auto stored = UserPresetStore::findStoredParameters (*presets, name); stored.isValid())
                        drive = (double)stored.getChildWithProperty (velmik::idProperty, "drive")
                                    .getProperty (velmik::valueProperty);
                return drive.has_value();
            },
            20000);
        return drive;
    }

    // Waits until the editor has drawn nothing for a while (or had nothing to draw).
    void untilTheEditorIsStill()
    {
        velmik::host::DrawingCounter drawing (jalv->window());
        auto quietFor = 0;
        for (const auto until = juce::Time::getMillisecondCounter() + 20000;
             quietFor < 300 && juce::Time::getMillisecondCounter() < until;)
        {
            jalv->run (50);
            quietFor = drawing.take().rectangles == 0 ? quietFor + 50 : 0;
        }
    }

    // The browser closed with Esc: the editor looks as it did before it opened.
    bool escapeClosesTheBrowser (const juce::Image& withoutBrowser)
    {
        ui->screen.pressKey ("Escape");
        return waitFor ([&] { return velmik::host::shareAlike (look (browserArea), withoutBrowser) > 0.98; }, 20000);
    }

    static inline const juce::Rectangle<int> browserArea { 300, 60, 860, 360 };
    const testfiles::ScopedVariable noUpdate { "VELMIK_UPDATE_TEST", velmik::product::version };
    std::unique_ptr<JalvOnScreen> jalv;
    std::unique_ptr<ScreenCheck> ui;
};
} // namespace

// A click elsewhere in the editor first, as a user makes it; then a value typed into Drive's
// value box, a preset named in the browser, Esc, undo and redo, a tooltip, and a key that the
// editor does not use, which goes on to jalv (its Ctrl+Q quits it).
TEST_F (JalvUnderAWindowManager, KeysReachTheEditorAndWhatItDoesNotUseReachesTheHost)
{
    ASSERT_TRUE (ui->screen.hasWindowManager());
    ui->click ("tapeGraph");

    const auto drive = designBounds ("driveKnob");
    const juce::Point<float> valueBox ((float)drive.getCentreX(), (float)drive.getBottom() - 7.0f);
    ui->screen.click (ui->onScreen (valueBox));
    untilTheEditorIsStill(); // a user types once the box has opened
    ui->screen.type ("80");
    ui->screen.pressKey ("Return");
    ui->pointerAway();
    const auto withoutBrowser = look (browserArea);

    EXPECT_EQ (saveThroughTheBrowser ("typed in jalv"), std::optional<double> (80.0))
        << "the value typed into Drive's box, in a preset named in the browser";
    EXPECT_TRUE (escapeClosesTheBrowser (withoutBrowser));

    ui->screen.pressKey ("z", { "Control_L" });
    EXPECT_EQ (saveThroughTheBrowser ("after undo"), std::optional<double> (25.0)) << "Ctrl+Z";
    EXPECT_TRUE (escapeClosesTheBrowser (withoutBrowser));
    ui->screen.pressKey ("y", { "Control_L" });
    EXPECT_EQ (saveThroughTheBrowser ("after redo"), std::optional<double> (80.0)) << "Ctrl+Y";
    EXPECT_TRUE (escapeClosesTheBrowser (withoutBrowser));

    const auto getPro = designBounds ("getProButton");
    const auto underGetPro = getPro.withY (getPro.getBottom()).withHeight (60).expanded (120, 0);
    ui->pointerAway();
    const auto noTip = look (underGetPro);
    ui->screen.movePointer (ui->onScreen (getPro.getCentre().toFloat()));
    EXPECT_TRUE (changes (underGetPro, noTip)) << "no tooltip under Get PRO";

    ui->click ("tapeGraph");
    ui->screen.pressKey ("q", { "Control_L" });
    EXPECT_TRUE (waitFor ([&] { return jalv->hasEnded(); }, 20000)) << "jalv did not get the Ctrl+Q";
}

// Every process the editor starts to open a web page is waited for: none is left as a zombie
// child of the host, whether a browser opened or not.
TEST_F (JalvUnderAWindowManager, WebButtonsLeaveNoProcessBehind)
{
    const auto childrenOfHost = [&]
    {
        std::vector<char> states;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // /proc/PID/stat: pid (name) state ppid ...
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 2 && fields[2].getIntValue() == jalv->process())
                states.push_back (fields[1][0]);
        }
        return states;
    };

    constexpr int clicks = 7;
    juce::StringArray asked;
    for (int i = 0; i < clicks; ++i)
    {
        const auto maker = i % 2 == 0;
        ui->click (maker ? "otherPluginsButton" : "getProButton");
        asked.add (maker ? velmik::web::makerSite : velmik::web::proProductPage);
    }

    // Once the browser has had every address and nothing the host started still runs, no
    // process may be left.
    const auto settled = waitFor (
        [&]
        {
            const auto states = childrenOfHost();
            return jalv->openedAddresses().size() == clicks
                   && std::all_of (states.begin(), states.end(), [] (char state) { return state == 'Z'; });
        },
        30000);
    const auto states = childrenOfHost();
    EXPECT_TRUE (settled);
    // The launchers run side by side, and note their addresses in any order.
    auto opened = jalv->openedAddresses();
    opened.sort (false);
    asked.sort (false);
    EXPECT_EQ (opened, asked);
    EXPECT_EQ (std::count (states.begin(), states.end(), 'Z'), 0) << "zombie children of the host";
}

// A double-click on a user preset's cross in jalv deletes that one preset (the card after it
// used to slide under the pointer and take the second click), and its undo brings it back.
TEST_F (JalvUnderAWindowManager, ADoubleClickOnACrossDeletesOnePresetAndUndoBringsItBack)
{
    const auto namesOnDisk = []
    {
        const auto presets = UserPresetStore::readPresetFile (UserPresetStore::defaultFile());
        return presets.has_value() ? UserPresetStore::presetNames (*presets).joinIntoString (" ") : juce::String();
    };
    const auto withoutBrowser = look (browserArea);
    for (const auto* name : { "one", "two", "three" })
    {
        ASSERT_TRUE (saveThroughTheBrowser (name).has_value()) << name;
        ASSERT_TRUE (escapeClosesTheBrowser (withoutBrowser));
    }

    // Where the first card's cross and, once deleted, its undo button are.
    BrowserLayout layout (jalv->bounds());
    auto& card = *layout.panel.getCard (0);
    ASSERT_EQ (layout.panel.getCardTitle (0), "one");
    const auto cross = layout.onScreen (card, PresetPanel::deleteArea (card.getWidth()));
    const auto undo = layout.onScreen (card, PresetPanel::undoArea (card.getHeight()));

    untilTheEditorIsStill();
    ui->click ("presetsButton"); // it opens on "My Presets", where the loaded preset is
    untilTheEditorIsStill();
    ui->screen.click (cross);
    ui->screen.click (cross);
    untilTheEditorIsStill();
    EXPECT_TRUE (waitFor ([&] { return namesOnDisk() == "two three"; }, 20000)) << namesOnDisk();
    untilTheEditorIsStill();
    EXPECT_EQ (namesOnDisk(), "two three") << "one preset deleted by a double-click";

    ui->screen.click (undo);
    EXPECT_TRUE (waitFor ([&] { return namesOnDisk() == "one two three"; }, 20000)) << namesOnDisk();
}
