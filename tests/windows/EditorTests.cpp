#include "EditorHarness.h"
#include "TestFiles.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/TestSignal.h"
#include <gtest/gtest.h>

// The editor of the Windows bundle in a real window under Wine, with audio playing. Wine 8
// gives no vertical blank (its IDXGIOutput::WaitForVBlank is not implemented), as a remote
// desktop or a sleeping display can on Windows: the editor's clock must run without one.
TEST (WindowsEditor, ShowsWhatItDrawsAndItsMetersMoveWithoutAVerticalBlank)
{
    const testfiles::FreshSettings settings;
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    auto& instance = *plugin.instance;
    velmik::host::setChannelLayout (instance, 2);
    const velmik::host::AudioRunner audio (instance, velmik::makeDemoSignal (48000.0, 2.0), 48000.0, 512);
    velmik::host::EditorWindow window (instance);
    ASSERT_TRUE (window.hasEditor());

    // The meters: a look of them differs from the one before, again and again.
    const auto scale = (float)window.getEditor().getWidth() / 1460.0f;
    const auto meterArea = juce::Rectangle<float> (1338.0f, 52.0f, 110.0f, 376.0f)
                               .transformedBy (juce::AffineTransform::scale (scale))
                               .toNearestInt();
    auto changes = 0;
    auto last = window.capture().getClippedImage (meterArea).createCopy();
    for (const auto until = juce::Time::getMillisecondCounter() + 20000;
         changes < 5 && juce::Time::getMillisecondCounter() < until;)
    {
        velmik::host::EditorWindow::pump (100);
        auto now = window.capture().getClippedImage (meterArea).createCopy();
        if (velmik::host::shareAlike (now, last) < 1.0)
            ++changes;
        last = now;
    }
    EXPECT_GE (changes, 5) << "the meters stand still while audio plays";

    expectTheScreenShowsTheEditor (window, "windows-editor", 0.99);
    EXPECT_GT (audio.blocksProcessed(), 50);
}
