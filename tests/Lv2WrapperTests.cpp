// The built LV2's entry points, its wrapper included, fed what a host hands them: every input
// a fuzzer of the LV2 wrapper ever stopped on (states in Turtle among them, read as hosts read
// them), and the host's numbers the wrapper must check before it uses them.
#include "BundleEntry.h"
#include "fuzz/WrapperInputs.h"
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

namespace
{
const LV2_Descriptor& lv2Descriptor()
{
    static const auto* descriptor =
        bundles::entryPoint<LV2_Descriptor_Function> (testfiles::testLv2Bundle(), "lv2_descriptor") (0);
    return *descriptor;
}

} // namespace

TEST (FuzzCorpus, Lv2WrapperStates)
{
    velmik::fuzz::Lv2Plugin plugin (lv2Descriptor(), testfiles::testLv2Bundle());
    bundles::replay ("lv2",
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
