// Projects saved by earlier versions, opened through the built bundles as a host opens them.
#include "SavedStateFixtures.h"
#include "TestFiles.h"
#include "processor/PluginProcessor.h"
#include "tools/TestSignal.h"
#include <gtest/gtest.h>

namespace
{
bool isOn (const juce::AudioProcessorParameter* parameter)
{
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}
} // namespace

// The parameters as the host sees them, the program and, whichever bypass was on, a plug-in
// that is bypassed: the output is the input.
TEST (SavedProjects, ProjectsSavedBy101OpenAsTheyDid)
{
    const auto input = velmik::makeDemoSignal (48000.0, 0.2);

    const VelmikTapeAudioProcessor reference; // for the parameters' ranges
    for (const auto& project : savedby101::projects)
    {
        SCOPED_TRACE (project.file);
        auto plugin = testfiles::loadTestBundle (
            48000.0, 256, savedby101::isLv2 (project) ? testfiles::testLv2Bundle() : testfiles::testBundle());
        auto& instance = *plugin.instance;
        juce::String error;
        ASSERT_TRUE (velmik::host::loadState (instance, savedby101::file (project), error)) << error;
        velmik::host::settle (instance, 48000.0, 256);

        for (const auto& value : savedby101::values)
        {
            auto* parameter = velmik::host::findParameter (instance, value.id);
            ASSERT_NE (parameter, nullptr) << value.id;
            const auto expected = reference.apvts.getParameter (value.id)->convertTo0to1 (value.live);
            EXPECT_NEAR (parameter->getValue(), expected, 1.0e-4) << value.id;
        }
        if (! savedby101::isLv2 (project))
        {
            EXPECT_EQ (instance.getCurrentProgram(), savedby101::currentProgram);
        }

        // An LV2 host shows its own switch, the "enabled" port, which the plug-in cannot set:
        // there the sound tells.
        if (! savedby101::isLv2 (project))
        {
            EXPECT_TRUE (isOn (velmik::host::findParameter (instance, "bypass"))
                         || isOn (instance.getBypassParameter()));
        }
        juce::AudioBuffer<float> output;
        velmik::host::renderAligned (instance, input, 48000.0, 256, output);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        auto largest = 0.0f;
        // Past a cross-fade the host may have started before the plug-in took its bypass.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2048; i < input.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (output.getSample (ch, i) - input.getSample (ch, i)));
        EXPECT_LT (largest, 1.0e-6f) << "bypassed: the output is the input";
    }
}
