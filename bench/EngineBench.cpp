// CPU cost of the tape engine against a plain block copy and the JUCE oversampler
// alone, measured in one process so the ratios are fair. Each case prints
// nanoseconds per sample frame and "x real time"; the last line is the headline
// ratio of the engine to the oversampler at 2x, stereo, 48 kHz.
#include "bench/EditorBench.h"
#include "bench/HostedBench.h"
#include "bench/SoundBench.h"
#include "bench/SwitchBench.h"
#include "engine/TapeEngine.h"
#include "processor/PluginProcessor.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include <benchmark/benchmark.h>
#include <iomanip>
#include <iostream>
#include <map>

namespace
{
// The format of one case. The same three values size the buffers, build the name in caseName and
// turn timings into per-frame figures in report.
struct Setup
{
    double rate;
    int block;
    int channels;
};

// Uniform noise in [-0.25, 0.25). The fixed seed gives cases of the same shape the same samples,
// so their times differ by the work done and not by the signal.
juce::AudioBuffer<float> noise (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (1);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    return buffer;
}

// Called after the timing loop, once the iteration count is final. The second counter is the audio
// time processed, which the library divides by the time spent: a 512-sample block at 48 kHz lasts
// 10.67 ms, so a cost of 10.67 us per block reads as 1000.
void report (benchmark::State& state, const Setup& setup)
{
    state.counters["frames"] = setup.block; // per iteration, for nanoseconds per frame
    state.counters["x_real_time"] =
        benchmark::Counter ((double)state.iterations() * setup.block / setup.rate, benchmark::Counter::kIsRate);
}

void copyBlock (benchmark::State& state, Setup setup)
{
    const auto source = noise (setup.channels, setup.block);
    juce::AudioBuffer<float> buffer (setup.channels, setup.block);
    for (auto _ : state)
    {
        for (int ch = 0; ch < setup.channels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, setup.block);
        // Nothing reads the copied samples, so without these two calls the compiler could drop the
        // copy and the loop would time nothing.
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    report (state, setup);
}

// The choice is the exponent of the factor, as in JUCE's constructor: 0 is 1x and 1 is 2x.
// caseName prints it as 1 << choice.
void oversamplerAlone (benchmark::State& state, Setup setup, int choice)
{
    juce::dsp::Oversampling<float> oversampler ((size_t)setup.channels, (size_t)choice,
                                                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
                                                false);
    oversampler.initProcessing ((size_t)setup.block);
    const auto source = noise (setup.channels, setup.block);
    juce::AudioBuffer<float> buffer (source);

    for (auto _ : state)
    {
        // Processing is in place, so the input is restored on each pass; otherwise the filters
        // would be fed their own output. The engine cases pay for the same copy, which keeps the
        // ratio between the two even.
        for (int ch = 0; ch < setup.channels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, setup.block);
        juce::dsp::AudioBlock<float> block (buffer);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, setup);
}

// Times the engine with the copy that oversamplerAlone also makes. The summary in main divides
// this result by the oversampler's at the same factor, channels, rate and block size.
void engine (benchmark::State& state, Setup setup, int choice, bool rampDrive, float mix)
{
    TapeEngine tape;
    tape.params.oversampling = choice;
    tape.params.mix = mix;
    tape.prepare (setup.rate, setup.block, setup.channels);
    const auto source = noise (setup.channels, setup.block);
    juce::AudioBuffer<float> buffer (source);
    long long blocks = 0;

    for (auto _ : state)
    {
        // Integer division holds each drive for four blocks: blocks 0 to 3 get 0.25, 4 to 7 get
        // 0.75, 8 to 11 get 0.25 again.
        if (rampDrive)
            tape.params.drive = (blocks++ / 4) % 2 == 0 ? 0.25f : 0.75f; // a new ramp every few blocks
        for (int ch = 0; ch < setup.channels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, setup.block);
        tape.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, setup);
}

// The whole processor as a host runs it, on noise or on silence that follows noise (where
// decaying filter memories would turn denormal without flush-to-zero).
void processorOn (benchmark::State& state, bool silence)
{
    // No parameter is set here, so the processor runs at its defaults. This setup and those
    // defaults have to agree with the names main registers, which are written out by hand.
    const Setup setup { 48000.0, 512, 2 };
    VelmikTapeAudioProcessor processor;
    processor.prepareToPlay (setup.rate, setup.block);
    const auto source = noise (2, setup.block);
    juce::AudioBuffer<float> buffer (2, setup.block);
    juce::MidiBuffer midi;
    // 200 blocks are about 2.1 s of audio, so start-up work and settling stay out of the timing.
    for (int warmUp = 0; warmUp < 200; ++warmUp)
    {
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
    }
    // Runs for the silent case only: 2000 blocks, about 21 s, let the filter memories decay
    // towards the denormal range before timing starts.
    for (int decay = 0; silence && decay < 2000; ++decay)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        // The buffer holds the last output, so silence too has to be written afresh before each
        // block.
        if (silence)
            buffer.clear();
        else
            buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, setup);
}

// A negative choice leaves the factor out. 44.1 kHz stereo at 64 samples and choice 1 gives
// "engine/2x/stereo/44.1k/64"; 48000 prints as 48.0 and loses its ".0". The summary finds
// reference cases by these names, so the format has to match the literals in main.
juce::String caseName (const char* what, const Setup& s, int choice)
{
    return juce::String (what) + "/" + (choice >= 0 ? juce::String (1 << choice) + "x/" : juce::String())
           + (s.channels == 2 ? "stereo/" : "mono/")
           + juce::String (s.rate / 1000.0, 1).upToFirstOccurrenceOf (".0", false, false) + "k/"
           + juce::String (s.block);
}

// Keeps CPU nanoseconds per frame and "x real time" of every case for the summary.
class Collector : public benchmark::ConsoleReporter
{
public:
    struct Result
    {
        double nsPerFrame, realTime;
    };
    // Ordered by name, so the summary table is alphabetical and not in the order of registration.
    std::map<std::string, Result> results;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        // A hosted case that could not load its plug-in stops before it sets its counters. Testing
        // for "frames" leaves it out of the summary, and the iteration test prevents a division by
        // zero.
        for (const auto& run : runs)
            if (run.counters.count ("frames") != 0 && run.iterations > 0)
            {
                // CPU time is summed over all iterations: 0.5 s over 100000 iterations is 5000 ns
                // per block, or 9.77 ns per frame at 512 samples.
                const auto seconds = run.cpu_accumulated_time / (double)run.iterations;
                results[run.benchmark_name()] = { seconds * 1.0e9 / run.counters.at ("frames"),
                                                  run.counters.at ("x_real_time") };
            }
        ConsoleReporter::ReportRuns (runs);
    }
};
} // namespace

