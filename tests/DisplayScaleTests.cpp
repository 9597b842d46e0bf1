#include "EditorHarness.h"
#include "OwnDisplay.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include <gtest/gtest.h>
#include <iostream>

// The editor at the display's scale: the host's where it passes one (VST3 setContentScaleFactor,
// LV2 ui:scaleFactor), else the desktop's (GTK's GDK_SCALE, the XSETTINGS manager's
// Gdk/WindowScalingFactor and Xft/DPI), exactly one of them. Through the built bundles in JUCE's
// hosts, on desktops of their own, compared with the editor as it draws itself at that scale.

namespace
{
// Pixels alike between a picture of the screen and the editor's own, outside the graph and the meters.
constexpr double minimumAlike = 0.99;
constexpr int defaultWidth = 1241, defaultHeight = 527; // 0.85 of the design

juce::Point<int> sizeAfter (const juce::String& output, const juce::String& label)
{
    const auto line = output.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\n", false, false);
    return { line.upToFirstOccurrenceOf (" x ", false, false).trim().getIntValue(),
             line.fromFirstOccurrenceOf (" x ", false, false).getIntValue() };
}

// The share alike of the picture's and the reference's common area.
double shareAlikeWhereBothAre (const juce::Image& picture, const EditorReference& reference)
{
    const auto common = picture.getBounds().getIntersection (reference.picture.getBounds());
    return velmik::host::shareAlike (picture.getClippedImage (common), reference.picture.getClippedImage (common),
                                     reference.moving);
}
} // namespace

// What the render tool shows of each format's editor on a 3840 x 2160 desktop: at the host's
// scale when it passes one, at the desktop's when it passes none, never both.
TEST (DisplayScale, TheEditorIsDrawnOnceAtTheHostsScaleElseTheDesktops)
{
    // The default size: no window settings of another test's.
    const testfiles::FreshSettings settings;
    const testfiles::TempDir temp;
    struct Desktop
    {
        const char* what;
        int windowScalingFactor, dotsPerInch;
    };
    const Desktop scale1 { "a scale-1 desktop", 1, 96 }, scale2 { "a scale-2 desktop (Xft/DPI 192)", 2, 192 },
        dpiOnly { "a desktop of 144 dots per inch and no scaling factor", 0, 144 };
    struct Case
    {
        const Desktop& desktop;
        bool lv2;
        std::optional<float> hostScale;
        float expected;
    };
    const Case cases[] = {
        { scale2, false, {}, 2.0f },   { scale2, false, 2.0f, 2.0f }, { scale1, false, 2.0f, 2.0f },
        { scale2, false, 1.5f, 1.5f }, { dpiOnly, false, {}, 1.5f },  { scale2, true, {}, 2.0f },
        { scale2, true, 2.0f, 2.0f },  { scale1, true, 1.5f, 1.5f },
    };

    std::map<std::tuple<float, int, int>, EditorReference> references;
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.lv2 ? "LV2" : "VST3") + " on " + c.desktop.what + ", "
                          + (c.hostScale.has_value() ? "the host passing " + juce::String (*c.hostScale)
                                                     : juce::String ("the host passing no scale"));
        const VirtualDesktop desktop ("3840x2160x24", c.desktop.windowScalingFactor, c.desktop.dotsPerInch);
        ASSERT_TRUE (desktop.isRunning());
        const auto file = temp.file ("editor.png");
        juce::StringArray args { "--screenshot", file.getFullPathName() };
        if (c.hostScale.has_value())
            args.addArray ({ "--scale", juce::String (*c.hostScale) });
        testfiles::ToolRun run;
        {
            const testfiles::ScopedVariable display ("DISPLAY", desktop.display().c_str());
            const testfiles::ScopedVariable noGtkScale ("GDK_SCALE", nullptr);
            run = testfiles::runRenderTool (args, true, c.lv2 ? testfiles::testLv2Bundle() : testfiles::testBundle());
        }
        ASSERT_EQ (run.exitCode, 0) << what << "\n" << run.output;

        // The editor's own size is the default one; JUCE's LV2 host may round the window up by a
        // pixel, which the editor then fills.
        const auto shown = sizeAfter (run.output, "editor:"), hostWindow = sizeAfter (run.output, "host window:");
        const juce::Point<int> ownSize { juce::roundToInt (shown.x / c.expected),
                                         juce::roundToInt (shown.y / c.expected) };
        EXPECT_NEAR (ownSize.x, defaultWidth, 1) << what << ": " << shown.x << " x " << shown.y;
        EXPECT_NEAR (ownSize.y, defaultHeight, 1) << what << ": " << shown.x << " x " << shown.y;
        EXPECT_EQ (hostWindow, shown) << what << ": the host's window is the editor's size";

        const auto key = std::tuple { c.expected, ownSize.x, ownSize.y };
        if (references.count (key) == 0)
            references.emplace (key, editorReference (ownSize, c.expected));
        const auto& reference = references.at (key);
        const auto picture = juce::ImageFileFormat::loadFrom (file);
        const auto alike = shareAlikeWhereBothAre (picture, reference);
        std::cout << what << ": the editor " << shown.x << " x " << shown.y << ", the host's window " << hostWindow.x
                  << " x " << hostWindow.y << ", " << juce::String (alike * 100.0, 2) << " % alike\n";
        // Drawn at the scale, not drawn smaller and enlarged: every edge, the text's too, is the editor's own.
        EXPECT_GE (alike, minimumAlike) << what;
        if (alike < minimumAlike)
            testfiles::savePicture (reference.picture, "editor-scale-" + juce::String (c.expected) + "-reference.png");
        const auto name = "editor-scale-" + juce::String (c.expected).replaceCharacter ('.', '_')
                          + (c.lv2 ? "-lv2" : "-vst3") + (c.hostScale.has_value() ? "-host" : "-desktop") + ".png";
        EXPECT_TRUE (testfiles::savePicture (picture, name));
        if (! c.lv2 && ! c.hostScale.has_value())
        {
            // The title and the top bar at 100 %, to look at the text.
            const auto crop =
                (juce::Rectangle<float> (0.0f, 0.0f, 760.0f, 60.0f) * (c.expected * defaultWidth / 1460.0f))
                    .getSmallestIntegerContainer();
            testfiles::savePicture (picture.getClippedImage (crop),
                                    "editor-scale-" + juce::String (c.expected).replaceCharacter ('.', '_')
                                        + "-text.png");
        }
    }
}

