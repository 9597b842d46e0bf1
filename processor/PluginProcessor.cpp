#include "processor/PluginProcessor.h"
#include "ProductInfo.h"
#include "editor/PluginEditor.h"
#include "processor/ParameterValues.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace
{
float readRaw (const std::atomic<float>* value, float fallback = 0.0f) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

// The largest magnitude among n samples, passing over NaNs. One pass that keeps only the
// maximum: at the small blocks of recording, the meters' share of a block counts.
float peakOf (const float* samples, int n) noexcept
{
    auto peak = 0.0f;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto peaks = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) // maxps returns its second operand where either is NaN
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), peaks);
    peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
    peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, 1));
    peak = _mm_cvtss_f32 (peaks);
#endif
    for (; i < n; ++i)
        peak = std::abs (samples[i]) > peak ? std::abs (samples[i]) : peak;
    return peak;
}
} // namespace

VelmikTapeAudioProcessor::VelmikTapeAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    // The parameter state gets no undo manager: it would record every value it flushes into
    // the tree, host automation and the host's saves included, in whatever step is open.
    , apvts (*this, nullptr, velmik::parameterTreeType, velmik::createParameterLayout())
    , userPresets (apvts)
    , abCompare (apvts, undoManager, { velmik::ParamIds::bypass })
{
    using namespace velmik::ParamIds;
    raw.drive = apvts.getRawParameterValue (drive);
    raw.inGain = apvts.getRawParameterValue (inGain);
    raw.outGain = apvts.getRawParameterValue (outGain);
    raw.autoGain = apvts.getRawParameterValue (autoGain);
    raw.bypass = apvts.getRawParameterValue (bypass);
    raw.oversample = apvts.getRawParameterValue (oversample);
    raw.mix = apvts.getRawParameterValue (mix);
    raw.character = apvts.getRawParameterValue (character);

    // The program list is built now, not by the first program change, which a host may make
    // on its audio thread.
    getFactoryPresets();
    // A new instance shows factory program 0 as selected while the parameters keep their defaults.
    setPresetSelection ({ 0, {} }, apvts.state, nullptr);
    apvts.state.addListener (this);
    abCompare.onChange = [this] { updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true)); };
    hostState.publish (stateDocument());
    // Soon enough for a host that asks for the latency a block after a change (an LV2 host reads
    // its port after each block).
    startTimer (10);
}

VelmikTapeAudioProcessor::~VelmikTapeAudioProcessor()
{
    stopTimer();
    apvts.state.removeListener (this);
}

juce::AudioProcessorParameter* VelmikTapeAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter (velmik::ParamIds::bypass);
}

const juce::String VelmikTapeAudioProcessor::getName() const
{
    return velmik::product::name;
}

EngineParams VelmikTapeAudioProcessor::makeEngineParams() const noexcept
{
    EngineParams p;
    // Percent becomes a fraction: the default drive of 25 reaches the engine as 0.25.
    p.drive = juce::jlimit (0.0f, 1.0f, readRaw (raw.drive) * 0.01f);
    p.inGainDb = readRaw (raw.inGain);
    p.outGainDb = readRaw (raw.outGain);
    p.mix = juce::jlimit (0.0f, 1.0f, readRaw (raw.mix) * 0.01f);
    p.autoGain = readRaw (raw.autoGain) > 0.5f;
    // Raw values of choices are plain indexes, not normalised ones, so the cast gives the index
    // itself.
    p.character = juce::jlimit (0, 2, (int)readRaw (raw.character));
    p.oversampling = juce::jlimit (0, 1, (int)readRaw (raw.oversample));
    // This edition runs the engine at 15 ips, zero bias, no wow, a full-range drive band and in stereo.
    p.bias = 0.0f;
    p.wowFlutter = 0.0f;
    p.tapeSpeed = 1;
    p.driveHpfHz = 20.0f;
    p.driveLpfHz = 20000.0f;
    p.midSide = false;
    return p;
}

bool VelmikTapeAudioProcessor::isBypassOn() const noexcept
{
    return readRaw (raw.bypass) > 0.5f;
}

void VelmikTapeAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto channels = getTotalNumOutputChannels();

    signalPath.prepare (makeEngineParams(), sampleRate, maximumExpectedSamplesPerBlock, channels);

    lastLatency = signalPath.getLatencySamples();
    latencyToReport = lastLatency;
    setLatencySamples (lastLatency);

    dryCopy.setSize (juce::jmax (1, channels), juce::jmax (1, maximumExpectedSamplesPerBlock));
    bypassFade.setLength ((int)std::lround (sampleRate * 0.01));
    // A plug-in that is bypassed when playback starts does not fade.
    bypassFade.jumpTo (! isBypassOn());
    levels.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    audioSincePrepare = false;
    restoredBeforeAudio = false;
}

void VelmikTapeAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer);
}

void VelmikTapeAudioProcessor::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    auto main = getBusBuffer (buffer, false, 0);
    const auto channels = main.getNumChannels();
    const auto samples = main.getNumSamples();

    float inputPeaks[2];
    measureLevels (main, inputPeaks);

    const auto params = makeEngineParams();
    const auto bypassed = isBypassOn();

    // A state restored after prepareToPlay but before any audio (an LV2 host always
    // restores that way) starts the engine as if it had been prepared with it: nothing
    // ramps from the settings it replaced, and the level match sees no change. Both flags
    // are read before they are written: a locked exchange in every block costs more than
    // the rest of the block's bookkeeping.
    if (restoredBeforeAudio.load (std::memory_order_relaxed) && restoredBeforeAudio.exchange (false))
    {
        signalPath.restart (params);
        bypassFade.jumpTo (! bypassed);
    }
    if (! audioSincePrepare.load (std::memory_order_relaxed))
        audioSincePrepare = true;

    // Switched back on while its sound still fades out, the engine goes on from where the
    // fade stands; only once its sound is gone does it start afresh (the level match kept).
    if (! bypassed && bypassFade.isAtA())
        signalPath.reset (true);
    bypassFade.fadeTo (! bypassed);

    // The dry signal is heard while bypassed and while fading either way.
    const auto wetHeard = ! bypassFade.isAtA();
    const auto dryHeard = ! (bypassFade.isTowardsB() && bypassFade.isDone());
    // Only a host that sends more than it announced gets here.
    if (dryHeard && (channels > dryCopy.getNumChannels() || samples > dryCopy.getNumSamples()))
        dryCopy.setSize (channels, samples, false, false, true);

    signalPath.process (params, main, wetHeard, dryHeard ? &dryCopy : nullptr);

    if (! wetHeard)
        for (int ch = 0; ch < channels; ++ch)
            main.copyFrom (ch, 0, dryCopy, ch, 0, samples);
    else if (dryHeard)
        crossFade (main);
    bypassFade.advance (samples);

    // The message thread's timer tells the host.
    if (signalPath.getLatencySamples() != lastLatency)
    {
        lastLatency = signalPath.getLatencySamples();
        latencyToReport = lastLatency;
    }

    // A block without samples (a host handing over parameters) tells the meters nothing.
    float outputPeaks[2];
    measureLevels (main, outputPeaks);
    if (samples > 0)
        levels.add (inputPeaks, outputPeaks, samples);
}

void VelmikTapeAudioProcessor::crossFade (juce::AudioBuffer<float>& main) noexcept
{
    for (int ch = 0; ch < main.getNumChannels(); ++ch)
        bypassFade.blend (dryCopy.getReadPointer (ch), main.getWritePointer (ch), main.getNumSamples());
}

void VelmikTapeAudioProcessor::measureLevels (const juce::AudioBuffer<float>& main, float (&peaks)[2]) noexcept
{
    const auto channels = main.getNumChannels();
    const auto samples = main.getNumSamples();

    peaks[0] = channels < 1 ? 0.0f : peakOf (main.getReadPointer (0), samples);
    peaks[1] = channels < 2 ? peaks[0] : peakOf (main.getReadPointer (1), samples);
}

float VelmikTapeAudioProcessor::getLevel (bool output, int channel, Reader reader) const
{
    return levels.read (reader, output, channel);
}

bool VelmikTapeAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    // Input and output must match, mono to mono or stereo to stereo, because the block is
    // processed in place.
    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
           && layouts.getMainInputChannelSet() == out;
}

void VelmikTapeAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumFactoryPresets()))
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        setProgramFromHostThread (index);
        return;
    }

    const MessageThreadChange change (*this);
    currentProgram.exchange (index);
    const auto before = velmik::ParameterChange::valuesOf (*this);
    undoManager.beginNewTransaction ("Preset");
    setPresetSelection ({ index, {} }, apvts.state, &undoManager);
    applyFactoryPreset (apvts, getFactoryPresets()[(size_t)index]);
    recordStep ("Preset", before);
}

