// What switches, absurd input and automation do to the output of the built plug-in,
// measured on audio rendered through the bundle as a DAW hosts it (JUCE's VST3 or LV2
// host, stereo, 48 kHz), with the changes made between blocks through the host's
// parameter interface, as a DAW's automation makes them.
#include "bench/SwitchBench.h"
#include "bench/SoundAnalysis.h"
#include "processor/FactoryPresets.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>

namespace
{
using namespace velmik::sound;
using velmik::host::TimedChange;

// At this rate the 100 Hz test sine has a period of exactly 480 samples, on which `span`, the
// phase steps in ratioOf and the averaging in tubeAtHighInput rely.
constexpr double rate = 48000.0;
// Also 50 whole periods of the sine and a multiple of the 64-sample block.
constexpr int changeAt = 24000;          // half a second in: everything has settled
constexpr int during = 2400, span = 960; // 50 ms for the change, two periods either side
constexpr const char* characterNames[] = { "Tape", "Tube", "Transformer" };
constexpr const char* factorNames[] = { "1x", "2x" };

// Thrown by Bench when loading, a setting or a change fails, and turned into a message and exit
// code 1 by runSwitchBench.
struct Failure
{
    juce::String message;
};

// Both channels carry the same signal, which is why most measurements look at channel 0 alone. The
// default amplitude is -6 dBFS.
juce::AudioBuffer<float> sine (int length, double hz = 100.0, float amplitude = 0.5011872f)
{
    juce::AudioBuffer<float> out (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto x = amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        out.setSample (0, i, x);
        out.setSample (1, i, x);
    }
    return out;
}

// Owns the single stereo instance that all the measurements share. Parameters stay where the
// previous render left them, timed changes included, so a measurement has to call apply() before a
// render whose start matters.
class Bench
{
public:
    // 512 is the block size the instance is loaded with, and the largest that the measurements
    // use.
    explicit Bench (const juce::File& bundle)
    {
        juce::String error;
        plugin = velmik::host::loadBundle (bundle, rate, 512, error);
        if (plugin.instance == nullptr || ! velmik::host::setChannelLayout (*plugin.instance, 2))
            throw Failure { "cannot load " + bundle.getFullPathName() + ": " + error };
    }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    void apply (const juce::StringArray& settings)
    {
        juce::String error;
        // The host's bypass can be a parameter apart from the plug-in's own, and the settings
        // lists here do not name it, so it is released first. The pointer is null when the plug-in
        // offers none.
        if (auto* hostBypass = instance().getBypassParameter())
            hostBypass->setValue (0.0f);
        if (! velmik::host::applySettings (instance(), settings, error))
            throw Failure { error };
    }

    // Prepares a change without making it: render() carries it out when it reaches `sample`. The
    // result refers to this instance and is of no use with another.
    TimedChange change (juce::int64 sample, const juce::String& setting)
    {
        juce::String error;
        const auto made = velmik::host::makeTimedChange (instance(), sample, setting, error);
        if (! made.has_value())
            throw Failure { error };
        return *made;
    }

    // Our own "Bypass", which the host's own bypass may share a name with.
    TimedChange ownBypass (juce::int64 sample, bool on)
    {
        TimedChange c;
        c.sample = sample;
        c.parameter = velmik::host::findParameter (instance(), "Bypass");
        // The normalised value of a switch, as the host's parameter interface takes it.
        c.value = on ? 1.0f : 0.0f;
        return c;
    }

    // Applies no settings itself; it starts from whatever the instance holds. The output lines up
    // with the input, so positions such as changeAt mean the same in both.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& in, int block,
                                     const std::vector<TimedChange>& changes = {})
    {
        juce::AudioBuffer<float> out;
        velmik::host::renderAligned (instance(), in, rate, block, out, changes);
        return out;
    }

