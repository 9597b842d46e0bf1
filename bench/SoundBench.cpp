// What the built plug-in does to sound, measured on audio rendered through the bundle
// as a DAW hosts it (JUCE's VST3 or LV2 host, one mono instance per sample rate).
#include "bench/SoundBench.h"
#include "bench/Plot.h"
#include "bench/SoundAnalysis.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>

namespace
{
using namespace velmik::sound;

// The bundle is loaded with this block size, and render() and latency() use it too. automation()
// feeds blocks of 256, which stay within it; a larger block there would need this raised.
constexpr int blockSize = 512;
// The index into this table is also the character number given to smallSignalGain, toneResponse
// and staircaseDeparture, so the order here has to match the engine's numbering. characterColours
// follows the same order.
constexpr const char* characterNames[] = { "Tape", "Tube", "Transformer" };
// Indexed by `factor`, which is a position and not the oversampling itself: 0 is 1x and 1 is 2x.
constexpr const char* factorNames[] = { "1x", "2x" };
// Whole numbers of hertz, because aliasOf hands the rate on as an int to find a common divisor
// with the sine's frequency.
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
const juce::Colour characterColours[] = { juce::Colour (0xffd9822b), juce::Colour (0xff2f7fc1),
                                          juce::Colour (0xff3a9a5b) };

// Thrown when the bundle does not load or a setting is refused, and caught in runSoundBench, which
// prints the message and returns 1. A measurement does not handle it, so the first failure ends
// the run.
struct Failure
{
    juce::String message;
};

// Turns the table indices into the names the plug-in's parameters take. Drive and mix stay in
// percent here, while the engine's pure functions take drive as a fraction.
juce::StringArray settingsFor (int character, int factor, double drive, double mix = 100.0)
{
    return measuringSettings (characterNames[character], factorNames[factor], drive, mix);
}

// The phase is worked out from i for each sample in double precision, not summed up, so no
// rounding error builds up along the signal and a whole number of periods really closes on itself.
juce::AudioBuffer<float> sine (double hz, double rate, int length, float amplitude)
{
    juce::AudioBuffer<float> out (1, length);
    for (int i = 0; i < length; ++i)
        out.setSample (0, i, amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return out;
}

// One mono instance of the bundle per sample rate; every render starts afresh.
class Renderer
{
public:
    // Loads nothing yet: the first use of a sample rate does, in instance(), so a bundle that
    // fails to load shows up at the first measurement.
    explicit Renderer (juce::File b)
        : bundle (std::move (b))
    {
    }

    // Renders `in` under the given settings. The output lines up with the input, so callers can
    // use the input's sample positions on it. The instance is shared between renders and keeps its
    // parameters, so `settings` has to name everything the measurement depends on, as settingsFor
    // does.
    juce::AudioBuffer<float> render (double rate, const juce::StringArray& settings, const juce::AudioBuffer<float>& in)
    {
        // The local variable hides the method of the same name even in its own initialiser, hence
        // the this->.
        auto& instance = this->instance (rate);
        apply (instance, settings);
        juce::AudioBuffer<float> out;
        velmik::host::renderAligned (instance, in, rate, blockSize, out);
        return out;
    }

    // Loads the mono instance for a rate at the first request and returns the same one afterwards.
    // The reference stays good while other rates are added, since std::map does not move its
    // elements.
    juce::AudioPluginInstance& instance (double rate)
    {
        // Indexing inserts an empty entry for a new rate; the null instance in it is what triggers
        // the load below.
        auto& plugin = plugins[rate];
        if (plugin.instance == nullptr)
        {
            juce::String error;
            plugin = velmik::host::loadBundle (bundle, rate, blockSize, error);
            if (plugin.instance == nullptr || ! velmik::host::setChannelLayout (*plugin.instance, 1))
                throw Failure { "cannot load " + bundle.getFullPathName() + ": " + error };
        }
        return *plugin.instance;
    }

    // Static and public so that automation() can change one parameter of a running instance
    // without starting a new render.
    static void apply (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
    {
        juce::String error;
        if (! velmik::host::applySettings (instance, settings, error))
            throw Failure { error };
    }

private:
    juce::File bundle;
    // Keyed by the exact double. That works because callers pass the same literals, 44100.0 for
    // instance, and not computed rates.
    std::map<double, velmik::host::Plugin> plugins;
};

juce::String fixed (double value, int decimals = 1)
{
    return juce::String (value, decimals);
}

//==============================================================================
Alias aliasOf (Renderer& r, double rate, int character, int factor, double drive, int hz, double seconds)
{
    // The first quarter second is rendered but not measured, which leaves the start-up transient
    // out. The rest must hold whole periods of the common divisor of hz and rate: 2500 and 44100
    // share 100 Hz, so one second holds exactly 100 periods.
    const auto settle = (int)(rate * 0.25), length = (int)(rate * seconds);
    // 0.5011872 is 10^(-6/20), a peak of -6 dBFS.
    const auto out =
        r.render (rate, settingsFor (character, factor, drive), sine (hz, rate, settle + length, 0.5011872f));
    return largestNonHarmonic (out.getReadPointer (0, settle), length, hz, (int)rate);
}

// Makes 108 renders of 1.25 s each: three rates, two qualities, two drives, three characters and
// three frequencies.
void aliasingTable (Renderer& r)
{
    std::cout << "\nAliasing: a sine at -6 dBFS, auto gain off; the largest component below fs/2 that is not a\n"
                 "harmonic, in dB relative to the fundamental (Tape | Tube | Transformer, each at 2.5, 7, 11 kHz).\n";
    for (const auto rate : rates)
        for (int factor = 0; factor < 2; ++factor)
            for (const auto drive : { 50.0, 100.0 })
            {
                std::cout << std::setw (6) << rate / 1000.0 << " kHz " << factorNames[factor] << " drive "
                          << std::setw (3) << drive << ":";
                for (int character = 0; character < 3; ++character)
                {
                    std::cout << "  |";
                    for (const auto hz : { 2500, 7000, 11000 })
                        std::cout << std::setw (7) << fixed (aliasOf (r, rate, character, factor, drive, hz, 1.0).db);
                }
                // endl also flushes, so each finished row appears while the next renders are still
                // running.
                std::cout << std::endl;
            }
}

// Follows the same measure over 29 frequencies for each of six curves, 174 renders in all. It
// prints no figures, so runSoundBench calls it just when there is a folder for the plot.
void aliasingSweep (Renderer& r, const juce::File& out)
{
    Plot plot ("Aliasing against frequency: a sine at -6 dBFS, drive 100 %, 44.1 kHz", "frequency of the sine (Hz)",
               "largest non-harmonic component (dB re fundamental)", { 1000.0, 15000.0 }, { -120.0, 0.0 }, false);
    plot.setGridSteps (1000.0, 10.0);
    for (int factor = 1; factor >= 0; --factor)
        for (int character = 0; character < 3; ++character)
        {
            // Both qualities of a character share its colour; the flag that is true for factor 0
            // alone is what sets the 1x curve apart from the 2x one.
            Plot::Series s { juce::String (characterNames[character]) + " " + factorNames[factor],
                             characterColours[character],
                             {},
                             factor == 0,
                             true };
            // A step of 500 Hz suits the half-second window of 22050 samples: each multiple of 500
            // shares at least 100 Hz with 44100, and half a second holds 50 periods of that. A
            // step such as 333 Hz would let other components leak into the projection.
            for (int hz = 1000; hz <= 15000; hz += 500)
                s.points.push_back ({ (double)hz, aliasOf (r, 44100.0, character, factor, 100.0, hz, 0.5).db });
            plot.add (s);
        }
    plot.addLevel (-40.0, "target at 1x", juce::Colours::grey);
    plot.addLevel (-60.0, "target at 2x", juce::Colours::black);
    plot.save (out.getChildFile ("aliasing.png"));
}

// Measures over exactly one second, in which 1 kHz and its multiples complete whole periods, so
// the harmonics do not leak into each other. The highest, 7 kHz, is well below the Nyquist
// frequency of 22.05 kHz.
void harmonics (Renderer& r, const juce::File& out)
{
    std::cout << "\nHarmonics 2 to 7 of a 1 kHz sine at 0.3 peak, drive 70 %, 2x, 44.1 kHz (dB re fundamental):\n";
    std::vector<Plot::Series> bars;
    const auto rate = 44100.0;
    for (int character = 0; character < 3; ++character)
    {
        const auto settle = (int)rate / 4, length = (int)rate;
        const auto y = r.render (rate, settingsFor (character, 1, 70.0), sine (1000.0, rate, settle + length, 0.3f));
        const auto* x = y.getReadPointer (0, settle);
        // Taken from the output and not from the known input level, so the gain that the drive
        // adds cancels out of the ratios below.
        const auto fundamental = std::abs (component (x, length, 1000.0, rate));
        Plot::Series s { characterNames[character], characterColours[character], {}, false, false };
        std::cout << std::setw (12) << characterNames[character] << ":";
        for (int h = 2; h <= 7; ++h)
        {
            // decibels() holds the ratio at 1e-30 or above, so a harmonic that is exactly zero
            // prints as -600 dB and not as minus infinity.
            const auto db = decibels (std::abs (component (x, length, 1000.0 * h, rate)) / fundamental);
            s.points.push_back ({ (double)h, db });
            std::cout << std::setw (8) << fixed (db, 2);
        }
        std::cout << std::endl;
        bars.push_back (s);
    }
    // A default-constructed File means that no --out was given; the printed figures do not depend
    // on it. The six labels must stay in the order of h from 2 to 7 above.
    if (out != juce::File())
        saveBarChart (out.getChildFile ("harmonics.png"),
                      "Harmonics of a 1 kHz sine at 0.3 peak, drive 70 %, 2x, 44.1 kHz", "dB re fundamental",
                      { "2nd", "3rd", "4th", "5th", "6th", "7th" }, bars, { -100.0, 0.0 }, 10.0);
}

//==============================================================================
struct Deviation
{
    // Level and phase keep their own maxima. atHz goes with db alone: the largest phase departure
    // may lie at another frequency.
    double db = 0.0, degrees = 0.0, atHz = 0.0;
};

// Over 20 Hz .. min (20 kHz, 0.45 fs): the largest departure of `measured` from `expected`.
Deviation deviation (const std::vector<std::complex<double>>& measured, double rate, int segment,
                     const std::function<std::complex<double> (double)>& expected, bool withPhase)
{
    Deviation worst;
    // At 44.1 kHz the limit is 0.45 * 44100 = 19845 Hz; at 48 and 96 kHz it is 20 kHz.
    const auto top = std::min (20000.0, 0.45 * rate);
    for (size_t k = 1; k < measured.size(); ++k)
    {
        const auto hz = (double)k * rate / segment;
        if (hz < 20.0 || hz > top)
            continue;
        // The magnitude of the complex quotient is the gain error and its angle the phase error.
        // The angle is wrapped to half a turn either way, so a larger error appears as a smaller
        // one.
        const auto ratio = measured[k] / expected (hz);
        const auto db = decibels (std::abs (ratio));
        const auto degrees = std::arg (ratio) * 180.0 / juce::MathConstants<double>::pi;
        // The comma joins both assignments into the one statement under the if. Comparing
        // magnitudes but storing the signed value keeps whether the response was too loud or too
        // soft.
        if (std::abs (db) > std::abs (worst.db))
            worst.db = db, worst.atHz = hz;
        if (withPhase && std::abs (degrees) > std::abs (worst.degrees))
            worst.degrees = degrees;
    }
    return worst;
}

constexpr double smallDrives[] = { 0.0, 1.0, 10.0, 25.0, 50.0, 75.0, 100.0 };

// Treats the plug-in as a linear system, which holds approximately for input so small that the
// curve is nearly straight. Its transfer function should then be the curve's slope at zero times
// the tone. Only levels are compared here; mixPhase compares phase as well.
void smallSignal (Renderer& r, const juce::File& out)
{
    std::cout
        << "\nSmall-signal response (noise at -60 dBFS) against the curve's gain times the tone, all\n"
           "drives (0, 1, 10, 25, 50, 75, 100 %) and characters: the largest departure up to min (20 kHz, 0.45 fs).\n";
    Plot plot ("Small-signal response, Tape, 2x, 44.1 kHz (lines measured, dots the definition)", "frequency (Hz)",
               "gain (dB)", { 20.0, 20000.0 }, { -6.0, 26.0 }, true);
    plot.setGridSteps (0.0, 2.0);
    for (const auto rate : rates)
        for (int factor = 0; factor < 2; ++factor)
        {
            Deviation worst;
            juce::String where;
            // Rounding up to a power of two gives 8192 at 44.1 and 48 kHz and 16384 at 96 kHz.
            // Bins are then 5.4 to 5.9 Hz apart, which puts the first one measured just above 20
            // Hz at each rate.
            const auto segment = juce::nextPowerOfTwo ((int)(rate / 8.0));
            // Twelve segments' worth of samples gives 23 half-overlapping segments to average. The
            // fixed seed makes the input the same for all characters and drives at a rate.
            const auto in = noise (segment * 12, 0.001f, 7);
            for (int character = 0; character < 3; ++character)
                for (const auto drive : smallDrives)
                {
                    const auto y = r.render (rate, settingsFor (character, factor, drive), in);
                    const auto h = transfer (in.getReadPointer (0), y.getReadPointer (0), in.getNumSamples(), segment);
                    // The settings took percent; the engine's functions take 0 to 1.
                    const auto d = (float)(drive / 100.0);
                    const auto gain = smallSignalGain (d, character);
                    const auto expected = [&] (double hz) { return gain * toneResponse (rate, d, character, hz); };
                    const auto dev = deviation (h, rate, segment, expected, false);
                    // As in deviation(), the comma keeps both assignments under the if, so `where`
                    // stays in step with `worst`.
                    if (std::abs (dev.db) > std::abs (worst.db))
                        worst = dev,
                        where = juce::String (characterNames[character]) + " drive " + juce::String (drive);

                    // Out of all the combinations measured, five are drawn: Tape at 2x and 44.1
                    // kHz with drives 0, 25, 50, 75 and 100. Drives 1 and 10 count in the figures
                    // alone.
                    if (rate == 44100.0 && factor == 1 && character == 0 && (drive == 0.0 || drive >= 25.0))
                    {
                        // Dividing by 130 lets the hue run from 0 to 0.77; a full 1.0 would come
                        // round to the red of drive 0 again.
                        const auto colour = juce::Colour::fromHSV ((float)(drive / 130.0), 0.75f, 0.75f, 1.0f);
                        Plot::Series measured { "drive " + juce::String (drive) + " %", colour, {}, false, false };
                        Plot::Series defined { "", colour, {}, false, true };
                        for (size_t k = 1; k < h.size(); ++k)
                        {
                            const auto hz = (double)k * rate / segment;
                            if (hz >= 20.0 && hz <= 20000.0)
                                measured.points.push_back ({ hz, decibels (std::abs (h[k])) });
                        }
                        // Equal ratios, 25, 40, 64 Hz and so on, give 15 points evenly spread over
                        // a logarithmic range.
                        for (auto hz = 25.0; hz <= 20000.0; hz *= 1.6)
                            defined.points.push_back ({ hz, decibels (std::abs (expected (hz))) });
                        plot.add (measured);
                        plot.add (defined);
                    }
                }
            std::cout << std::setw (6) << rate / 1000.0 << " kHz " << factorNames[factor] << ": largest departure "
                      << fixed (worst.db, 3) << " dB at " << fixed (worst.atHz, 0) << " Hz (" << where << ")"
                      << std::endl;
        }
    if (out != juce::File())
        plot.save (out.getChildFile ("small-signal.png"));
}

// Uses the mix-0 output as the reference instead of the input, so whatever both paths share, such
// as a common delay, cancels out. What remains is what matters when dry and wet are blended: a dry
// path one sample out would show as 162 degrees at 0.45 fs.
void mixPhase (Renderer& r)
{
    std::cout << "\nMix phase: the wet output against the mix-0 output, small signals, against the curve's gain\n"
                 "times the tone (level and phase), largest departure up to min (20 kHz, 0.45 fs):\n";
    for (const auto rate : rates)
        for (int factor = 0; factor < 2; ++factor)
            for (const auto drive : { 10.0, 50.0, 100.0 })
            {
                std::cout << std::setw (6) << rate / 1000.0 << " kHz " << factorNames[factor] << " drive "
                          << std::setw (3) << drive << ":";
                for (int character = 0; character < 3; ++character)
                {
                    const auto segment = juce::nextPowerOfTwo ((int)(rate / 8.0));
                    const auto in = noise (segment * 8, 0.001f, 9);
                    // Both renders get the same noise and differ in mix alone. Transfer then runs
                    // from dry to wet; swapping the two would give the inverse response.
                    const auto dry = r.render (rate, settingsFor (character, factor, drive, 0.0), in);
                    const auto wet = r.render (rate, settingsFor (character, factor, drive, 100.0), in);
                    const auto h =
                        transfer (dry.getReadPointer (0), wet.getReadPointer (0), in.getNumSamples(), segment);
                    const auto d = (float)(drive / 100.0);
                    const auto gain = smallSignalGain (d, character);
                    const auto dev = deviation (
                        h, rate, segment, [&] (double hz) { return gain * toneResponse (rate, d, character, hz); },
                        true);
                    std::cout << "  " << characterNames[character] << " " << fixed (dev.db, 3) << " dB "
                              << fixed (dev.degrees, 2) << " deg";
                }
                std::cout << std::endl;
            }
}

//==============================================================================
// The curve's values, through the engine's own tone stage: what a plain, sample by
// sample curve gives for the same input, in the same single precision.
void staticCurve (Renderer& r)
{
    std::cout << "\nStatic curve: DC levels -1 .. 1 held 0.2 s each; the settled output against the curve's\n"
                 "values through the same tone (largest difference, 44.1 kHz):\n";
    const auto rate = 44100.0;
    // The staircase does not depend on the settings, so one serves all twelve renders. Its 17
    // levels of 0.2 s make 3.4 s.
    const auto staircase = dcStaircase (rate);
    for (int factor = 0; factor < 2; ++factor)
        for (const auto drive : { 50.0, 100.0 })
        {
            std::cout << "  " << factorNames[factor] << " drive " << std::setw (3) << drive << ":";
            for (int character = 0; character < 3; ++character)
            {
                const auto y = r.render (rate, settingsFor (character, factor, drive), staircase.signal);
                const auto worst = staircaseDeparture (staircase, y, rate, (float)(drive / 100.0), character);
                // Eight decimals, since differences on the order of single-precision rounding,
                // about 1e-7 at full scale, would vanish with fewer.
                std::cout << "  " << characterNames[character] << " " << juce::String (worst, 8);
            }
            std::cout << std::endl;
        }
}

// Drives the instance block by block itself, because the drive has to change within one continuous
// stream, while Renderer::render applies its settings before the signal starts. Each of the seven
// drives lasts eight blocks of 256, so 2048 samples.
void automation (Renderer& r)
{
    std::cout
        << "\nDrive automation: a 220 Hz sine at 0.3 while the drive jumps every 2048 samples (0, 100, 35, 80, 5,\n"
           "60, 0); the largest kink (second difference after [1 2 1] smoothing) per allowance of 1 % of the\n"
           "recent peak (above 1 is a click), 44.1 kHz:\n";
    const auto rate = 44100.0;
    const double drives[] = { 0.0, 100.0, 35.0, 80.0, 5.0, 60.0, 0.0 };
    for (int factor = 0; factor < 2; ++factor)
    {
        std::cout << "  " << factorNames[factor] << ":";
        for (int character = 0; character < 3; ++character)
        {
            auto& instance = r.instance (rate);
            Renderer::apply (instance, settingsFor (character, factor, 0.0));
            // Comes after the starting settings and before the first block. The latency it returns
            // is not needed, as the output is judged by itself and not against the input.
            velmik::host::prime (instance, rate, 256);
            // processBlock replaces the input with the output in place, so the block has to be
            // refilled each time.
            juce::AudioBuffer<float> block (1, 256);
            juce::MidiBuffer midi;
            float last[5] = {}, peak = 0.0f, worst = 0.0f;
            // A time constant of 50 ms: at 44.1 kHz the held peak shrinks by a factor of
            // exp(-1/2205), about 0.99955, per sample.
            const auto decay = (float)std::exp (-1.0 / (0.05 * rate));
            long long position = 0;
            for (const auto drive : drives)
            {
                // Names the drive alone, so character, quality and mix stay as set before the
                // stream began.
                Renderer::apply (instance, { "Drive=" + juce::String (drive) });
                for (int b = 0; b < 8; ++b)
                {
                    // `position` runs on across blocks and drives. Restarting the sine per block
                    // would put a jump into the input, which would count as a kink.
                    for (int i = 0; i < 256; ++i, ++position)
                        block.setSample (0, i,
                                         0.3f
                                             * (float)std::sin (juce::MathConstants<double>::twoPi * 220.0
                                                                * (double)position / rate));
                    instance.processBlock (block, midi);
                    for (int i = 0; i < 256; ++i)
                    {
                        // Moves the history along by one, after which last[0] is overwritten with
                        // the newest sample and last[4] is the oldest.
                        std::rotate (last, last + 4, last + 5);
                        last[0] = block.getSample (0, i);
                        // Follows a rise at once and a fall slowly, so a dip in the waveform does
                        // not shrink the allowance.
                        peak = std::max (std::abs (last[0]), peak * decay);
                        const auto smooth = [&] (int k)
                        { return 0.25f * last[k] + 0.5f * last[k + 1] + 0.25f * last[k + 2]; };
                        // Needs smooth() at 0, 1 and 2, hence five samples of history. The steady
                        // sine gives about 0.001 of its peak, a tenth of the allowance. A step of
                        // 5 % of the peak gives a quarter of that, 1.25 %, and so a figure of
                        // 1.25.
                        const auto kink = std::abs (smooth (0) - 2.0f * smooth (1) + smooth (2));
                        // `position` already stands at the end of the block here, so measuring
                        // starts with the block at sample 4096, where the drive goes to 35. The
                        // small constant keeps the divisor above zero in silence.
                        if (position > 4096)
                            worst = std::max (worst, kink / (0.01f * peak + 1.0e-5f));
                    }
                }
            }
            std::cout << "  " << characterNames[character] << " " << fixed (worst, 3);
        }
        std::cout << std::endl;
    }
}

// Looks at output validity rather than sound quality. Inputs whose neighbours are equal or almost
// equal matter wherever a method divides by the difference between successive samples.
void equalNeighbours (Renderer& r)
{
    std::cout << "\nEqual and nearly equal neighbours (silence, DC, pairs, steps of 1e-7, a full-scale square),\n"
                 "drive 100 %: samples that are not finite, or denormal, in the output:\n";
    const auto rate = 44100.0;
    const auto length = (int)rate;
    juce::AudioBuffer<float> in (1, length);
    juce::Random random (3);
    for (int i = 0; i < length; ++i)
    {
        // Splits the second into five parts of 8820 samples, numbered 0 to 4.
        const auto part = i * 5 / length;
        // In part 2, i / 2 gives both samples of a pair the same value and the multiplier scatters
        // the pairs: pair 8820 is 0.80 and the next -0.01. In part 3 the steps of 1e-7 survive in
        // a float, whose spacing just above 0.25 is about 3e-8.
        const auto value = part == 0   ? 0.0f
                           : part == 1 ? 0.7f
                           : part == 2 ? (float)(((i / 2) * 7919) % 200 - 100) / 100.0f
                           : part == 3 ? 0.25f + 1.0e-7f * (float)(i % 4)
                                       : ((i / 3) % 2 == 0 ? 1.0f : -1.0f);
        in.setSample (0, i, value);
    }
    for (int factor = 0; factor < 2; ++factor)
    {
        std::cout << "  " << factorNames[factor] << ":";
        for (int character = 0; character < 3; ++character)
        {
            const auto y = r.render (rate, settingsFor (character, factor, 100.0), in);
            auto bad = 0;
            for (int i = 0; i < length; ++i)
            {
                const auto v = y.getSample (0, i);
                // min() is the smallest normal float, about 1.2e-38, not the most negative one.
                // Zero lies below it too and is exempted, since silence is a valid output.
                bad += ! std::isfinite (v) || (v != 0.0f && std::abs (v) < std::numeric_limits<float>::min()) ? 1 : 0;
            }
            std::cout << "  " << characterNames[character] << " " << bad;
        }
        std::cout << std::endl;
    }
}

void latency (Renderer& r)
{
    std::cout << "\nLatency reported (samples):";
    for (const auto rate : rates)
        for (int factor = 0; factor < 2; ++factor)
        {
            auto& instance = r.instance (rate);
            // Goes before prime(), so that the latency returned belongs to this quality.
            Renderer::apply (instance, settingsFor (0, factor, 50.0));
            std::cout << "  " << rate / 1000.0 << " kHz " << factorNames[factor] << " "
                      << velmik::host::prime (instance, rate, blockSize);
        }
    std::cout << std::endl;
}
} // namespace

// The return value tells whether the measurements could be made, not whether they are good:
// nothing here compares a figure with a limit. The targets appear as lines in the aliasing plot.
int runSoundBench (const juce::StringArray& args)
{
    auto bundle = velmik::host::bundleBesideExecutable();
    // The path is taken relative to the working directory; getChildFile leaves an absolute path as
    // it is.
    if (const auto at = args.indexOf ("--plugin"); at >= 0)
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);
    juce::File out;
    if (const auto at = args.indexOf ("--out"); at >= 0)
        out = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);

    velmik::host::prepareWindowSystem();
    // Declared outside the try block, so it outlives the Renderer inside it. The plug-in instances
    // are therefore destroyed while JUCE is still running, also when a Failure is thrown.
    const juce::ScopedJuceInitialiser_GUI gui;
    try
    {
        Renderer renderer (bundle);
        std::cout << "Sound of " << bundle.getFullPathName() << std::endl;
        latency (renderer);
        aliasingTable (renderer);
        harmonics (renderer, out);
        smallSignal (renderer, out);
        mixPhase (renderer);
        staticCurve (renderer);
        automation (renderer);
        equalNeighbours (renderer);
        if (out != juce::File())
        {
            aliasingSweep (renderer, out);
            std::cout << "\nPlots: " << out.getFullPathName() << std::endl;
        }
    }
    catch (const Failure& failure)
    {
        std::cerr << "velmik-bench --sound: " << failure.message << std::endl;
        return 1;
    }
    return 0;
}
