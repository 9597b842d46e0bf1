#include "EditorHarness.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/TestSignal.h"
#include <gtest/gtest.h>

namespace
{
// Pixels alike between a picture of the screen and the editor's own, outside the graph and the meters.
constexpr double minimumAlike = 0.99;

void expectDesignAspect (juce::Point<int> size)
{
    EXPECT_NEAR ((double)size.x / size.y, 1460.0 / 620.0, 0.01) << size.x << " x " << size.y;
}
} // namespace

// The editor in a real window through the VST3 interface, as a DAW shows it.
TEST (Vst3Editor, OpensKeepsItsAspectRatioAndLimitsAndCloses)
{
    PlayingEditor editor;
    auto& window = editor.window;
    ASSERT_TRUE (window.hasEditor());
    velmik::host::EditorWindow::pump (300);
    const juce::Point<int> start { window.getEditor().getWidth(), window.getEditor().getHeight() };
    EXPECT_EQ (start, juce::Point<int> (1241, 527)) << "0.85 of the design on the 1920 x 1080 test screen";

    expectDesignAspect (window.requestSize (1000, 600));
    expectDesignAspect (window.requestSize (1700, 500));
    EXPECT_EQ (window.requestSize (400, 170), juce::Point<int> (730, 310)) << "never smaller";
    EXPECT_EQ (window.requestSize (4000, 1700), juce::Point<int> (1898, 806)) << "never larger";

    // With audio playing the meters and the graph move: a later look differs from the first.
    // Half a second is usually enough; a slow (sanitized, busy) machine gets up to three.
    const auto first = window.capture();
    auto differing = 0;
    for (int waited = 0; waited < 3000 && differing <= 50; waited += 250)
    {
        velmik::host::EditorWindow::pump (250);
        const auto later = window.capture();
        differing = 0;
        for (int y = 0; y < first.getHeight(); y += 4)
            for (int x = 0; x < first.getWidth(); x += 4)
                differing += first.getPixelAt (x, y) != later.getPixelAt (x, y) ? 1 : 0;
    }
    EXPECT_GT (differing, 50);

    expectTheScreenShowsTheEditor (window, "editor", minimumAlike);
    EXPECT_GT (editor.audio.blocksProcessed(), 50);
}

TEST (Vst3Editor, FiftyOpenAndCloseCyclesWithAudioRunning)
{
    const testfiles::FreshSettings settings;
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    auto& instance = *plugin.instance;
    velmik::host::setChannelLayout (instance, 2);
    const velmik::host::AudioRunner audio (instance, velmik::makeDemoSignal (48000.0, 2.0), 48000.0, 256);

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        velmik::host::EditorWindow window (instance);
        ASSERT_TRUE (window.hasEditor()) << "cycle " << cycle;
        velmik::host::EditorWindow::pump (cycle % 10 == 0 ? 150 : 20);
    }
    EXPECT_GT (audio.blocksProcessed(), 0);
}

// The editor in an LV2 host: JUCE's LV2 host embeds the plug-in's X11 UI, through the
// render tool as a user would take a picture. It shows what the VST3's editor shows, and
// both what the editor draws itself.
TEST (Lv2Editor, OpensInAnLv2HostAndLooksLikeTheVst3Editor)
{
    const testfiles::TempDir temp;
    const auto reference = editorReference ({ 1460, 620 });
    juce::Image pictures[2];
    const juce::File bundles[] = { testfiles::testBundle(), testfiles::testLv2Bundle() };
    for (int format = 0; format < 2; ++format)
    {
        const auto file = temp.file ("editor" + juce::String (format) + ".png");
        const auto run = testfiles::runRenderTool ({ "--screenshot", file.getFullPathName(), "--size", "1460x620" },
                                                   true, bundles[format]);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        pictures[format] = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (pictures[format].isValid());
        // JUCE's LV2 host may round the window's height up by a pixel.
        EXPECT_EQ (pictures[format].getWidth(), 1460) << run.output;
        EXPECT_NEAR (pictures[format].getHeight(), 620, format) << run.output;
        pictures[format] = pictures[format].getClippedImage ({ 1460, 620 });
        EXPECT_GE (velmik::host::shareAlike (pictures[format], reference.picture, reference.moving), minimumAlike)
            << (format == 0 ? "VST3" : "LV2");
    }
    EXPECT_TRUE (testfiles::savePicture (pictures[1], "editor-lv2-1460x620.png"));
    EXPECT_GT (velmik::host::shareAlike (pictures[0], pictures[1]), 0.9) << "the meters and the graph too";
}
