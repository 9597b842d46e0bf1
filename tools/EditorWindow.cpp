/*
 * Compares pictures of an editor, plays looped audio through a processor, and hosts the plug-in's
 * editor in a desktop window. The audio thread shares only the running flag and the block counter
 * with its owner, besides the processor itself. Calls that resize or rescale the editor run the
 * message loop briefly before they return, so its pending work can happen first. They use the
 * editor unchecked, so hasEditor() must be true beforehand.
 */
#include "tools/EditorWindow.h"
#include <chrono>

namespace velmik::host
{
bool looksBlank (const juce::Image& image)
{
    if (! image.isValid())
        return true;
    const auto background = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    auto same = 0, all = 0;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7, ++all)
            same += image.getPixelAt (x, y) == background ? 1 : 0;
    // Strictly more than 99 % must match: a 700 x 700 picture gives 10000 samples, so 9901 equal
    // ones are blank and 9900 are not.
    return same > all * 99 / 100;
}

double shareAlike (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& leftOut)
{
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return 0.0;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly),
        second (b, juce::Image::BitmapData::readOnly);
    juce::int64 same = 0, all = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! leftOut.containsPoint ({ x, y }))
            {
                ++all;
                // Alpha is forced to opaque on both sides, so that only the colour counts.
                same += first.getPixelColour (x, y).withAlpha (1.0f) == second.getPixelColour (x, y).withAlpha (1.0f);
            }
    return all > 0 ? (double)same / (double)all : 0.0;
}

AudioRunner::AudioRunner (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate,
                          int blockSize)
    : plugin (processor)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    // The lambda copies the input, so the caller's buffer may go away while the thread plays.
    thread = std::thread (
        [this, input, blockSize, sampleRate]
        {
            juce::Thread::setCurrentThreadName ("velmik audio");
            const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
            juce::AudioBuffer<float> block (channels, blockSize);
            juce::MidiBuffer midi;
            using Clock = std::chrono::steady_clock;
            const auto blockTime =
                std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            auto due = Clock::now();
            auto position = 0;
            while (running)
            {
                // processBlock overwrites the block in place, so it is refilled each time;
                // channels the input lacks stay silent.
                block.clear();
                for (int ch = 0; ch < juce::jmin (channels, input.getNumChannels()); ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, input.getSample (ch, (position + i) % input.getNumSamples()));
                // With 1000 samples and blocks of 512, the position goes 0, 512, 24. The input
                // must not be empty, as its length is the divisor.
                position = (position + blockSize) % input.getNumSamples();
                plugin.processBlock (block, midi);
                ++blocks;
                // Paced like a sound card, on a fixed schedule, so the editor sees levels
                // move in real time; a machine too slow for that is not made to catch up.
                due += blockTime;
                // Only a delay of more than one block restarts the schedule; a shorter one is made
                // up by sleeping less.
                if (const auto now = Clock::now(); due + blockTime < now)
                    due = now;
                std::this_thread::sleep_until (due);
            }
        });
}

AudioRunner::~AudioRunner()
{
    // The thread ends after its current block and sleep; joining first keeps processBlock from
    // running during releaseResources.
    running = false;
    thread.join();
    plugin.releaseResources();
}

//==============================================================================
EditorWindow::EditorWindow (juce::AudioPluginInstance& instance)
    : plugin (instance)
{
    editor.reset (plugin.createEditor());
    if (editor == nullptr)
        return;

    window = std::make_unique<juce::DocumentWindow> (plugin.getName(), juce::Colours::black, 0, true);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (editor.get(), true);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);
    if (const auto scale = windowDisplayScale(); scale != 1.0f)
        setHostScale (scale);
}

EditorWindow::~EditorWindow()
{
    // The window does not own the editor, so it lets go of it first; the processor is then told
    // while the editor still exists.
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    if (editor != nullptr)
        plugin.editorBeingDeleted (editor.get());
    editor.reset();
}

void EditorWindow::setHostScale (float scale)
{
    hostScale = scale;
    editor->setScaleFactor (scale);
    pump (100);
}

juce::Point<int> EditorWindow::hostWindowSize() const
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return {};
    // Logical bounds become physical pixels: 800 wide at a factor of 1.5 gives 1200.
    const auto size = (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();
    return { size.getWidth(), size.getHeight() };
}

juce::Point<int> EditorWindow::requestSize (int width, int height)
{
    editor->setSize (width, height);
    pump (100);
    return { editor->getWidth(), editor->getHeight() };
}
} // namespace velmik::host
