/*
 * Loads the built plug-in bundles as a host does and checks what the host gets to see: names,
 * layouts, latency, programs, saved state, and allocations while processing. Each test loads its
 * own instance, so no setting carries over to another test. What a host sets and what the plug-in
 * reports back can take effect late, so the tests call settle, or process blocks and run the
 * message loop, before they read. Latency shows this best: the instance's cached figure follows
 * the plug-in only once messages have been dispatched.
 */
#include "AllocationCounter.h"
#include "TestFiles.h"
#include "engine/DroopCompensation.h"
#include "tools/PluginHost.h"
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
// The oversampler's delay and the anti-aliasing's at low frequencies, rounded.
int expectedLatency (int oversampling, double sampleRate = 48000.0)
{
    // The second argument is an exponent: 0 is 1x and 1 is 2x. The oversampler is built without
    // integer latency, so both delays are fractions and are rounded once, after adding. Say 2.4
    // and 0.3: together they give 3, rounded one by one they would give 2.
    juce::dsp::Oversampling<float> reference (2, (size_t)oversampling,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return (int)std::lround (reference.getLatencyInSamples()
                             + velmik::DroopCompensation::delaySamples (oversampling, sampleRate));
}

// The tests pass ids such as "oversample" as well as shown names such as "Oversampling". A failed
// ASSERT leaves only this helper, so the calling test runs on with the old value.
void setByText (juce::AudioPluginInstance& instance, const char* name, const char* text)
{
    juce::String error;
    auto* parameter = velmik::host::findParameter (instance, name);
    ASSERT_NE (parameter, nullptr) << name;
    ASSERT_TRUE (velmik::host::setParameterFromText (*parameter, text, error)) << error;
}

// Runs the host's message loop until its cached latency equals `expected` (at most 5 s).
bool waitForHostLatency (juce::AudioPluginInstance& instance, int expected)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // The latency is looked at before each wait, so one that is already right costs no time.
    // Otherwise the loop runs in slices of 5 ms, and the last line looks once more in case the
    // change came in the final slice.
    while (instance.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return instance.getLatencySamples() == expected;
}

void processSilence (juce::AudioPluginInstance& instance, int blocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // processBlock writes its output into the same buffer, so the buffer must be cleared again
        // before each block to be silence.
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}
} // namespace

TEST (Vst3Host, IdentityParametersAndLayouts)
{
    auto plugin = testfiles::loadTestBundle();
    EXPECT_EQ (plugin.description.name, "VELMIK TAPE Free");
    EXPECT_EQ (plugin.description.manufacturerName, "Garvo");
    EXPECT_EQ (plugin.description.version, "1.0.1");
    EXPECT_TRUE (plugin.description.category.contains ("Fx")) << plugin.description.category;
    EXPECT_FALSE (plugin.description.isInstrument);

    // Position matters here, not just the name: the pairs are compared by index, and the texts are
    // the values of an instance nobody has changed yet.
    const std::pair<const char*, const char*> expected[] = {
        { "Drive", "25 %" }, { "Input", "0.0 dB" },    { "Output", "0.0 dB" }, { "Auto Gain", "On" },
        { "Bypass", "Off" }, { "Oversampling", "2x" }, { "Mix", "100 %" },     { "Character", "Tape" },
    };
    const auto& parameters = plugin.instance->getParameters();
    ASSERT_GE (parameters.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].first);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].second) << expected[i].first;
    }
    // Our Bypass is the host's bypass; beyond ours, only the wrapper's program list.
    EXPECT_EQ (plugin.instance->getBypassParameter(), parameters[4]);
    for (int i = 8; i < parameters.size(); ++i)
        EXPECT_EQ (parameters[i]->getName (100), "Program");

    EXPECT_EQ (velmik::host::acceptedLayouts (*plugin.instance), juce::StringArray ("mono->mono", "stereo->stereo"));
}

