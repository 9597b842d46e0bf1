#include "EditorHarness.h"
#include "JuceXConnection.h"
#include "ProductInfo.h"
#include "tools/XProbes.h"
#include <gtest/gtest.h>

// An exposure that Xlib has already read into its own queue no longer wakes JUCE's message
// loop, whose poll() waits on the connection's socket. Xlib reads ahead like that whenever
// JUCE waits for a reply, as it does every frame until a paint has reached the screen. The
// editor still repaints what such an exposure uncovered, within a frame or two.
TEST (EditorFrame, RepaintsExposuresThatWaitInXlibsQueue)
{
    const testfiles::FreshSettings settings;
    const testfiles::ScopedVariable noUpdate ("VELMIK_UPDATE_TEST", velmik::product::version);
    VelmikTapeAudioProcessor processor;
    OpenEditor open (processor);
    const velmik::host::Screen screen;
    const auto area = open.editor->getScreenBounds();
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return ! velmik::host::looksBlank (screen.capture (area)); }, 20000));
    OpenEditor::pump (500);
    const auto shown = screen.capture (area);

    // A window of another client over the editor, then gone: the X server asks the editor's
    // window to repaint what it uncovers, and shows the cover's grey there until it does.
    const auto cover = screen.cover (area.reduced (100, 60));
    ASSERT_TRUE (OpenEditor::pumpUntil ([&] { return velmik::host::shareAlike (screen.capture (area), shown) < 0.9; }));
    screen.uncover (cover);

    // The exposures reach JUCE's connection; Xlib reads them into its queue at once.
    ASSERT_GT (juceconnection::readEverythingIntoXlibsQueue(), 0);

    // Edges drawn within a smaller repainted area may round a level differently.
    EXPECT_TRUE (
        OpenEditor::pumpUntil ([&] { return velmik::host::shareAlike (screen.capture (area), shown) > 0.999; }, 10000))
        << "the uncovered area was not repainted";
}