int main (int argc, char** argv)
{
    // Copied before benchmark::Initialize, which removes the flags it recognises from argv.
    const juce::StringArray args (argv + 1, argc - 1);
    // Each of these three modes replaces the whole run and supplies the exit code. If several are
    // given, the first one tested wins.
    if (args.contains ("--editor"))
        return runEditorBench (args);
    if (args.contains ("--sound"))
        return runSoundBench (args);
    if (args.contains ("--switches"))
        return runSwitchBench (args);
    auto bundle = velmik::host::bundleBesideExecutable();
    if (const auto at = args.indexOf ("--plugin"); at >= 0)
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);

    benchmark::Initialize (&argc, argv);
    velmik::host::prepareWindowSystem();
    const juce::ScopedJuceInitialiser_GUI juce; // the hosted cases run on its message thread

    // Twelve setups with nine cases each, one copy and four kinds at both factors, make 108 cases
    // before the processor and hosted ones.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 64, 512 })
            for (const auto channels : { 2, 1 })
            {
                const Setup s { rate, block, channels };
                benchmark::RegisterBenchmark (caseName ("copy", s, -1).toRawUTF8(), copyBlock, s);
                for (const auto choice : { 0, 1 })
                {
                    benchmark::RegisterBenchmark (caseName ("oversampler", s, choice).toRawUTF8(), oversamplerAlone, s,
                                                  choice);
                    benchmark::RegisterBenchmark (caseName ("engine", s, choice).toRawUTF8(), engine, s, choice, false,
                                                  1.0f);
                    benchmark::RegisterBenchmark (caseName ("engine-ramping", s, choice).toRawUTF8(), engine, s, choice,
                                                  true, 1.0f);
                    // Half dry: the dry side runs through filters matching the wet path's.
                    benchmark::RegisterBenchmark (caseName ("engine-mix50", s, choice).toRawUTF8(), engine, s, choice,
                                                  false, 0.5f);
                }
            }

    benchmark::RegisterBenchmark ("processor-noise/2x/stereo/48k/512", processorOn, false);
    benchmark::RegisterBenchmark ("processor-silence/2x/stereo/48k/512", processorOn, true);
    registerHostedBenchmarks (bundle);

    // A benchmark filter can leave out any case, so each lookup below has to allow for a missing
    // result.
    Collector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);

    std::cout << "\n"
              << std::left << std::setw (34) << "case" << std::right << std::setw (12) << "ns/frame" << std::setw (16)
              << "x real time" << std::setw (22) << "/ oversampler alone\n";
    for (const auto& [name, result] : collector.results)
    {
        std::cout << std::left << std::setw (34) << name << std::right << std::fixed << std::setprecision (2)
                  << std::setw (12) << result.nsPerFrame << std::setw (16) << std::setprecision (0) << result.realTime;
        // Everything from the first slash on describes the setup, so "engine-mix50/2x/mono/96k/64"
        // is compared with "oversampler/2x/mono/96k/64". Each registered name needs a slash, as
        // substr throws when none is found.
        const auto slash = name.find ('/');
        const auto reference = collector.results.find ("oversampler" + name.substr (slash));
        if (name.rfind ("engine", 0) == 0 && reference != collector.results.end())
            std::cout << std::setw (20) << std::setprecision (2) << result.nsPerFrame / reference->second.nsPerFrame;
        std::cout << "\n";
    }

    const auto silent = collector.results.find ("processor-silence/2x/stereo/48k/512");
    const auto noisy = collector.results.find ("processor-noise/2x/stereo/48k/512");
    if (silent != collector.results.end() && noisy != collector.results.end())
        std::cout << "silence/noise (denormals flushed): " << std::fixed << std::setprecision (2)
                  << silent->second.nsPerFrame / noisy->second.nsPerFrame << "\n";

    // Zero stands for a case that did not run; the ratios below are printed only if all four
    // values are positive.
    const auto perFrame = [&] (const char* what, int block)
    {
        const auto result = collector.results.find (hostedCaseName (what, block));
        return result != collector.results.end() ? result->second.nsPerFrame : 0.0;
    };
    // Work done once per block weighs more on small blocks: 3200 ns is 100 ns per frame at 32
    // samples but 6.25 at 512. The empty plug-in shows how much of that ratio comes from the host
    // and wrapper.
    const auto small = perFrame ("plugin", hostedSmallBlock), large = perFrame ("plugin", hostedLargeBlock);
    const auto emptySmall = perFrame ("empty-plugin", hostedSmallBlock);
    const auto emptyLarge = perFrame ("empty-plugin", hostedLargeBlock);
    if (small > 0.0 && large > 0.0 && emptySmall > 0.0 && emptyLarge > 0.0)
        std::cout << "plug-in per-frame cost, " << hostedSmallBlock << " vs " << hostedLargeBlock
                  << " samples: " << std::setprecision (2) << small / large << " (" << small << " vs " << large
                  << " ns); an empty plug-in through the same host: " << emptySmall / emptyLarge << " (" << emptySmall
                  << " vs " << emptyLarge << " ns)\n";

    const auto reference = collector.results.find ("oversampler/2x/stereo/48k/512");
    for (const auto* engineCase : { "engine-mix50", "engine" }) // the headline last
    {
        const auto result = collector.results.find (std::string (engineCase) + "/2x/stereo/48k/512");
        if (result != collector.results.end() && reference != collector.results.end())
            std::cout << engineCase << "/oversampler 2x stereo 48k: " << std::fixed << std::setprecision (2)
                      << result->second.nsPerFrame / reference->second.nsPerFrame << std::endl;
    }
    return 0;
}
