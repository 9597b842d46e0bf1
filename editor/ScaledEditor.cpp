#include "editor/ScaledEditor.h"
#include "ProductInfo.h"
#include "editor/WebBrowser.h"
#include "processor/ParameterValues.h"
#include "processor/Settings.h"
#include "untrusted/NumberReader.h"
#include "untrusted/XmlReader.h"

namespace
{
using velmik::updateCheckOffProperty;
using velmik::updateDismissedProperty;
// At 66 ms a tick, the scale is applied again for about a third of a second after the editor gets
// a window.
constexpr int startupTickCount = 5;

// The largest share of the screen's width and height the editor takes: more when
// the user chose its size, less for a first opening.
juce::Point<double> screenShare (bool sizeChosenByUser)
{
    return sizeChosenByUser ? juce::Point<double> (0.96, 0.9) : juce::Point<double> (0.7, 0.65);
}

juce::String checkForUpdatesText()
{
    return bilingual ("Check for updates", juce::String::fromUTF8 ("更新を確認する"));
}

// Parts in a fixed order, for screen readers; ones hidden are passed over.
class ReadingOrder : public juce::ComponentTraverser
{
public:
    explicit ReadingOrder (std::vector<juce::Component*> partsInOrder)
    {
        for (auto* part : partsInOrder)
            if (part != nullptr && part->isVisible())
                parts.push_back (part);
    }

    juce::Component* getDefaultComponent (juce::Component*) override { return parts.empty() ? nullptr : parts.front(); }
    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return parts; }

private:
    juce::Component* step (juce::Component* current, int by) const
    {
        const auto at = std::find (parts.begin(), parts.end(), current) - parts.begin() + by;
        return juce::isPositiveAndBelow (at, (std::ptrdiff_t)parts.size()) ? parts[(size_t)at] : nullptr;
    }

    std::vector<juce::Component*> parts;
};
} // namespace

VelmikScaledEditor::VelmikScaledEditor (juce::AudioProcessor& processorIn)
    : juce::AudioProcessorEditor (processorIn)
{
}

VelmikScaledEditor::~VelmikScaledEditor()
{
    // The clock's callback holds a plain this pointer and calls virtual methods, so it has to go
    // before anything else is torn down.
    clock.reset();
    // The scale is remembered only when the user (or the host) resized the window.
    if (initialised && userResized && getWidth() > 0 && getWidth() != lastProgrammaticWidth)
    {
        const auto file = windowSettingsFile (processor.getName());
        if (file.getParentDirectory().createDirectory().wasOk())
        {
            juce::XmlElement window ("VelmikWindow");
            // The width alone gives the scale: 1095 / 1460 is stored as 0.75.
            window.setAttribute ("scale", (double)getWidth() / designWidth);
            window.writeTo (file);
        }
    }
    updateDialog.reset();
}

juce::File VelmikScaledEditor::windowSettingsFile (const juce::String& productName)
{
    return velmik::settingsFolder (productName).getChildFile ("Window.xml");
}

// Text that is not a number, or a scale outside 0.5 to 1.3, gives nullopt and the caller falls
// back to its default. The range matches the size limits set in initialiseCanvas.
std::optional<double> VelmikScaledEditor::readSavedScale (const juce::File& file)
{
    if (const auto scale = velmik::numberFromText (velmik::readXmlFile (file).getProperty ("scale").toString()))
        if (*scale >= 0.5 && *scale <= 1.3)
            return *scale;
    return std::nullopt;
}

// Fits the wanted width to the screen share, then derives the height from the width. A first
// opening at scale 1.0 on a 1920 x 1040 area may take 1344 x 676, so 1460 x 620 becomes 1344 x
// 571. With a saved scale the share is 1843 x 936 and 1460 x 620 stays.
juce::Point<int> VelmikScaledEditor::startSize (double scale, bool fromFile, juce::Rectangle<int> userArea)
{
    auto width = juce::roundToInt (designWidth * scale);
    auto height = juce::roundToInt (designHeight * (double)width / designWidth);

    if (! userArea.isEmpty())
    {
        const auto share = screenShare (fromFile);
        const auto maxW = juce::roundToInt (userArea.getWidth() * share.x);
        const auto maxH = juce::roundToInt (userArea.getHeight() * share.y);
        if (width > maxW)
        {
            width = maxW;
            height = juce::roundToInt (designHeight * (double)maxW / designWidth);
        }
        // Tests the height left by the width limit. On a 1920 x 600 area 1344 x 571 is still above
        // 390, so the width becomes 918 and the last lines make the height 390.
        if (height > maxH)
            width = juce::roundToInt (maxH * (double)designWidth / designHeight);
    }

    // The minimum of 730 x 310 wins over the screen share, so on a very small screen the window
    // can exceed that share.
    width = juce::jmax (designWidth / 2, width);
    height = juce::roundToInt (designHeight * (double)width / designWidth);
    return { width, height };
}

