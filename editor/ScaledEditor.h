#pragma once

#include "editor/DesktopScale.h"
#include "editor/FrameClock.h"
#include "editor/XEventQueue.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDialog.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

// The base of the plug-in's editor: the subclass lays out and paints its whole
// interface once in a fixed 1460 x 620 design space, and the frame shows it scaled
// to the window. Around that it owns the window's size policy, the remembered
// window scale (Window.xml), the right-click menu and the update notice.
class VelmikScaledEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmikScaledEditor (juce::AudioProcessor& processor);
    ~VelmikScaledEditor() override;

    // Re-applies the canvas scale and lays out the overlay and the dialog.
    void applyCanvasScale();

    static constexpr int designWidth = 1460;
    static constexpr int designHeight = 620;
    static constexpr int timerIntervalMs = 66;

    // Where the window scale is remembered for a product.
    static juce::File windowSettingsFile (const juce::String& productName);
    // The start size for a saved (or default) scale and a screen's user area; empty area: no screen.
    static juce::Point<int> startSize (double scale, bool scaleFromFile, juce::Rectangle<int> userArea);
    // The saved scale, if Window.xml holds a usable one.
    static std::optional<double> readSavedScale (const juce::File& file);

    VelmikUpdateDialog* getUpdateDialog() const noexcept { return updateDialog.get(); }
    juce::Component& getCanvas() noexcept { return canvas; }
    float getCanvasScale() const noexcept;
    // The display scale the editor is drawn at: the host's, else the desktop's.
    float getDisplayScale() const noexcept { return displayScale; }

    void mouseDown (const juce::MouseEvent& event) override;
    // To screen readers the editor is a group named after the product, whose parts are read in
    // the subclass's reading order; over them, the update notice or the overlay alone.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor (float newScale) override;

protected:
    // Called once at the end of the subclass constructor, after it added its controls.
    void initialiseCanvas (double defaultScale);

    virtual juce::ValueTree getSettingsTree() { return {}; }
    virtual void layoutCanvas() = 0;
    // Paints the design background, covering all of the design area with opaque colour.
    virtual void paintCanvas (juce::Graphics& g) = 0;
    virtual juce::Component* getOverlayComponent() { return nullptr; }
    virtual void timerTick() {}
    // Fills what the design leaves of a window whose shape differs from the design's.
    virtual juce::Colour getBackgroundColour() const { return juce::Colours::black; }
    // The parts of the design as a screen reader reads them: left to right, top to bottom.
    virtual std::vector<juce::Component*> getReadingOrder() { return {}; }

    void showContextMenu (juce::Component* target, juce::Point<int> screenPoint);

private:
    class Canvas : public juce::Component
    {
    public:
        Canvas() { setInterceptsMouseClicks (false, true); }
        void paint (juce::Graphics& g) override
        {
            if (paintHook)
                paintHook (g);
        }
        std::function<void (juce::Graphics&)> paintHook;
    };

    // Every 66 ms from initialiseCanvas on: the startup fit and rescales, the update notice, timerTick.
    void tick();
    void fitToScreen();
    void pollUpdateResult();
    void closeUpdateDialogSoon();
    void layoutOverlays();
    bool isOnScreen() const;
    // Draws the editor at the host's scale, or where the host passes none (JUCE's wrappers
    // then pass 1), at the desktop's: exactly one of them, never both.
    void applyDisplayScale();

    // A size that a host sets is taken whole, within the limits, and the design is scaled to
    // fit inside it: a host that fixes its window's size would otherwise see the editor cut
    // off, or a strip of its window left unpainted. The fixed aspect ratio stays for hosts
    // that ask which size the editor would take (VST3's checkSizeConstraint).
    class HostSizeLimits : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    // The corner grip keeps the design's aspect ratio, and its drag moves the corner of the
    // design as shown, which a window of another shape leaves short of the editor's corner.
    class GripLimits : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;
    };

    Canvas canvas;
    UpdateChecker updateChecker;
    std::unique_ptr<VelmikUpdateDialog> updateDialog;
    bool laterUntilReopened = false;
    bool scaleFromFile = false;
    bool settingBounds = false;
    bool userResized = false;
    int lastProgrammaticWidth = 0;
    HostSizeLimits constrainer;
    GripLimits gripLimits;
    int startupTicks = 0;
    bool initialised = false;
    float hostScale = 1.0f, displayScale = 1.0f;
    std::optional<DesktopScale> desktopScale;
    std::optional<FrameClock> clock;
    // Every frame, X events that wait in Xlib's queue are handled.
    juce::VBlankAttachment queuedXEvents { this, [] { dispatchQueuedXEvents(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikScaledEditor)
};