// One sample at 1x (the anti-aliasing's); at 2x the oversampler's, which the
// anti-aliasing's fraction of a sample leaves as it was.
TEST (Vst3Host, LatencyIsOneAt1xAndTheRoundedOversamplerLatencyAt2x)
{
    auto plugin = testfiles::loadTestBundle();
    auto& instance = *plugin.instance;

    // The latency is read in two ways: queryLatency right after preparing, and the instance's
    // cached figure, which may need the message loop to catch up.
    instance.prepareToPlay (48000.0, 256);
    EXPECT_EQ (velmik::host::queryLatency (instance), expectedLatency (1));
    EXPECT_TRUE (waitForHostLatency (instance, expectedLatency (1)));
    instance.releaseResources();

    // Changed between release and prepare, so the second prepare is the one that has to take it
    // up.
    setByText (instance, "oversample", "1x");
    instance.prepareToPlay (48000.0, 256);
    // The literal 1 pins the figure itself; the next line checks that the calculation used by the
    // other tests agrees with it.
    EXPECT_EQ (velmik::host::queryLatency (instance), 1);
    EXPECT_EQ (expectedLatency (0), 1);
    EXPECT_TRUE (waitForHostLatency (instance, 1));
    instance.releaseResources();
}

TEST (Vst3Host, OversamplingChangeWhilePlayingReachesTheHostAfterTheBlock)
{
    auto plugin = testfiles::loadTestBundle();
    auto& instance = *plugin.instance;
    instance.prepareToPlay (48000.0, 256);
    processSilence (instance, 4, 256);
    // An ASSERT, because the check below that the old latency is still shown means nothing unless
    // the host had it first.
    ASSERT_TRUE (waitForHostLatency (instance, expectedLatency (1)));

    setByText (instance, "Oversampling", "1x");
    processSilence (instance, 1, 256);

    // The engine switched inside that block; the host learns of it later, from the
    // plug-in's message thread, once its own message loop runs.
    EXPECT_EQ (instance.getLatencySamples(), expectedLatency (1));
    EXPECT_TRUE (waitForHostLatency (instance, expectedLatency (0)));
    instance.releaseResources();
}

TEST (Vst3Host, ProcessesMonoAndStereo)
{
    for (const auto channels : { 1, 2 })
    {
        auto plugin = testfiles::loadTestBundle();
        auto& instance = *plugin.instance;
        ASSERT_TRUE (velmik::host::setChannelLayout (instance, channels));

        // The sine has an amplitude of 0.5, which is an RMS of about 0.35, and at 0.05 radians a
        // sample it is roughly 382 Hz at 48 kHz.
        juce::AudioBuffer<float> input (channels, 4800);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, 0.5f * std::sin (0.05f * (float)i));

        juce::AudioBuffer<float> output;
        velmik::host::renderAligned (instance, input, 48000.0, 128, output);
        ASSERT_EQ (output.getNumChannels(), channels);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
        {
            // The level is taken from samples 1000 to 3999, away from the start and the end. 0.1
            // only rules out silence or a near loss of the signal; the peak limit below covers the
            // whole output.
            EXPECT_GT (output.getRMSLevel (ch, 1000, 3000), 0.1f) << channels << " channel(s)";
            EXPECT_LT (output.getMagnitude (ch, 0, output.getNumSamples()), 1.5f);
        }
    }
}

// What a host calls on its audio thread goes through JUCE's wrapper before it reaches the
// processor: through both formats, with automation between the blocks, nothing allocates
// or frees once the plug-in runs.
TEST (Wrappers, NothingAllocatesPerBlock)
{
    for (const auto& bundle : { testfiles::testBundle(), testfiles::testLv2Bundle() })
        for (const auto blockSize : { 32, 512 })
        {
            auto plugin = testfiles::loadTestBundle (48000.0, blockSize, bundle);
            ASSERT_NE (plugin.instance, nullptr);
            auto& instance = *plugin.instance;
            ASSERT_TRUE (velmik::host::setChannelLayout (instance, 2));
            velmik::host::prime (instance, 48000.0, blockSize);
            auto* drive = velmik::host::findParameter (instance, "drive");
            ASSERT_NE (drive, nullptr);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (3);
            processSilence (instance, 20, blockSize); // the first blocks may set up what is new
            std::size_t allocations = 0;
            for (int block = 0; block < 200; ++block)
            {
                // The automation and the filling of the buffer come before the Scope is made, so
                // that the test's own work is not counted.
                drive->setValueNotifyingHost (random.nextFloat());
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                alloc::Scope scope;
                instance.processBlock (buffer, midi);
                // Read while the Scope is still alive. The sum covers all 200 blocks, so a single
                // allocation in any one of them fails the test.
                allocations += scope.count();
            }
            EXPECT_EQ (allocations, 0u) << bundle.getFileName() << ", blocks of " << blockSize;
        }
}

