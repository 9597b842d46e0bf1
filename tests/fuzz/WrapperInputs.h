#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <map>
#include <optional>
#include <string>

// What a host hands the plug-in through its VST3 and LV2 entry points, the format wrappers
// included, checked by the fuzz targets (which link the wrapper code) on every input they make
// up and by the host tests (which load the built bundles) on every input a fuzzer stopped on,
// and on the files hosts read those inputs from (the fuzz targets leave the hosts' own readers
// of those files, the VST3 SDK's and lilv, to their makers):
// nothing crashes (the sanitizers watch), nothing throws out of the plug-in, every parameter
// stays finite and in range, and a state the plug-in wrote it takes back unchanged.
// Each check returns what went wrong, or nothing.
namespace velmik::fuzz
{
// The plug-in's VST3 component and controller, made by the module's factory and connected
// as a host connects them.
class Vst3Plugin
{
public:
    explicit Vst3Plugin (Steinberg::IPluginFactory* factory);
    ~Vst3Plugin();

    Vst3Plugin (const Vst3Plugin&) = delete;
    Vst3Plugin& operator= (const Vst3Plugin&) = delete;

    Steinberg::IPluginFactory* const factory;
    Steinberg::FUID componentClass;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    std::string baseline;
};

// The bytes as the component's state, given to the component and to the controller (its
// setComponentState and its setState) through streams that hand them over whole, in pieces
// and without a size. Their first bytes also index the program list, the units, the
// parameters and the factory's classes, and are the value every parameter is set to.
std::optional<std::string> tryVst3State (Vst3Plugin& plugin, const void* data, size_t size);

// A preset file (.vstpreset) loaded into both halves as hosts load one, with the SDK's reader.
std::optional<std::string> tryVst3PresetFile (Vst3Plugin& plugin, const void* data, size_t size);

// An instance of the plug-in's LV2, made with its descriptor as a host makes one.
class Lv2Plugin
{
public:
    Lv2Plugin (const LV2_Descriptor& descriptor, const juce::File& bundle);
    ~Lv2Plugin();
    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    LV2_URID urid (const char* uri);

    const LV2_Descriptor& descriptor;
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    LilvWorld* world = nullptr;
    std::string baseline; // the state string every input starts from
};

// The bytes as the state string the plug-in's LV2 state restore is handed, and as the
// program number it may be handed instead.
std::optional<std::string> tryLv2State (Lv2Plugin& plugin, const void* data, size_t size);

// An LV2 state in Turtle, read and restored with lilv as JUCE's LV2 host and Ardour do.
std::optional<std::string> tryLv2Turtle (Lv2Plugin& plugin, const void* data, size_t size);
} // namespace velmik::fuzz