// A host calling from another thread, its audio thread too (a VST3 program change): the
// values change at once and the selection follows on the message thread. Nothing here
// waits or posts.
void VelmikTapeAudioProcessor::setProgramFromHostThread (int index)
{
    const velmik::HostStateExchange::Change change (hostState);
    currentProgram.exchange (index);
    applyFactoryPreset (apvts, getFactoryPresets()[(size_t)index]);
    pendingProgram.exchange (index);
}

void VelmikTapeAudioProcessor::recordStep (const juce::String& name, const std::vector<float>& before)
{
    // The values were set already: performing the step sends nothing.
    if (auto changed = velmik::ParameterChange::since (*this, before); ! changed.empty())
        undoManager.perform (new velmik::ParameterChange (std::move (changed)), name);
}

void VelmikTapeAudioProcessor::toggleAB()
{
    const MessageThreadChange change (*this);
    undoManager.beginNewTransaction ("A/B");
    undoManager.perform (new velmik::ABCompare::ToggleAction (abCompare));
}

void VelmikTapeAudioProcessor::copyAB()
{
    const MessageThreadChange change (*this);
    abCompare.copyToInactive();
}

void VelmikTapeAudioProcessor::loadUserPreset (const juce::String& name)
{
    const MessageThreadChange change (*this);
    const auto before = velmik::ParameterChange::valuesOf (*this);
    if (! userPresets.loadPreset (name, { velmik::ParamIds::bypass }))
        return;

    undoManager.beginNewTransaction ("Preset");
    recordStep ("Preset", before);
    setPresetSelection ({ PresetSelection::userPreset, name }, apvts.state, &undoManager);
}

void VelmikTapeAudioProcessor::undo()
{
    const MessageThreadChange change (*this);
    undoManager.undo();
}

void VelmikTapeAudioProcessor::redo()
{
    const MessageThreadChange change (*this);
    undoManager.redo();
}

juce::AudioProcessorEditor* VelmikTapeAudioProcessor::createEditor()
{
    return new VelmikTapeAudioProcessorEditor (*this);
}

void VelmikTapeAudioProcessor::timerCallback()
{
    // What a host's thread left (the rest of a restore, a program's selection) comes first.
    if (hostState.hasHandedOver() || pendingProgram.load() >= 0)
    {
        const MessageThreadChange change (*this);
    }

    const auto latency = latencyToReport.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

//==============================================================================
VelmikTapeAudioProcessor::MessageThreadChange::MessageThreadChange (VelmikTapeAudioProcessor& processorToChange)
    : processor (processorToChange)
{
    if (processor.changeDepth++ > 0)
        return;

    processor.hostState.acquireOnMessageThread();
    change.emplace (processor.hostState);
    // A save that cannot wait for this change to end takes the state as it was before.
    processor.hostState.publish (processor.stateDocument());

    if (const auto restore = processor.hostState.takeHandedOver())
    {
        processor.applyRestore (*restore);
        if (! restore->valuesSet)
            processor.noteRestoreBeforeAudio();
    }
    if (const auto program = processor.pendingProgram.exchange (-1); program >= 0)
        setPresetSelection ({ program, {} }, processor.apvts.state, nullptr);
}

VelmikTapeAudioProcessor::MessageThreadChange::~MessageThreadChange()
{
    if (--processor.changeDepth > 0)
        return;

    processor.hostState.publish (processor.stateDocument());
    change.reset();
    processor.hostState.release();
}

void VelmikTapeAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != apvts.state)
        return;

    if (property == PresetSelectionIds::program || property == PresetSelectionIds::user)
        onPresetSelectionChanged();
    // A selection or an editor setting written on its own: saves see it from now on.
    if (changeDepth == 0)
        hostState.publish (stateDocument());
}

// replaceState swaps the whole tree, which JUCE reports as a redirect and not as property changes,
// so the selection is read again here.
void VelmikTapeAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == apvts.state)
        onPresetSelectionChanged();
}

void VelmikTapeAudioProcessor::onPresetSelectionChanged()
{
    const auto selection = getPresetSelection (apvts.state);
    // A negative selection, such as a user preset, leaves currentProgram at the last factory
    // program, so the host still has a valid index.
    if (selection.program >= 0)
        currentProgram = selection.program;

    // setStateInformation sets restoringState while it works, so the host is not told of changes
    // that it is making itself.
    if (! restoringState)
        updateHostDisplay (ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
}