void VelmikScaledEditor::initialiseCanvas (double defaultScale)
{
    canvas.paintHook = [this] (juce::Graphics& g) { paintCanvas (g); };
    addAndMakeVisible (canvas);
    setTitle (processor.getName());
    setFocusContainerType (FocusContainerType::focusContainer);

    // Everything the subclass added so far lives in the design space.
    for (auto* child : juce::Array<juce::Component*> (getChildren()))
        if (child != &canvas)
        {
            child->setVisible (true);
            canvas.addChildComponent (child);
        }

    canvas.setBounds (0, 0, designWidth, designHeight);
    addMouseListener (this, true);

    initialised = true;
    layoutCanvas();

    for (auto* limits : std::initializer_list<juce::ComponentBoundsConstrainer*> { &constrainer, &gripLimits })
    {
        limits->setFixedAspectRatio ((double)designWidth / designHeight);
        limits->setMinimumSize (designWidth / 2, designHeight / 2);
        limits->setMaximumSize (designWidth * 13 / 10, designHeight * 13 / 10);
    }
    setConstrainer (&constrainer);
    setResizable (true, true);
    // The corner grip resizes under limits of its own; the framework still places it.
    resizableCorner = std::make_unique<juce::ResizableCornerComponent> (this, &gripLimits);
    juce::Component::addChildComponent (*resizableCorner);
    resizableCorner->setAlwaysOnTop (true);

    desktopScale.emplace ([this] { applyDisplayScale(); });
    applyDisplayScale();

    const auto saved = readSavedScale (windowSettingsFile (processor.getName()));
    scaleFromFile = saved.has_value();
    // The screen in the editor's own units.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto size = startSize (saved.value_or (defaultScale), scaleFromFile,
                                 display != nullptr ? (display->userArea.toDouble() / displayScale).toNearestInt()
                                                    : juce::Rectangle<int>());

    settingBounds = true;
    setBounds (getX(), getY(), size.x, size.y);
    settingBounds = false;
    lastProgrammaticWidth = getWidth();

    setWantsKeyboardFocus (true);

    if (! (bool)getSettingsTree().getProperty (updateCheckOffProperty, false))
        updateChecker.start();

    clock.emplace (*this, timerIntervalMs, [this] { tick(); });
}

// Clamps each side by itself and ignores the fixed ratio. A host's 1200 x 700 is kept, and 2000 x
// 900 becomes 1898 x 806.
void VelmikScaledEditor::HostSizeLimits::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                                      const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    bounds.setSize (juce::jlimit (getMinimumWidth(), getMaximumWidth(), bounds.getWidth()),
                    juce::jlimit (getMinimumHeight(), getMaximumHeight(), bounds.getHeight()));
}

// In a 1200 x 700 window the design shows as 1200 x 510. A drag by (100, 40) asks for 1300 x 740,
// which is turned into 1300 x 550 before the base class applies the ratio and the limits.
void VelmikScaledEditor::GripLimits::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                  const juce::Rectangle<int>& limits, bool isStretchingTop,
                                                  bool isStretchingLeft, bool isStretchingBottom,
                                                  bool isStretchingRight)
{
    const auto scale =
        juce::jmin ((double)previous.getWidth() / designWidth, (double)previous.getHeight() / designHeight);
    const auto shown =
        previous.withSize (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));
    // Carries the drag distance over from the real window size to the size of the shown design.
    bounds.setSize (bounds.getWidth() - previous.getWidth() + shown.getWidth(),
                    bounds.getHeight() - previous.getHeight() + shown.getHeight());
    juce::ComponentBoundsConstrainer::checkBounds (bounds, shown, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}

