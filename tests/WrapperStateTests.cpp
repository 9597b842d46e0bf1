// The built bundles' entry points, format wrappers included, fed what a host hands them:
// every input a fuzzer of the wrappers ever stopped on (preset files and states in Turtle
// among them, read as hosts read them), and the host's numbers the wrappers must check
// before they use them.
#include "TestFiles.h"
#include "fuzz/WrapperInputs.h"
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

namespace
{
// The bundle's binary, loaded once and never unloaded, as hosts keep a plug-in module.
template <typename Function>
Function entryPoint (const juce::File& bundle, const char* name)
{
    const auto binaries = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    if (binaries.size() != 1)
        throw std::runtime_error ("no single binary in " + bundle.getFullPathName().toStdString());
    static auto& libraries = *new std::vector<juce::DynamicLibrary*>();
    libraries.push_back (new juce::DynamicLibrary (binaries.getFirst().getFullPathName()));
    auto* function = libraries.back()->getFunction (name);
    if (function == nullptr)
        throw std::runtime_error (std::string ("no ") + name + " in " + bundle.getFullPathName().toStdString());
    return reinterpret_cast<Function> (function);
}

const LV2_Descriptor& lv2Descriptor()
{
    static const auto* descriptor =
        entryPoint<LV2_Descriptor_Function> (testfiles::testLv2Bundle(), "lv2_descriptor") (0);
    return *descriptor;
}

template <typename Check>
void replay (const char* folder, Check check)
{
    auto files = juce::File (VELMIK_FUZZ_CORPUS).getChildFile (folder).findChildFiles (juce::File::findFiles, false);
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << folder;
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        const auto fault = check (file, bytes.getData(), bytes.getSize());
        EXPECT_FALSE (fault.has_value()) << file.getFileName() << ": " << fault.value_or ("");
    }
}
} // namespace

TEST (FuzzCorpus, Vst3WrapperStates)
{
    const auto getFactory = entryPoint<::GetFactoryProc> (testfiles::testBundle(), "GetPluginFactory");
    velmik::fuzz::Vst3Plugin plugin (getFactory());
    replay ("vst3",
            [&] (const juce::File& file, const void* data, size_t size)
            {
                return file.hasFileExtension (".vstpreset") ? velmik::fuzz::tryVst3PresetFile (plugin, data, size)
                                                            : velmik::fuzz::tryVst3State (plugin, data, size);
            });
}

TEST (FuzzCorpus, Lv2WrapperStates)
{
    velmik::fuzz::Lv2Plugin plugin (lv2Descriptor(), testfiles::testLv2Bundle());
    replay ("lv2",
            [&] (const juce::File& file, const void* data, size_t size)
            {
                return file.hasFileExtension (".ttl") ? velmik::fuzz::tryLv2Turtle (plugin, data, size)
                                                      : velmik::fuzz::tryLv2State (plugin, data, size);
            });
}

// JUCE's LV2 wrapper goes on with the host's maximum block length as an int: a value of
// any numeric type that no int holds makes no instance, where it once became a negative
// block size or an undefined conversion.
TEST (Lv2Wrapper, MaximumBlockLengthMustFitAnInt)
{
    const auto& descriptor = lv2Descriptor();
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map { &urids, [] (LV2_URID_Map_Handle handle, const char* uri)
                       {
                           auto& known = *static_cast<std::map<std::string, LV2_URID>*> (handle);
                           return known.emplace (uri, (LV2_URID)known.size() + 1).first->second;
                       } };
    const auto urid = [&] (const char* uri) { return map.map (map.handle, uri); };

    const auto bytesOf = [] (auto number) { return std::string ((const char*)&number, sizeof (number)); };
    struct Case
    {
        const char* what;
        const char* type;
        std::string value;
        bool instance;
    };
    const Case cases[] = {
        { "512 as an int", LV2_ATOM__Int, bytesOf ((int32_t)512), true },
        { "0 as an int", LV2_ATOM__Int, bytesOf ((int32_t)0), true },
        { "4096 as a float", LV2_ATOM__Float, bytesOf (4096.0f), true },
        { "-1 as an int", LV2_ATOM__Int, bytesOf ((int32_t)-1), false },
        { "2^32 + 512 as a long, once a block of 512", LV2_ATOM__Long, bytesOf ((int64_t)4294967808), false },
        { "1e300 as a double", LV2_ATOM__Double, bytesOf (1.0e300), false },
        { "no number", LV2_ATOM__Double, bytesOf (std::numeric_limits<double>::quiet_NaN()), false },
    };
    for (const auto& c : cases)
    {
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), (uint32_t)c.value.size(), urid (c.type),
              c.value.data() },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };

        auto* handle = descriptor.instantiate (&descriptor, 48000.0,
                                               testfiles::testLv2Bundle().getFullPathName().toRawUTF8(), features);
        EXPECT_EQ (handle != nullptr, c.instance) << c.what;
        if (handle != nullptr)
            descriptor.cleanup (handle);
    }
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

    for (const auto& bundle : { testfiles::testBundle(), testfiles::testLv2Bundle() })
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
