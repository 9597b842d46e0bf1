// The whole plug-in as a DAW runs it: the built VST3 through JUCE's VST3 host, stereo
// noise at 48 kHz, 2x and drive 60 %, at a small and a large block. Beside it the same
// host runs an empty JUCE plug-in (the one the editor benchmark uses): what the host and
// JUCE's wrapper cost per block, under which no plug-in can go.
#include "bench/HostedBench.h"
#include "tools/PluginHost.h"

namespace
{
constexpr double sampleRate = 48000.0;

void runHosted (benchmark::State& state, const juce::File& bundle, int block)
{
    juce::String error;
    auto plugin = velmik::host::loadBundle (bundle, sampleRate, block, error);
    if (plugin.instance == nullptr || ! velmik::host::setChannelLayout (*plugin.instance, 2))
    {
        state.SkipWithError (("cannot host " + bundle.getFullPathName() + ": " + error).toRawUTF8());
        return;
    }
    // The empty plug-in has no parameters to set.
    if (velmik::host::findParameter (*plugin.instance, "drive") != nullptr
        && ! velmik::host::applySettings (*plugin.instance, { "oversample=2x", "drive=60" }, error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    velmik::host::prime (*plugin.instance, sampleRate, block);

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    juce::MidiBuffer midi;
    // A second of audio first, so that nothing ramps or settles while it is timed.
    for (int done = 0; done < (int)sampleRate; done += block)
    {
        buffer.makeCopyOf (source, true);
        plugin.instance->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        plugin.instance->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["frames"] = block;
    state.counters["x_real_time"] =
        benchmark::Counter ((double)state.iterations() * block / sampleRate, benchmark::Counter::kIsRate);
    plugin.instance->releaseResources();
}
} // namespace

void registerHostedBenchmarks (const juce::File& bundle)
{
    const juce::File empty (VELMIK_FLOOR_BUNDLE);
    for (const auto block : { hostedSmallBlock, hostedLargeBlock })
    {
        benchmark::RegisterBenchmark (hostedCaseName ("plugin", block).c_str(), runHosted, bundle, block);
        benchmark::RegisterBenchmark (hostedCaseName ("empty-plugin", block).c_str(), runHosted, empty, block);
    }
}

std::string hostedCaseName (const char* what, int block)
{
    return std::string (what) + "/vst3/stereo/48k/" + std::to_string (block);
}