    // The worst over eight phases of the sine at which the changes come (the changes as
    // made for changeAt, all moved by the same amount), each render from the same start.
    double ratioOf (const std::function<void()>& start, const std::vector<TimedChange>& changes, int extra = 0)
    {
        auto worst = 0.0;
        for (int phase = 0; phase < 8; ++phase)
        {
            // Runs for each phase, because the render before it left the instance in the changed
            // state.
            start();
            const auto shift = phase * 60; // an eighth of the period
            // A fresh copy per phase, so the shifts do not add up. Moving all changes alike keeps
            // the distance between them, which bypassReversals depends on.
            auto moved = changes;
            for (auto& c : moved)
                c.sample += shift;
            // stepRatio needs `span` samples after its window. The second span covers that, less
            // the 16 samples by which the window starts early, and leaves 976 to spare. `extra`
            // widens both the signal and the window when the changes are spread over time.
            const auto out = render (sine (changeAt + shift + extra + during + 2 * span), 64, moved);
            // The output is aligned with the latency reported at the start: a change of
            // quality moves it by the difference, a few samples either way.
            worst = std::max (worst, stepRatio (out.getReadPointer (0), out.getNumSamples(), changeAt + shift - 16,
                                                during + extra, span));
        }
        return worst;
    }

private:
    velmik::host::Plugin plugin;
};

juce::String ratio (double r)
{
    return juce::String (r, r < 10.0 ? 2 : 1) + "x";
}

// Covers both directions of each pair, since switching from A to B need not behave like B to A.
// That is 48 figures, each the worst of eight renders.
void characterPairs (Bench& b)
{
    std::cout << "\nCharacter switches: the largest step at the change against the signal's own (100 Hz sine at\n"
                 "-6 dBFS, 64-sample blocks, auto gain off), per pair at drives 0, 30, 80, 100 %:\n";
    auto worst = 0.0;
    for (int factor = 0; factor < 2; ++factor)
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 3; ++to)
            {
                if (from == to)
                    continue;
                std::cout << "  " << factorNames[factor] << " " << std::setw (11) << characterNames[from] << " -> "
                          << std::setw (11) << characterNames[to] << ":";
                for (const auto drive : { 0.0, 30.0, 80.0, 100.0 })
                {
                    // The change is built before ratioOf starts, and thus before the starting
                    // settings are applied. The lambda holds references to the loop variables,
                    // which is fine because ratioOf calls it before returning.
                    const auto r = b.ratioOf (
                        [&] { b.apply (measuringSettings (characterNames[from], factorNames[factor], drive)); },
                        { b.change (changeAt, juce::String ("Character=") + characterNames[to]) });
                    worst = std::max (worst, r);
                    std::cout << std::setw (8) << ratio (r);
                }
                std::cout << std::endl;
            }
    std::cout << "  largest: " << ratio (worst) << std::endl;
}

// Unlike a switch of character, this one can alter the plug-in's latency in mid-render, which is
// why ratioOf opens its window 16 samples early.
void qualitySwitches (Bench& b)
{
    std::cout << "\nQuality switches (same measure), per character at drives 0, 30, 80, 100 %:\n";
    auto worst = 0.0;
    for (int from = 0; from < 2; ++from)
        for (int character = 0; character < 3; ++character)
        {
            std::cout << "  " << factorNames[from] << " -> " << factorNames[1 - from] << " " << std::setw (11)
                      << characterNames[character] << ":";
            for (const auto drive : { 0.0, 30.0, 80.0, 100.0 })
            {
                // With two qualities, 1 - from is the other one.
                const auto r = b.ratioOf (
                    [&] { b.apply (measuringSettings (characterNames[character], factorNames[from], drive)); },
                    { b.change (changeAt, juce::String ("Oversampling=") + factorNames[1 - from]) });
                worst = std::max (worst, r);
                std::cout << std::setw (8) << ratio (r);
            }
            std::cout << std::endl;
        }
    std::cout << "  largest: " << ratio (worst) << std::endl;
}

void programLoads (Bench& b)
{
    std::cout << "\nFactory programs loaded during playback (same measure, 2x, the programs' own auto gain):\n"
                 "each row a program playing, the largest ratio over every program loaded over it, and which:\n";
    auto worst = 0.0;
    // Goes through all ordered pairs, so n programs cost n * (n - 1) figures of eight renders
    // each. Adding a preset lengthens the run accordingly.
    for (int from = 0; from < getNumFactoryPresets(); ++from)
    {
        auto rowWorst = 0.0;
        juce::String rowWhich;
        for (int to = 0; to < getNumFactoryPresets(); ++to)
        {
            if (to == from)
                continue;
            const auto start = [&]
            {
                // Puts these four in place before the program is selected, so that nothing from
                // the previous pair lingers in them; where the program sets one of them too, its
                // value comes last.
                b.apply ({ "Input=0", "Output=0", "Oversampling=2x", "Bypass=Off" });
                juce::String error;
                if (! velmik::host::selectProgram (b.instance(), juce::String (from), error))
                    throw Failure { error };
            };
            const auto r = b.ratioOf (start, { b.change (changeAt, "program=" + juce::String (to)) });
            // The comma keeps both assignments under the if, so the name printed belongs to the
            // ratio printed.
            if (r > rowWorst)
                rowWorst = r, rowWhich = getFactoryPresetName (to);
        }
        worst = std::max (worst, rowWorst);
        std::cout << "  " << std::setw (15) << getFactoryPresetName (from) << ": " << std::setw (7) << ratio (rowWorst)
                  << " (" << rowWhich << ")" << std::endl;
    }
    std::cout << "  largest: " << ratio (worst) << std::endl;
}