// The smaller ratio, so that the whole design fits. The canvas sits at the origin, so what is left
// over lies at the right or the bottom.
float VelmikScaledEditor::getCanvasScale() const noexcept
{
    return juce::jmin ((float)getHeight() / (float)designHeight, (float)getWidth() / (float)designWidth);
}

// A native window anywhere up the parent chain counts, as a host may wrap the editor in components
// of its own.
bool VelmikScaledEditor::isOnScreen() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (c->getPeer() != nullptr)
            return true;
    return false;
}

// These get the editor's own size, not the design size: the dialog is a child of the editor,
// outside the scaled canvas.
void VelmikScaledEditor::layoutOverlays()
{
    if (auto* overlay = getOverlayComponent())
        overlay->setBounds (getLocalBounds());
    if (updateDialog != nullptr)
        updateDialog->setBounds (getLocalBounds());
}

void VelmikScaledEditor::resized()
{
    if (! initialised)
        return;

    // Resizes before the editor has a window do not count, nor does a change of height alone. Once
    // set, the flag stays for the life of the editor.
    if (! settingBounds && isOnScreen() && getWidth() != lastProgrammaticWidth)
        userResized = true;

    canvas.setTransform (juce::AffineTransform::scale (getCanvasScale()));
    layoutOverlays();
}

void VelmikScaledEditor::applyCanvasScale()
{
    // A zero side would give a scale of 0, a transform that cannot be inverted.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Through the identity first, so the framework sees the transform change.
    canvas.setTransform ({});
    canvas.setTransform (juce::AffineTransform::scale (getCanvasScale()));
    layoutOverlays();
    canvas.repaint();
    repaint();
}

void VelmikScaledEditor::fitToScreen()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto screen = getScreenBounds();
    // Screen pixels per editor pixel: the display scale and any scaling of the host's own.
    const auto screenScale = screen.getWidth() > 0 ? (double)screen.getWidth() / getWidth() : 1.0;
    const auto generous = scaleFromFile || userResized;
    const auto share = screenShare (generous);

    auto width = getWidth(), height = getHeight();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (screen.getCentre()))
    {
        const auto maxW = display->userArea.getWidth() * share.x / screenScale;
        const auto maxH = display->userArea.getHeight() * share.y / screenScale;
        if (width > maxW || height > maxH)
        {
            width = juce::jmax (designWidth / 2, juce::roundToInt (juce::jmin (maxH / height, maxW / width) * width));
            height = juce::roundToInt (designHeight * (double)width / designWidth);
        }
    }

    // A one-pixel step every time, so that the host registers a resize.
    settingBounds = true;
    setBounds (getX(), getY(), width, height + 1);
    setBounds (getX(), getY(), width, height);
    settingBounds = false;

    if (! generous)
        lastProgrammaticWidth = width;
}

// The fit comes on the first tick after startupTicks was set to 0, and the rescaling on the first
// five. The update check and the subclass's work run on every tick.
void VelmikScaledEditor::tick()
{
    if (startupTicks < startupTickCount)
    {
        if (++startupTicks == 1)
            fitToScreen();
        applyCanvasScale();
    }
    pollUpdateResult();
    timerTick();
}

void VelmikScaledEditor::parentHierarchyChanged()
{
    if (initialised && isOnScreen())
    {
        // A new parent may mean another window or display, so the fit runs again. The scale is
        // applied at once rather than a tick later.
        startupTicks = 0;
        applyCanvasScale();
    }
}

void VelmikScaledEditor::visibilityChanged()
{
    if (initialised && isVisible())
        applyCanvasScale();
}

void VelmikScaledEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    applyDisplayScale();
}

void VelmikScaledEditor::applyDisplayScale()
{
    // A host's scale comes from outside: one no display has is not taken.
    const auto fromHost = hostScale != 1.0f && hostScale >= 0.5f && hostScale <= (float)DesktopScale::largest;
    displayScale = fromHost ? hostScale : desktopScale.has_value() ? (float)desktopScale->get() : 1.0f;
    juce::AudioProcessorEditor::setScaleFactor (displayScale);
    if (initialised)
        startupTicks = 0;
}

