#include "EditorHarness.h"
#include "TestFiles.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/TestSignal.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace
{
// How many times a look of the meters differed from the one before, up to `wanted`, within 20 s.
int meterChanges (velmik::host::EditorWindow& window, int wanted)
{
    const auto scale = (float)window.getEditor().getWidth() / 1460.0f;
    const auto meterArea = juce::Rectangle<float> (1338.0f, 52.0f, 110.0f, 376.0f)
                               .transformedBy (juce::AffineTransform::scale (scale))
                               .toNearestInt();
    auto changes = 0;
    auto last = window.capture().getClippedImage (meterArea).createCopy();
    for (const auto until = juce::Time::getMillisecondCounter() + 20000;
         changes < wanted && juce::Time::getMillisecondCounter() < until;)
    {
        velmik::host::EditorWindow::pump (100);
        auto now = window.capture().getClippedImage (meterArea).createCopy();
        if (velmik::host::shareAlike (now, last) < 1.0)
            ++changes;
        last = now;
    }
    return changes;
}
} // namespace

// The editor of the Windows bundle in a real window under Wine, with audio playing. Wine 8
// gives no vertical blank (its IDXGIOutput::WaitForVBlank is not implemented), as a remote
// desktop or a sleeping display can on Windows: the editor's clock must run without one.
TEST (WindowsEditor, ShowsWhatItDrawsAndItsMetersMoveWithoutAVerticalBlank)
{
    PlayingEditor editor;
    ASSERT_TRUE (editor.window.hasEditor());
    EXPECT_GE (meterChanges (editor.window, 5), 5) << "the meters stand still while audio plays";
    expectTheScreenShowsTheEditor (editor.window, "windows-editor", 0.99);
    EXPECT_GT (editor.audio.blocksProcessed(), 50);
}

// Displays that change while the editor is open, as Windows tells every window: the windows
// list the displays again (where DXGI has no graphics, display-check.sh runs this too, the list
// is empty every time), and the editor goes on drawing, its meters moving.
TEST (WindowsEditor, GoesOnDrawingWhileDisplaysChange)
{
    PlayingEditor editor;
    auto& window = editor.window;
    ASSERT_TRUE (window.hasEditor());

    for (int change = 0; change < 3; ++change)
    {
        // To this thread's top-level windows: the host's, and the plug-in's hidden message window.
        EnumThreadWindows (
            GetCurrentThreadId(),
            [] (HWND topLevel, LPARAM) -> BOOL
            {
                SendMessageW (topLevel, WM_DISPLAYCHANGE, 32, MAKELPARAM (1920, 1080));
                SendMessageW (topLevel, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
                return TRUE;
            },
            0);
        EXPECT_GE (meterChanges (window, 3), 3) << "after display change " << change;
    }
    const auto size = juce::Point<int> (window.getEditor().getWidth(), window.getEditor().getHeight());
    const auto reference = editorReference (size);
    const auto [look, alike] = waitUntilLooksLike (
        [&]
        {
            velmik::host::EditorWindow::pump (100);
            return window.capture();
        },
        reference, 0.99);
    EXPECT_GE (alike, 0.99);
    testfiles::savePicture (look, "windows-editor-after-display-changes.png");
}

// What UI Automation reads for the root of the plug-in's own window, as a screen reader does:
// from a thread of its own (UI Automation waits for the window's thread to answer), through
// uiautomationcore.dll's node functions (mingw-w64 declares no IUIAutomation; its declaration of
// these functions does not compile as C++). Wine 8 reads a window's root, not below it.
TEST (WindowsEditor, ScreenReadersReadTheProductsNameAtTheRootOfItsWindow)
{
    const testfiles::FreshSettings settings;
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    velmik::host::EditorWindow window (*plugin.instance);
    ASSERT_TRUE (window.hasEditor());
    velmik::host::EditorWindow::pump (300);

    // The plug-in's windows are those inside the host's of a window class not the host's.
    const auto classOf = [] (HWND handle)
    {
        wchar_t name[256] {};
        GetClassNameW (handle, name, 255);
        return juce::String (name);
    };
    auto* host = static_cast<HWND> (window.getWindow().getPeer()->getNativeHandle());
    struct Found
    {
        juce::String hostClass;
        std::function<juce::String (HWND)> classOf;
        std::vector<HWND> windows;
    } found { classOf (host), classOf, {} };
    EnumChildWindows (
        host,
        [] (HWND child, LPARAM data) -> BOOL
        {
            auto& f = *reinterpret_cast<Found*> (data);
            if (f.classOf (child) != f.hostClass)
                f.windows.push_back (child);
            return TRUE;
        },
        reinterpret_cast<LPARAM> (&found));
    ASSERT_FALSE (found.windows.empty()) << "no window of the plug-in's";

    using NodeFromHandle = HRESULT (WINAPI*) (HWND, void**);
    using GetPropertyValue = HRESULT (WINAPI*) (void*, int, VARIANT*);
    using NodeRelease = BOOL (WINAPI*) (void*);
    auto* uia = LoadLibraryW (L"uiautomationcore.dll");
    ASSERT_NE (uia, nullptr);
    const auto function = [uia] (const char* name) { return reinterpret_cast<void*> (GetProcAddress (uia, name)); };
    const auto nodeFromHandle = reinterpret_cast<NodeFromHandle> (function ("UiaNodeFromHandle"));
    const auto getPropertyValue = reinterpret_cast<GetPropertyValue> (function ("UiaGetPropertyValue"));
    const auto nodeRelease = reinterpret_cast<NodeRelease> (function ("UiaNodeRelease"));
    ASSERT_TRUE (nodeFromHandle != nullptr && getPropertyValue != nullptr && nodeRelease != nullptr);

    constexpr int namePropertyId = 30005; // UIA_NamePropertyId
    std::atomic<bool> done { false };
    juce::String name;
    std::thread reader (
        [&]
        {
            CoInitializeEx (nullptr, COINIT_MULTITHREADED);
            void* node = nullptr;
            VARIANT value;
            VariantInit (&value);
            if (SUCCEEDED (nodeFromHandle (found.windows.front(), &node)) && node != nullptr)
            {
                if (SUCCEEDED (getPropertyValue (node, namePropertyId, &value)) && value.vt == VT_BSTR)
                    name = juce::String (value.bstrVal);
                nodeRelease (node);
            }
            VariantClear (&value);
            CoUninitialize();
            done = true;
        });
    for (const auto until = juce::Time::getMillisecondCounter() + 60000;
         ! done && juce::Time::getMillisecondCounter() < until;)
        velmik::host::EditorWindow::pump (50);
    ASSERT_TRUE (done) << "UI Automation did not answer";
    reader.join();
    std::cout << "UI Automation reads the root of the plug-in's window as \"" << name << "\"\n";
    EXPECT_EQ (name, plugin.instance->getName());
}