// A desktop whose scale changes while the editor is open: the editor is drawn at the new scale
// and its host's window follows, both ways.
TEST (DisplayScale, TheEditorFollowsTheDesktopsScaleWhileOpen)
{
    auto* desktop = OwnDisplay::current();
    ASSERT_NE (desktop, nullptr);
    const testfiles::FreshSettings settings;
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    velmik::host::setChannelLayout (*plugin.instance, 2);
    plugin.instance->prepareToPlay (48000.0, 512);
    velmik::host::EditorWindow window (*plugin.instance);
    ASSERT_TRUE (window.hasEditor());

    // On the 1920 x 1080 test screen a scale-2 editor opens at the smallest size, 730 x 310.
    for (const auto& [scalingFactor, dotsPerInch, width, height] :
         { std::tuple { 2, 192, 1460, 620 }, std::tuple { 1, 96, 730, 310 } })
    {
        ASSERT_TRUE (desktop->setScale (scalingFactor, dotsPerInch));
        const auto what = "the desktop at scale " + juce::String (scalingFactor);
        EXPECT_TRUE (OpenEditor::pumpUntil (
            [&]
            {
                velmik::host::EditorWindow::pump (50);
                return window.getEditor().getWidth() == width && window.getEditor().getHeight() == height;
            },
            20000))
            << what << ": " << window.getEditor().getWidth() << " x " << window.getEditor().getHeight();
        EXPECT_EQ (window.hostWindowSize(), juce::Point<int> (width, height)) << what;
        const auto reference = editorReference ({ 730, 310 }, (float)scalingFactor);
        const auto [look, alike] = waitUntilLooksLike (
            [&]
            {
                velmik::host::EditorWindow::pump (100);
                return window.capture();
            },
            reference, minimumAlike);
        EXPECT_GE (alike, minimumAlike) << what;
        testfiles::savePicture (look, "editor-desktop-scale-" + juce::String (scalingFactor) + "-while-open.png");
    }
    plugin.instance->releaseResources();
}

// Window.xml keeps the size in the editor's own units: a size chosen at scale 2 opens at the same
// size in the editor's units, whatever scale it opens at.
TEST (DisplayScale, TheRememberedSizeIsInTheEditorsOwnUnits)
{
    const testfiles::FreshSettings settings;
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    const auto file = VelmikScaledEditor::windowSettingsFile (velmik::product::name);
    {
        velmik::host::EditorWindow window (*plugin.instance);
        window.setHostScale (2.0f);
        EXPECT_EQ (window.requestSize (1600, 680), juce::Point<int> (1600, 680));
        velmik::host::EditorWindow::pump (200);
    }
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("scale"), 800.0 / 1460.0, 1.0e-9) << "800 of the editor's pixels";

    for (const auto scale : { 2.0f, 1.0f })
    {
        velmik::host::EditorWindow window (*plugin.instance);
        window.setHostScale (scale);
        EXPECT_TRUE (OpenEditor::pumpUntil (
            [&]
            {
                velmik::host::EditorWindow::pump (50);
                return window.getEditor().getWidth() == juce::roundToInt (800 * scale);
            }))
            << "at scale " << scale << ": " << window.getEditor().getWidth();
    }
}
