// Sound fidelity measured on the built bundle through JUCE's VST3 host, as a DAW runs it:
// the frequency response of the dry/wet mix at every setting, the mix moving without
// clicks, and the host's own bypass button.
#include "SignalTools.h"
#include "TestFiles.h"
#include "bench/SoundAnalysis.h"
#include <gtest/gtest.h>
#include <map>

namespace
{
constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

void apply (juce::AudioPluginInstance& instance, const juce::StringArray& settings)
{
    juce::String error;
    ASSERT_TRUE (velmik::host::applySettings (instance, settings, error)) << error;
}

juce::AudioBuffer<float> whiteNoise (int channels, int length, int seed)
{
    juce::AudioBuffer<float> noise (channels, length);
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            noise.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return noise;
}

// Runs one block through the plug-in, as the host's bypass button has it.
void processBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& block, bool hostBypass)
{
    juce::MidiBuffer midi;
    if (hostBypass)
        instance.processBlockBypassed (block, midi);
    else
        instance.processBlock (block, midi);
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (auto i = juce::jmax ((size_t)1, from); i < juce::jmin (to, x.size()); ++i)
        step = juce::jmax (step, std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

// White noise through the plug-in at drive 0 with auto gain off: the transfer function
// of the output against the input is flat within 0.1 dB from 20 Hz to 20 kHz (or 0.45
// of the sample rate) for every mix, with and without oversampling, mono and stereo.
TEST (Vst3Fidelity, MixResponseIsFlatAtEverySetting)
{
    std::map<std::pair<double, int>, double> worstByRateAndMix;
    for (const auto rate : rates)
    {
        const auto segment = juce::nextPowerOfTwo ((int)(rate / 10.0)); // bins of 5 to 6 Hz
        const auto settle = (int)(rate * 0.1);
        const auto length = settle + segment * 4;
        const auto top = juce::jmin (20000.0, 0.45 * rate);

        auto plugin = testfiles::loadTestBundle (rate, 512);
        auto& instance = *plugin.instance;
        for (const auto channels : { 1, 2 })
        {
            ASSERT_TRUE (velmik::host::setChannelLayout (instance, channels));
            const auto input = whiteNoise (channels, length, channels);
            for (const auto* oversampling : { "1x", "2x" })
                for (int mix = 0; mix <= 100; mix += 10)
                {
                    apply (instance, { "Drive=0", "Auto Gain=Off", juce::String ("Oversampling=") + oversampling,
                                       "Mix=" + juce::String (mix) });
                    juce::AudioBuffer<float> output;
                    velmik::host::renderAligned (instance, input, rate, 512, output);

                    for (int ch = 0; ch < channels; ++ch)
                    {
                        const auto h =
                            velmik::sound::transfer (input.getReadPointer (ch, settle),
                                                     output.getReadPointer (ch, settle), length - settle, segment);
                        std::vector<double> db (h.size());
                        for (size_t k = 0; k < h.size(); ++k)
                            db[k] = probe::toDb (std::abs (h[k]));
                        auto worst = 0.0, worstAt = 0.0;
                        for (size_t k = 0; k < db.size(); ++k)
                        {
                            const auto frequency = (double)k * rate / segment;
                            if (frequency >= 20.0 && frequency <= top && std::abs (db[k]) > std::abs (worst))
                                worst = db[k], worstAt = frequency;
                        }
                        auto& worstHere = worstByRateAndMix[{ rate, mix }];
                        worstHere = std::abs (worst) > std::abs (worstHere) ? worst : worstHere;
                        EXPECT_LE (std::abs (worst), 0.1)
                            << rate << " Hz, " << oversampling << ", mix " << mix << " %, channel " << ch << " of "
                            << channels << ": " << worst << " dB at " << worstAt << " Hz";
                    }
                }
        }
    }

    std::cout << "largest deviation from flat (dB) at drive 0, 1x and 2x, mono and stereo:\nrate \\ mix";
    for (int mix = 0; mix <= 100; mix += 10)
        std::cout << "  " << mix;
    for (const auto rate : rates)
    {
        std::cout << "\n" << rate;
        for (int mix = 0; mix <= 100; mix += 10)
            std::cout << "  " << juce::String (worstByRateAndMix[{ rate, mix }], 3);
    }
    std::cout << "\n";
}

// A low sine, where a click stands out: the mix moving over its 20 ms ramp, leaving and
// reaching "fully wet" (where the dry side stops and starts again) and sitting at the ends.
TEST (Vst3Fidelity, MixMovesWithoutClicks)
{
    const char* mixes[] = { "100", "60", "100", "0", "35", "100", "99.95", "0", "100" };
    for (const auto rate : rates)
    {
        auto plugin = testfiles::loadTestBundle (rate, 256);
        auto& instance = *plugin.instance;
        ASSERT_TRUE (velmik::host::setChannelLayout (instance, 2));
        for (const auto* oversampling : { "1x", "2x" })
        {
            apply (instance, { "Drive=60", "Character=Tube", juce::String ("Oversampling=") + oversampling });
            instance.prepareToPlay (rate, 256);
            const auto blocksPerStep = (int)(rate * 0.15) / 256;
            probe::KinkDetector kinks (rate);
            juce::AudioBuffer<float> block (2, 256);
            long long position = 0;
            float worst = 0.0f;

            for (int step = 0; step < (int)std::size (mixes); ++step)
            {
                apply (instance, { juce::String ("Mix=") + mixes[step] });
                for (int b = 0; b < blocksPerStep; ++b)
                {
                    for (int i = 0; i < 256; ++i, ++position)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i,
                                             0.03f
                                                 * (float)std::sin (juce::MathConstants<double>::twoPi * 40.0
                                                                    * (double)position / rate));
                    processBlock (instance, block, false);
                    for (int i = 0; i < 256; ++i)
                    {
                        const auto [kink, peak] = kinks.push (block.getSample (0, i));
                        if (position > rate * 0.1)
                            worst = juce::jmax (worst, kink / (0.01f * peak + 1.0e-5f));
                    }
                }
            }
            instance.releaseResources();
            EXPECT_LE (worst, 1.0f) << rate << " Hz, " << oversampling << ": largest kink of the allowance";
        }
    }
}

// The host's bypass button and the plug-in's own "Bypass" are one switch: JUCE's host
// bypasses through the parameter the plug-in names as its bypass (processBlockBypassed sets
// it), and the plug-in's Bypass switched by either cross-fades without a step beyond the
// signal's own; once bypassed the output is exactly the input delayed by the latency the
// plug-in reports.
TEST (Vst3Fidelity, HostBypassAndBypassParameterKeepTheLatencyAndNeverClick)
{
    struct Switch
    {
        int atBlock;
        bool byHost, on;
    };
    // Blocks of 64 samples; each state holds long enough for the 10 ms fade at 192 kHz.
    const Switch script[] = {
        { 60, true, true },   { 120, true, false },  { 180, false, true }, { 240, false, false },
        { 300, true, true },  { 360, true, false },  { 420, false, true }, { 480, false, false },
        { 540, false, true }, { 600, false, false }, { 660, true, true },
    };
    constexpr int blockSize = 64, blocks = 720;

    for (const auto rate : rates)
        for (const auto* oversampling : { "1x", "2x" })
        {
            auto plugin = testfiles::loadTestBundle (rate, blockSize);
            auto& instance = *plugin.instance;
            ASSERT_TRUE (velmik::host::setChannelLayout (instance, 2));
            apply (instance, { "Drive=25", juce::String ("Oversampling=") + oversampling, "Bypass=Off" });
            instance.prepareToPlay (rate, blockSize);
            const auto latency = velmik::host::queryLatency (instance);
            const auto fade = (size_t)std::lround (rate * 0.01);
            auto* bypass = velmik::host::findParameter (instance, "Bypass");
            ASSERT_EQ (bypass, instance.getBypassParameter());

            std::vector<float> in, out;
            juce::AudioBuffer<float> block (2, blockSize);
            bool host = false, on = false;
            std::vector<std::pair<size_t, juce::String>> switches;

            for (int b = 0; b < blocks; ++b)
            {
                for (const auto& s : script)
                    if (s.atBlock == b)
                    {
                        if (s.byHost)
                            host = s.on;
                        else
                            apply (instance, { juce::String ("Bypass=") + (s.on ? "On" : "Off") });
                        on = s.on;
                        switches.push_back (
                            { in.size(), juce::String (s.byHost ? "host" : "parameter") + (s.on ? " on" : " off") });
                    }

                for (int i = 0; i < blockSize; ++i)
                {
                    const auto x =
                        0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double)in.size() / rate);
                    in.push_back (x);
                    block.setSample (0, i, x);
                    block.setSample (1, i, x);
                }
                processBlock (instance, block, host);
                for (int i = 0; i < blockSize; ++i)
                    out.push_back (block.getSample (0, i));
                ASSERT_EQ (bypass->getValue() >= 0.5f, on) << "one switch, block " << b;

                // Fully bypassed since the fade ended: the input, delayed by the latency.
                const auto blockStart = out.size() - (size_t)blockSize;
                if (on && ! switches.empty() && blockStart >= switches.back().first + fade)
                {
                    for (size_t i = blockStart; i < out.size(); ++i)
                        ASSERT_EQ (out[i], i >= (size_t)latency ? in[i - (size_t)latency] : 0.0f)
                            << rate << " Hz, " << oversampling << ", sample " << i << " (" << switches.back().second
                            << ")";
                }
            }
            instance.releaseResources();

            // The signal's own largest step: the input's, and the output's away from every switch.
            auto own = largestStep (in, 0, in.size());
            for (size_t i = 1; i < out.size(); ++i)
                if (std::none_of (switches.begin(), switches.end(),
                                  [&] (const auto& s) { return i + fade >= s.first && i < s.first + 3 * fade; }))
                    own = juce::jmax (own, std::abs (out[i] - out[i - 1]));
            for (const auto& [at, what] : switches)
            {
                const auto step = largestStep (out, at, at + 2 * fade);
                EXPECT_LE (step, 1.3f * own) << rate << " Hz, " << oversampling << ", " << what;
                if (rate == 48000.0)
                    std::cout << oversampling << " " << what << ": largest step " << step << " against the signal's "
                              << own << "\n";
            }
        }
}