// Checks that a second switch arriving while the first may still be fading does no more harm than
// a single one. The shortest gap is one sample and the longest spans four blocks.
void bypassReversals (Bench& b)
{
    std::cout << "\nBypass on and off again after 1, 64, 128, 256 samples (same measure, Tape, 2x), with our\n"
                 "Bypass and with the host's own bypass:\n";
    for (const auto hosts : { false, true })
        for (const auto autoGain : { false, true })
            for (const auto drive : { 25.0, 75.0 })
            {
                std::cout << "  " << (hosts ? "host's bypass" : "Bypass       ") << " drive " << std::setw (3) << drive
                          << " auto gain " << (autoGain ? "on: " : "off:");
                for (const auto after : { 1, 64, 128, 256 })
                {
                    auto settings = measuringSettings ("Tape", "2x", drive);
                    // Comes after the auto gain entry that measuringSettings already put in the
                    // list, and counts on the later entry to win.
                    settings.add (autoGain ? "Auto Gain=On" : "Auto Gain=Off");
                    // The two routes reach different parameters: "bypass=on" is the host's bypass,
                    // ownBypass the plug-in's parameter. On and off have to use the same one, or
                    // the bypass would stay engaged.
                    const auto on = hosts ? b.change (changeAt, "bypass=on") : b.ownBypass (changeAt, true);
                    const auto off =
                        hosts ? b.change (changeAt + after, "bypass=off") : b.ownBypass (changeAt + after, false);
                    // Passing `after` as the extra length keeps both switches in the window, with
                    // the usual 50 ms following the second.
                    std::cout << std::setw (8) << ratio (b.ratioOf ([&] { b.apply (settings); }, { on, off }, after));
                }
                std::cout << std::endl;
            }
}

//==============================================================================
struct Event
{
    const char* name;
    int length;                                  // samples, from changeAt on
    // i starts at 0 at changeAt. Of the events below, the blow-up alone uses x; the others replace
    // the sine altogether.
    std::function<float (int i, float x)> apply; // the event's sample i over the sine's x
};

std::vector<Event> extremeEvents()
{
    // The sine peaks near 0.5, so the growth has to reach twice the float limit: ln(6.8e38) /
    // ln(1.01) rounds up to 8987 samples, and 200 more carry it beyond, 9187 in all. The power is
    // taken in double, where 1.01^9187, about 5e39, still fits.
    const auto limit = std::numeric_limits<float>::max();
    // 1 % per sample from the sine's level up to the float limit and past it to infinity.
    const auto blowUp = (int)std::ceil (std::log (2.0 * (double)limit) / std::log (1.01)) + 200;
    // The denormals of 1e-40 lie below the smallest normal float, about 1.2e-38, and alternate in
    // sign so that they do not amount to a constant offset.
    return {
        { "one sample of 3e38", 1, [] (int, float) { return 3.0e38f; } },
        { "one sample of -3e38", 1, [] (int, float) { return -3.0e38f; } },
        { "one sample of 1e20", 1, [] (int, float) { return 1.0e20f; } },
        { "one sample of 1e6", 1, [] (int, float) { return 1.0e6f; } },
        { "a blow-up to Inf and back", blowUp,
          [] (int i, float x) { return (float)((double)x * std::pow (1.01, (double)i)); } },
        { "256 NaN", 256, [] (int, float) { return std::numeric_limits<float>::quiet_NaN(); } },
        { "4800 denormals", 4800, [] (int i, float) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f; } },
    };
}

