#include "SignalTools.h"
#include "TestFiles.h"
#include "tools/PluginHost.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>

namespace
{
struct Setting
{
    const char* name;
    float low, high; // plain range for random values
};
const Setting settings[] = {
    { "Drive", 0.0f, 100.0f }, { "Input", -24.0f, 24.0f },     { "Output", -24.0f, 24.0f }, { "Auto Gain", 0.0f, 1.0f },
    { "Bypass", 0.0f, 1.0f },  { "Oversampling", 0.0f, 1.0f }, { "Mix", 0.0f, 100.0f },     { "Character", 0.0f, 2.0f },
};

// The largest value a setting has had within the last few samples.
struct RecentMaximum
{
    float current = 1.0f, held = 1.0f;
    int remaining = 0;

    float update (float value, int elapsedSamples, int holdSamples) noexcept
    {
        remaining -= elapsedSamples;
        if (value != current)
        {
            held = remaining > 0 ? juce::jmax (held, current) : current;
            remaining = holdSamples;
            current = value;
        }
        else if (remaining <= 0)
            held = current;
        return juce::jmax (held, current);
    }
};

float plainOf (juce::AudioProcessorParameter& parameter)
{
    return parameter.getText (parameter.getValue(), 32).getFloatValue();
}
} // namespace

// Thousands of blocks of random automation through the VST3 interface: every parameter
// at random points inside blocks, random block sizes, six sample rates, programs.
// The output stays finite and within what the gains allow, and it never clicks on a
// low sine except where bypass, a program, the oversampling or the character change
// the sound on purpose.
TEST (Vst3Stress, RandomAutomationEverywhere)
{
    auto plugin = testfiles::loadTestBundle (48000.0, 512);
    auto& instance = *plugin.instance;
    ASSERT_TRUE (velmik::host::setChannelLayout (instance, 2));

    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const auto& s : settings)
        parameters.push_back (velmik::host::findParameter (instance, s.name));

    juce::Random random (8);
    constexpr int maxBlock = 512;
    constexpr float amplitude = 0.03f; // -30 dBFS: the curve stays smooth, so a step is a click
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    long long blocks = 0, clickFreeSamples = 0;
    juce::StringArray recent;
    float worstKink = 0.0f;

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        instance.prepareToPlay (rate, maxBlock);
        const auto phaseStep = juce::MathConstants<double>::twoPi * 40.0 / rate;
        double phase = 0.0;
        probe::KinkDetector kinks (rate);
        auto quietFor = (int)rate / 10; // no click check right after a (re)start
        RecentMaximum inGain, outGain;
        const auto rampSamples = (int)(rate * 0.025); // the 20 ms gain ramps, and then some

        for (int b = 0; b < 2500; ++b, ++blocks)
        {
            const auto n = 1 + random.nextInt (maxBlock);
            const auto changeAt = random.nextInt (n + 1);
            auto legitimate = false;

            for (int part = 0; part < 2; ++part)
            {
                if (part == 1)
                {
                    // A change inside the block: the host splits the block at that point.
                    if (random.nextInt (4) == 0)
                    {
                        const auto which = random.nextInt ((int)std::size (settings));
                        auto* parameter = parameters[(size_t)which];
                        const auto& s = settings[which];
                        const auto value = s.low + random.nextFloat() * (s.high - s.low);
                        juce::String unused;
                        velmik::host::setParameterFromText (
                            *parameter,
                            parameter->isDiscrete() ? parameter->getText (
                                (float)juce::roundToInt (value - s.low) / juce::jmax (1.0f, s.high - s.low), 32)
                                                    : juce::String (value),
                            unused);
                        const juce::String name (s.name);
                        legitimate = name == "Bypass" || name == "Oversampling" || name == "Character";
                        recent.add ("block " + juce::String (b) + ": " + name + " = "
                                    + parameter->getCurrentValueAsText());
                    }
                    if (random.nextInt (60) == 0)
                    {
                        instance.setCurrentProgram (random.nextInt (instance.getNumPrograms()));
                        legitimate = true;
                        recent.add ("block " + juce::String (b) + ": program "
                                    + juce::String (instance.getCurrentProgram()));
                    }
                    if (legitimate)
                        quietFor = (int)(rate * 0.05);
                }

                const auto length = part == 0 ? changeAt : n - changeAt;
                if (length == 0)
                    continue;
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, length);
                for (int i = 0; i < length; ++i, phase += phaseStep)
                    for (int ch = 0; ch < 2; ++ch)
                        view.setSample (ch, i, amplitude * (float)std::sin (phase));
                instance.processBlock (view, midi);

                // While the gains ramp, the bound takes the larger of the old and new settings.
                const auto highestIn =
                    inGain.update (juce::Decibels::decibelsToGain (plainOf (*parameters[1])), length, rampSamples);
                const auto highestOut =
                    outGain.update (juce::Decibels::decibelsToGain (plainOf (*parameters[2])), length, rampSamples);
                const auto bound = highestOut * juce::Decibels::decibelsToGain (18.0f)
                                   * juce::jmax (highestIn * amplitude, 1.2f * 1.6f * 1.3f);

                for (int i = 0; i < length; ++i)
                {
                    const auto y = view.getSample (0, i);
                    ASSERT_TRUE (std::isfinite (y)) << "rate " << rate << " block " << b;
                    ASSERT_LE (std::abs (y), bound) << "rate " << rate << " block " << b
                                                    << recent.joinIntoString ("\n", juce::jmax (0, recent.size() - 6));

                    // The saturated sine is steep at its zero crossings but its slope changes
                    // smoothly, as do the 20 ms ramps.
                    const auto [kink, peak] = kinks.push (y);
                    const auto allowed = 0.01f * peak + 1.0e-5f;
                    if (quietFor > 0)
                        --quietFor;
                    else
                    {
                        ++clickFreeSamples;
                        worstKink = juce::jmax (worstKink, kink / allowed);
                        ASSERT_LE (kink, allowed)
                            << "click at rate " << rate << " block " << b << " sample " << i << "; recent changes:\n"
                            << recent.joinIntoString ("\n", juce::jmax (0, recent.size() - 6));
                    }
                }
            }
        }
        instance.releaseResources();
    }

    EXPECT_GE (blocks, 15000);
    EXPECT_GT (clickFreeSamples, 1000000);
    std::cout << blocks << " blocks, " << clickFreeSamples << " samples checked for clicks, largest kink " << worstKink
              << " of the allowance\n";
}
