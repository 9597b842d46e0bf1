// The built bundles' entry points, format wrappers included, fed what a host hands them:
// every input a fuzzer of the VST3 wrapper ever stopped on (preset files among them, read as
// hosts read them), and values that are no number; on Linux and, under Wine, on Windows.
// The LV2's are in Lv2WrapperTests.cpp.
#include "BundleEntry.h"
#include "fuzz/WrapperInputs.h"

TEST (FuzzCorpus, Vst3WrapperStates)
{
    const auto getFactory = bundles::entryPoint<::GetFactoryProc> (testfiles::testBundle(), "GetPluginFactory");
    velmik::fuzz::Vst3Plugin plugin (getFactory());
    bundles::replay ("vst3",
                     [&] (const juce::File& file, const void* data, size_t size)
                     {
                         return file.hasFileExtension (".vstpreset")
                                    ? velmik::fuzz::tryVst3PresetFile (plugin, data, size)
                                    : velmik::fuzz::tryVst3State (plugin, data, size);
                     });
}

// A parameter value that is no number (from a damaged session's automation, say) reaches the
// wrappers through the host's parameter changes; it changes nothing, in either format.
TEST (WrapperParameters, ValuesThatAreNoNumberChangeNothing)
{
    juce::AudioBuffer<float> input (2, 4800);
    juce::Random random (18);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

    for (const auto& bundle : testfiles::testBundles())
    {
        const auto render = [&] (bool noNumbers)
        {
            auto plugin = testfiles::loadTestBundle (48000.0, 128, bundle);
            if (noNumbers)
                for (auto* parameter : plugin.instance->getParameters())
                    parameter->setValue (std::numeric_limits<float>::quiet_NaN());
            juce::AudioBuffer<float> output;
            velmik::host::renderAligned (*plugin.instance, input, 48000.0, 128, output);
            return output;
        };
        const auto untouched = render (false);
        const auto withNoNumbers = render (true);
        ASSERT_EQ (withNoNumbers.getNumSamples(), untouched.getNumSamples()) << bundle.getFileName();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < untouched.getNumSamples(); ++i)
                ASSERT_EQ (withNoNumbers.getSample (ch, i), untouched.getSample (ch, i))
                    << bundle.getFileName() << " channel " << ch << " sample " << i;
    }
}