// Renders each case twice, once with the event and once with silence in its place, and compares
// the two. The sine around the event is the same in both, so a difference after it is what the
// event left behind in the plug-in's state.
void extremeInput (Bench& b)
{
    std::cout << "\nAbsurd input in a 100 Hz sine at -6 dBFS (64-sample blocks, drive 60 %, every character, 1x\n"
                 "and 2x): samples of the output that are not finite numbers, and the time after the event\n"
                 "until the output is again that of the sine with silence in the event's place (within 1e-3;\n"
                 "with auto gain on within 0.03, about half a dB), the worst over the characters and\n"
                 "qualities, at each Input gain:\n";
    for (const auto autoGain : { false, true })
    {
        std::cout << "  auto gain " << (autoGain ? "on" : "off") << ":\n";
        for (const auto& event : extremeEvents())
        {
            // A swell moves the level match as loud input does: it forgets it over seconds.
            const auto length = changeAt + event.length + (int)rate * (autoGain && event.length > 9000 ? 15 : 3);
            // The event is computed from this untouched copy, so both altered signals agree with
            // it sample for sample outside the event.
            const auto clean = sine (length);
            auto in = clean;
            auto silenced = clean;
            for (int i = 0; i < event.length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    in.setSample (ch, changeAt + i, event.apply (i, clean.getSample (ch, changeAt + i)));
                    silenced.setSample (ch, changeAt + i, 0.0f);
                }
            std::cout << "    " << std::setw (26) << event.name << ":";
            for (const auto gain : { -24.0, -12.0, 0.0, 12.0, 24.0 })
            {
                // Invalid samples are added up over all six combinations and both channels, while
                // the recovery time is the longest of them.
                auto bad = 0, recovery = 0;
                for (int factor = 0; factor < 2; ++factor)
                    for (int character = 0; character < 3; ++character)
                    {
                        auto settings = measuringSettings (characterNames[character], factorNames[factor], 60.0);
                        settings.add ("Input=" + juce::String (gain));
                        settings.add (autoGain ? "Auto Gain=On" : "Auto Gain=Off");
                        // Once is enough for both renders, as neither carries timed changes that
                        // would move a parameter.
                        b.apply (settings);
                        const auto out = b.render (in, 64);
                        const auto reference = b.render (silenced, 64);
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            // Counts over the whole render, so invalid output during the event
                            // counts as well as any after it.
                            bad += nonFiniteSamples (out.getReadPointer (ch), length);
                            // The reference hears silence during the event, so with auto gain on
                            // its level match may settle differently; that is what the wider
                            // tolerance allows for.
                            recovery = std::max (recovery, samplesToRecover (out.getReadPointer (ch),
                                                                             reference.getReadPointer (ch), length,
                                                                             changeAt + event.length,
                                                                             autoGain ? 0.03f : 1.0e-3f));
                        }
                    }
                const auto seconds = (double)recovery / rate;
                // A recovery as long as everything rendered after the event means the two had not
                // met by the end. The time is a lower bound then, so a word is printed in its
                // place.
                std::cout << "  " << std::setw (3) << gain << " dB " << std::setw (6) << bad << " / "
                          << (recovery >= length - changeAt - event.length
                                  ? juce::String ("never")
                                  : (seconds < 1.0 ? juce::String (seconds * 1000.0, 1) + " ms"
                                                   : juce::String (seconds, 2) + " s"));
            }
            std::cout << std::endl;
        }
    }
}

// The Tube's pre-shaping turned back below its extremum: at +24 dB the negative
// half-waves of a sine came out positive.
void tubeAtHighInput (Bench& b)
{
    std::cout << "\nTube, drive 100 %, Input +24 dB, a 100 Hz sine at -6 dBFS: the output's mean (0 when the\n"
                 "negative half-waves stay negative):";
    for (int factor = 0; factor < 2; ++factor)
    {
        auto settings = measuringSettings ("Tube", factorNames[factor], 100.0);
        // Raises the sine's peak from 0.5 to about 7.9, since 24 dB is a factor of 15.8.
        settings.add ("Input=24");
        b.apply (settings);
        const auto out = b.render (sine (48000), 64);
        auto sum = 0.0;
        // Leaves out the first half second and averages over 24000 samples, which are 50 whole
        // periods. A part of a period would add an offset of its own to the mean.
        for (int i = 24000; i < 48000; ++i)
            sum += out.getSample (0, i);
        std::cout << "  " << factorNames[factor] << " " << juce::String (sum / 24000.0, 3);
    }
    std::cout << std::endl;
}

