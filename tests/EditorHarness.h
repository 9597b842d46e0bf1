#pragma once

#include "TestFiles.h"
#include "editor/PluginEditor.h"
#include "tools/EditorWindow.h"
#include "tools/TestSignal.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The repaints that components inside a window ask for. Every request passes the window's
// top-level component on its way to the native window: a cached-image hook there sees each
// one, and none of the exposures that the X server sends.
struct RepaintRequests : juce::CachedComponentImage
{
    explicit RepaintRequests (juce::Component& topLevel)
        : window (topLevel)
    {
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    bool invalidateAll() override { return invalidate (window.getLocalBounds()); }
    void paint (juce::Graphics&) override {} // a top-level component is painted by its window
    void releaseResources() override {}

    // The requests since the last call, in the window's coordinates.
    std::vector<juce::Rectangle<int>> take() { return std::exchange (areas, {}); }

    juce::Component& window;
    std::vector<juce::Rectangle<int>> areas;
};

// The editor in a real window of this process (under Xvfb in the tests), as a host
// would show it, with helpers to drive it and to save pictures of it.
struct OpenEditor
{
    explicit OpenEditor (VelmikTapeAudioProcessor& processor)
        : editor (new VelmikTapeAudioProcessorEditor (processor))
    {
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pump (250);
    }

    ~OpenEditor()
    {
        window.clearContentComponent();
        editor.reset();
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Runs the message loop until done() holds or the time is up; returns done(). For what
    // happens asynchronously and may take long on a busy machine (a pop-up menu's window).
    template <typename Condition>
    static bool pumpUntil (Condition done, int timeoutMs = 2000)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < until)
            pump (10);
        return done();
    }

    // The editor shows the update notice from its timer, which a busy machine can delay.
    bool waitForUpdateDialog() const
    {
        return pumpUntil ([this] { return editor->getUpdateDialog() != nullptr; });
    }

    static bool isMenuShowing() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

    template <typename Type>
    Type& control (const char* name)
    {
        auto* component = dynamic_cast<Type*> (editor->findControl (name));
        if (component == nullptr)
            throw std::runtime_error (std::string ("no control ") + name);
        return *component;
    }

    // A click delivered to the component as the mouse would (down and up at its centre).
    static void click (juce::Component& target, juce::Point<int> at = { -1, -1 })
    {
        const auto point = (at.x < 0 ? target.getLocalBounds().getCentre() : at).toFloat();
        const auto now = juce::Time::getCurrentTime();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent down (source, point, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, &target, &target, now, point, now, 1, false);
        const juce::MouseEvent up (source, point, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, point, now,
                                   1, false);
        target.mouseDown (down);
        target.mouseUp (up);
    }

    // Starts recording the repaints that the editor (and the window around it) ask for.
    RepaintRequests& recordRepaints()
    {
        auto* requests = new RepaintRequests (window);
        window.setCachedComponentImage (requests); // the window owns it
        return *requests;
    }

    bool savePicture (const juce::String& name) const
    {
        pump (100);
        return testfiles::savePicture (editor->createComponentSnapshot (editor->getLocalBounds()), name);
    }

    std::unique_ptr<VelmikTapeAudioProcessorEditor> editor;
    juce::DocumentWindow window { "editor", juce::Colours::black, 0, true };
};

// The built bundle's editor in a host's window, with audio playing through the plug-in.
struct PlayingEditor
{
    PlayingEditor()
        : plugin (testfiles::loadTestBundle (48000.0, 512))
        , audio (inStereo (*plugin.instance), velmik::makeDemoSignal (48000.0, 2.0), 48000.0, 512)
        , window (*plugin.instance)
    {
    }

    static juce::AudioPluginInstance& inStereo (juce::AudioPluginInstance& instance)
    {
        velmik::host::setChannelLayout (instance, 2);
        return instance;
    }

    const testfiles::FreshSettings settings;
    velmik::host::Plugin plugin;
    velmik::host::AudioRunner audio;
    velmik::host::EditorWindow window;
};

// The editor as it draws itself (a component snapshot) with its default settings, at a size:
// the reference that pictures read back from the screen are compared with. `moving` holds
// where audio changes the picture (the graph and the meters).
struct EditorReference
{
    juce::Image picture;
    juce::RectangleList<int> moving;
};

// At a display scale, the size is the editor's own and the picture that many times larger.
inline EditorReference editorReference (juce::Point<int> size, float scale = 1.0f)
{
    const testfiles::FreshSettings settings; // the resize below is not remembered for later editors
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    open.editor->setSize (size.x, size.y);
    OpenEditor::pump (100);
    EditorReference reference { open.editor->createComponentSnapshot (open.editor->getLocalBounds()), {} };
    if (scale != 1.0f)
    {
        // Scaled exactly: JUCE's snapshot at a scale stretches each side to whole pixels.
        const auto area = (open.editor->getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
        reference.picture = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (reference.picture);
        g.addTransform (juce::AffineTransform::scale (scale));
        open.editor->paintEntireComponent (g, true);
    }
    for (const auto* name : { "tapeGraph", "levelMeter" })
        if (auto* control = open.editor->findControl (name))
            reference.moving.add ((open.editor->getLocalArea (control, control->getLocalBounds()).toFloat() * scale)
                                      .getSmallestIntegerContainer()
                                      .expanded (juce::roundToInt (2 * scale)));
    return reference;
}

// Looks at a picture read back from the screen until it matches the reference outside what
// moves (a busy machine may take long to draw), or the time is up. Returns the last look and
// the share of its pixels alike.
inline std::pair<juce::Image, double> waitUntilLooksLike (const std::function<juce::Image()>& look,
                                                          const EditorReference& reference, double wanted,
                                                          int timeoutMs = 20000)
{
    std::pair<juce::Image, double> last;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    do
    {
        last.first = look();
        last.second = velmik::host::shareAlike (last.first, reference.picture, reference.moving);
    } while (last.second < wanted && juce::Time::getMillisecondCounter() < until);
    return last;
}

// A hosted editor's window at the largest and the smallest size: the screen must show the
// editor as it draws itself, but for what the audio moves (a window over it, or one that has
// not drawn, would differ). Each look is saved as PREFIX-WxH.png.
inline void expectTheScreenShowsTheEditor (velmik::host::EditorWindow& window, const juce::String& picturePrefix,
                                           double wanted)
{
    for (const auto& size : { juce::Point<int> (1460, 620), juce::Point<int> (730, 310) })
    {
        EXPECT_EQ (window.requestSize (size.x, size.y), size);
        const auto reference = editorReference (size);
        const auto [image, alike] = waitUntilLooksLike (
            [&]
            {
                velmik::host::EditorWindow::pump (100);
                return window.capture();
            },
            reference, wanted);
        EXPECT_GE (alike, wanted) << size.x << " x " << size.y;
        EXPECT_TRUE (testfiles::savePicture (image, picturePrefix + "-" + juce::String (size.x) + "x"
                                                        + juce::String (size.y) + ".png"));
    }
}
