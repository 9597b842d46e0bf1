// CPU cost of the audio path, in "x real time" (seconds of audio per second of CPU).
// The bypassed processor is the reference measured in the same run.
#include "processor/PluginProcessor.h"
#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void run (benchmark::State& state, float oversample, float character, bool bypass)
{
    // JUCE's message manager has to exist before the processor is built. Declared first, this
    // object is also destroyed last.
    juce::ScopedJuceInitialiser_GUI juce;
    VelmikTapeAudioProcessor processor;
    auto set = [&] (const char* id, float value)
    {
        // setValueNotifyingHost takes a value from 0 to 1, so a plain value such as 60 for drive
        // goes through the parameter's own range first.
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set ("oversample", oversample);
    set ("character", character);
    set ("drive", 60.0f);
    set ("mix", 80.0f);
    set ("bypass", bypass ? 1.0f : 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    const juce::AudioBuffer<float> source (buffer);

    for (auto _ : state)
    {
        // processBlock works in place, so without this copy an iteration would process the output
        // of the one before. The copy is timed too, in the bypassed reference as well.
        buffer.makeCopyOf (source, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // One iteration is 512 / 48000 s, about 10.67 ms of audio. kIsRate divides the total by CPU
    // time, so 100 microseconds per block reads about 107.
    state.counters["x_real_time"] =
        benchmark::Counter ((double)state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (run, bypassed_reference, 1.0f, 0.0f, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (run, tape_1x, 0.0f, 0.0f, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (run, tape_2x, 1.0f, 0.0f, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (run, tube_2x, 1.0f, 1.0f, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (run, transformer_2x, 1.0f, 2.0f, false)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