//==============================================================================
void automationBlocks (Bench& b)
{
    // Asks whether the sound depends on the host's block size, by rendering the same automation at
    // four sizes and subtracting. Where the result does not depend on it, the difference is nil or
    // down at rounding level.
    std::cout << "\nAutomation at 1, 16, 64 and 512 samples per block, the changes at the same samples: the\n"
                 "largest difference from the render at 512 (dBFS; a 100 Hz sine at -6 dBFS, 2x, Tape):\n";
    struct Lane
    {
        const char* name;
        std::vector<double> values; // one every 4096 samples
    };
    // Each lane ends on the value it began with and has nine steps, so both directions of movement
    // are covered. Drive and Mix are in percent, Input and Output in dB.
    const Lane lanes[] = {
        { "Drive", { 0, 25, 50, 75, 100, 75, 50, 25, 0 } },
        { "Input", { 0, 6, 12, 6, 0, -6, -12, -6, 0 } },
        { "Output", { 0, -6, -12, -6, 0, 6, 12, 6, 0 } },
        { "Mix", { 100, 75, 50, 25, 0, 25, 50, 75, 100 } },
    };
    for (const auto& lane : lanes)
        for (const auto autoGain : { false, true })
        {
            std::vector<juce::AudioBuffer<float>> outs;
            // One stretch of 4096 samples before the first change and one after each of the nine,
            // 40960 in all.
            const auto in = sine (4096 * ((int)lane.values.size() + 1));
            // 512 has to stay first: outs[0] is the reference for the others, and the columns
            // print in the order 1, 16, 64.
            for (const auto block : { 512, 1, 16, 64 })
            {
                auto settings = measuringSettings ("Tape", "2x", 50.0);
                settings.add (autoGain ? "Auto Gain=On" : "Auto Gain=Off");
                // Needed for each block size, as the previous render left the lane at its last
                // value.
                b.apply (settings);
                std::vector<TimedChange> changes;
                for (size_t k = 0; k < lane.values.size(); ++k)
                    changes.push_back (b.change (4096 * (juce::int64) (k + 1),
                                                 juce::String (lane.name) + "=" + juce::String (lane.values[k])));
                outs.push_back (b.render (in, block, changes));
            }
            std::cout << "  " << std::setw (6) << lane.name << " auto gain " << (autoGain ? "on: " : "off:");
            for (size_t k = 1; k < outs.size(); ++k)
            {
                auto largest = 0.0f;
                for (int i = 0; i < in.getNumSamples(); ++i)
                    largest = std::max (largest, std::abs (outs[k].getSample (0, i) - outs[0].getSample (0, i)));
                // Identical renders print as -600, the floor in decibels().
                std::cout << "  " << std::setw (7) << juce::String (decibels (largest), 1);
            }
            std::cout << std::endl;
        }
}
} // namespace

// Loads the bundle once and runs the chosen measurements on it in turn. They apply their own
// settings, so leaving some out does not alter the others' starting point. As with --sound, the
// figures do not affect the exit code.
int runSwitchBench (const juce::StringArray& args)
{
    auto bundle = velmik::host::bundleBesideExecutable();
    if (const auto at = args.indexOf ("--plugin"); at >= 0)
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);
    // Without --only each part runs. With it, the argument is searched for the part's name, so
    // several can go into one argument, as in "character,bypass". The search is case-sensitive.
    const auto only = [&] (const char* part)
    {
        const auto at = args.indexOf ("--only");
        return at < 0 || args[at + 1].contains (part);
    };

    velmik::host::prepareWindowSystem();
    // Lives outside the try block so that the Bench, and the plug-in instance in it, is gone
    // before JUCE shuts down, also after a Failure.
    const juce::ScopedJuceInitialiser_GUI gui;
    try
    {
        // Loading happens in this constructor, so it has to stand inside the try block for a bad
        // path to be reported.
        Bench bench (bundle);
        std::cout << "Switches of " << bundle.getFullPathName() << std::endl;
        if (only ("character"))
            characterPairs (bench);
        if (only ("quality"))
            qualitySwitches (bench);
        if (only ("program"))
            programLoads (bench);
        if (only ("bypass"))
            bypassReversals (bench);
        if (only ("extreme"))
        {
            extremeInput (bench);
            tubeAtHighInput (bench);
        }
        if (only ("automation"))
            automationBlocks (bench);
    }
    catch (const Failure& failure)
    {
        std::cerr << "velmik-bench --switches: " << failure.message << std::endl;
        return 1;
    }
    return 0;
}