namespace
{
// One line of name and value for each parameter, so that two snapshots can be compared as a whole
// and a failure can be read.
juce::StringArray parameterTexts (juce::AudioPluginInstance& instance)
{
    juce::StringArray texts;
    for (auto* parameter : instance.getParameters())
        texts.add (parameter->getName (64) + " = " + parameter->getCurrentValueAsText());
    return texts;
}
} // namespace

TEST (Vst3Host, TheHostSeesTheFactoryProgramsAndChoosesOne)
{
    auto plugin = testfiles::loadTestBundle();
    auto& instance = *plugin.instance;
    ASSERT_EQ (instance.getNumPrograms(), 14);
    EXPECT_EQ (instance.getProgramName (0), "Init");
    EXPECT_EQ (instance.getProgramName (7), "Bass Thickener");
    EXPECT_EQ (instance.getProgramName (13), "Tube Glow");

    // These four are set before the program is chosen, because choosing one must leave them alone.
    setByText (instance, "Input", "-3");
    setByText (instance, "Output", "2");
    setByText (instance, "Oversampling", "1x");
    setByText (instance, "bypass", "On");
    instance.setCurrentProgram (7);
    velmik::host::settle (instance, 48000.0, 256);

    const auto texts = parameterTexts (instance);
    // Drive and Character show that program 7 arrived; the last four are the values the test set
    // itself and must have survived.
    for (const auto* expected : { "Drive = 40 %", "Character = Transformer", "Mix = 100 %", "Auto Gain = On",
                                  "Input = -3.0 dB", "Output = 2.0 dB", "Oversampling = 1x", "Bypass = On" })
        EXPECT_TRUE (texts.contains (expected)) << expected << "\n" << texts.joinIntoString ("\n");
    EXPECT_EQ (instance.getCurrentProgram(), 7) << texts.joinIntoString ("\n");
}

TEST (Vst3Host, StateSavedThroughTheHostComesBackWhole)
{
    auto plugin = testfiles::loadTestBundle();
    auto& instance = *plugin.instance;
    instance.setCurrentProgram (5);
    // Lets the program land before the edits, so that its values cannot overwrite them afterwards.
    velmik::host::settle (instance, 48000.0, 256);
    setByText (instance, "drive", "61");
    setByText (instance, "in_gain", "-2.5");
    setByText (instance, "oversample", "1x");
    velmik::host::settle (instance, 48000.0, 256);

    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    const auto texts = parameterTexts (instance);

    instance.setCurrentProgram (11);
    velmik::host::settle (instance, 48000.0, 256);
    // All eight parameters get a new value, after another program was chosen, so none can match
    // the saved texts just by being left alone.
    for (const auto* setting : { "drive=3", "in_gain=7", "out_gain=-9", "auto_gain=off", "bypass=on", "mix=20",
                                 "character=Tube", "oversample=2x" })
    {
        juce::String error;
        ASSERT_TRUE (velmik::host::applySettings (instance, { setting }, error)) << error;
    }
    velmik::host::settle (instance, 48000.0, 256);
    // Makes sure the changes really arrived; otherwise the comparison after the restore would
    // prove nothing.
    ASSERT_NE (parameterTexts (instance), texts);

    instance.setStateInformation (saved.getData(), (int)saved.getSize());
    velmik::host::settle (instance, 48000.0, 256);
    // The displayed texts must match for every parameter the host lists, the wrapper's own program
    // list included.
    EXPECT_EQ (parameterTexts (instance), texts);
    EXPECT_EQ (instance.getCurrentProgram(), 5);

    // Program, selection and both A/B slots are in the state: saving again gives the same.
    juce::MemoryBlock again;
    instance.getStateInformation (again);
    EXPECT_EQ (again, saved);
}