void VelmikScaledEditor::paint (juce::Graphics& g)
{
    // The canvas paints all of its area opaque: the background is needed only around it and
    // under the pixels at its edges that it covers in part.
    if (initialised)
    {
        const auto covered = canvas.getLocalBounds().toFloat().transformedBy (canvas.getTransform());
        // Rounds inwards, so a partly covered pixel still gets the background. At 1000 x 425 the
        // canvas ends at y = 424.66, and the row at 424 is filled.
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (
            (int)std::ceil (covered.getX()), (int)std::ceil (covered.getY()), (int)std::floor (covered.getRight()),
            (int)std::floor (covered.getBottom())));
    }
    g.fillAll (getBackgroundColour());
}

std::unique_ptr<juce::AccessibilityHandler> VelmikScaledEditor::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

std::unique_ptr<juce::ComponentTraverser> VelmikScaledEditor::createFocusTraverser()
{
    if (updateDialog != nullptr)
        return std::make_unique<ReadingOrder> (std::vector<juce::Component*> { updateDialog.get() });
    if (auto* overlay = getOverlayComponent(); overlay != nullptr && overlay->isVisible())
        return std::make_unique<ReadingOrder> (std::vector<juce::Component*> { overlay });
    return std::make_unique<ReadingOrder> (getReadingOrder());
}

void VelmikScaledEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown())
        return;

    // A child that handles right-clicks itself keeps them.
    for (auto* c = event.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if ((bool)c->getProperties()["velmikHandlesRightClick"])
            return;

    auto* target = event.eventComponent != nullptr ? event.eventComponent : static_cast<juce::Component*> (this);
    // The position is relative to the clicked component, so that component converts it, which
    // takes the canvas scale into account.
    showContextMenu (target, target->localPointToGlobal (event.getPosition()));
}

void VelmikScaledEditor::showContextMenu (juce::Component* target, juce::Point<int> screenPoint)
{
    auto tree = getSettingsTree();
    if (! tree.isValid())
        return;

    juce::PopupMenu menu;
    // The tick shows that checking is on, the opposite of what the property stores.
    menu.addItem (1, checkForUpdatesText(), true, ! (bool)tree.getProperty (updateCheckOffProperty, false));
    // The callback holds the tree, which shares its data with the original, and not the editor, so
    // it still works if the editor closes while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withTargetScreenArea (
                            { screenPoint.x, screenPoint.y, 1, 1 }),
                        [tree] (int result) mutable
                        {
                            // Takes effect the next time an editor opens.
                            if (result == 1)
                                tree.setProperty (updateCheckOffProperty,
                                                  ! (bool)tree.getProperty (updateCheckOffProperty, false), nullptr);
                        });
}

void VelmikScaledEditor::pollUpdateResult()
{
    auto tree = getSettingsTree();
    if (! tree.isValid())
        return;

    const auto result = updateChecker.getResult();
    const auto dismissed = tree.getProperty (updateDismissedProperty).toString();
    const auto show = result.available && result.latestVersion.isNotEmpty() && ! laterUntilReopened
                      && result.latestVersion != dismissed;

    if (! show)
    {
        updateDialog.reset();
        return;
    }
    if (updateDialog != nullptr)
        return;

    updateDialog = std::make_unique<VelmikUpdateDialog>();
    updateDialog->setInfo (velmik::product::name, velmik::product::version, result.latestVersion, result.notes);
    updateDialog->onUpdate = [url = result.url]
    {
        // Only ever an http(s) web address: the checker drops anything else.
        if (isWebAddress (url))
            velmik::openInBrowser (url);
    };
    updateDialog->onSkip = [this, tree, version = result.latestVersion]() mutable
    {
        tree.setProperty (updateDismissedProperty, version, nullptr);
        closeUpdateDialogSoon();
    };
    updateDialog->onLater = [this]
    {
        laterUntilReopened = true;
        closeUpdateDialogSoon();
    };
    updateDialog->setFocusContainerType (FocusContainerType::focusContainer);
    addAndMakeVisible (*updateDialog);
    updateDialog->setBounds (getLocalBounds());
    updateDialog->toFront (false);
}

// The safe pointer covers an editor that is destroyed before the message arrives.
void VelmikScaledEditor::closeUpdateDialogSoon()
{
    // The dialog's own button called this: it is deleted once that call has returned.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<VelmikScaledEditor> (this)]
        {
            if (safe != nullptr)
                safe->updateDialog.reset();
        });
}
