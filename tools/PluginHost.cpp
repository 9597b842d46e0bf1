/*
 * Loads the plug-in from a VST3 or LV2 bundle and drives it as a host: it sets parameters,
 * programs and presets from text, saves and restores state, and renders audio with the latency
 * removed. loadBundle picks the format and returns the Plugin whose instance the other functions
 * take. Text is checked against what the plug-in itself displays, and refused input is reported
 * through the error string. Rendering runs from renderAligned through renderStream to prime, which
 * prepares the instance and measures its latency; renderStream releases it at the end. Steps that
 * need VST3 interfaces go through withVst3Client.
 */
#include "tools/PluginHost.h"
#include "ProductInfo.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterValues.h"
#include "processor/Parameters.h"
#include "processor/UserPresetStore.h"
#include "tools/PluginLocations.h"
#include "untrusted/Base64Block.h"

// Limits JUCE's header to the VST3 SDK's declarations; its implementations are compiled in the
// JUCE module and would otherwise be defined twice.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <map>
#include <serd/serd.h>

namespace velmik::host
{
namespace
{
juce::String bundleFileName (const char* extension = ".vst3")
{
    return juce::String (product::name) + extension;
}

// The typed text's leading number, if the text starts with one.
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    // "-12.5 dB" gives -12.5. "-inf dB" leaves only "-", which holds no digit and so counts as no
    // number rather than as 0.
    const auto number = trimmed.initialSectionContainingOnly ("+-0123456789.eE");
    if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;
    return number.getDoubleValue();
}

juce::String layoutName (const juce::AudioChannelSet& set)
{
    if (set == juce::AudioChannelSet::mono())
        return "mono";
    if (set == juce::AudioChannelSet::stereo())
        return "stereo";
    return set.getDescription();
}

// Runs `use` with the plug-in's VST3 interfaces; false when it is not a VST3.
bool withVst3Client (juce::AudioPluginInstance& instance,
                     const std::function<void (const juce::ExtensionsVisitor::VST3Client&)>& use)
{
    // The instance calls back the visit method for its own format, and the base class ignores the
    // others, so visited stays false for an LV2 instance. The visit happens inside getExtensions,
    // which is why a plain pointer to the callback is enough.
    struct Visitor : juce::ExtensionsVisitor
    {
        const std::function<void (const VST3Client&)>* use = nullptr;
        bool visited = false;
        void visitVST3Client (const VST3Client& client) override
        {
            visited = true;
            (*use) (client);
        }
    } visitor;
    visitor.use = &use;
    instance.getExtensions (visitor);
    return visitor.visited;
}

// What an LV2 state holds for the plug-in under its program and state string keys.
struct Lv2StateValues
{
    struct Value
    {
        // Only the pointer that retrieve returned is kept, not a copy, so a Value must not be used
        // after the state it came from is freed.
        const void* data = nullptr;
        size_t size = 0;
        uint32_t type = 0;
    };
    Value program, stateString;
    std::map<std::string, LV2_URID> urids;

    LV2_URID urid (const juce::String& uri)
    {
        // Ids start at 1 because LV2 reserves 0 for "no id". emplace leaves an existing entry
        // alone, so the same URI gets the same id again, which the type comparisons in
        // lv2PluginTakesState rely on.
        return urids.emplace (uri.toStdString(), (LV2_URID)urids.size() + 1).first->second;
    }
};

// The state interface of a stand-in for the plug-in, which takes the values as its restore does.
LV2_State_Status takeLv2StateValues (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                     uint32_t, const LV2_Feature* const*)
{
    auto& values = *static_cast<Lv2StateValues*> (handle);
    const auto take = [&] (Lv2StateValues::Value& value, const char* key)
    {
        uint32_t flags = 0;
        // Keys are the plug-in's URI, a colon and the name. They go through the same map lilv used
        // when it parsed the state; ids from another map would not match.
        const auto urid = values.urid (juce::String (product::lv2Uri) + ":" + key);
        value.data = retrieve (state, urid, &value.size, &value.type, &flags);
    };
    take (values.program, "Program");
    take (values.stateString, "StateString");
    // A missing key is no failure here: its data stays null, and lv2PluginTakesState decides
    // whether enough was found.
    return LV2_STATE_SUCCESS;
}

// Whether the text reads as Turtle. lilv's reader prints each syntax error itself: a file that
// is no Turtle at all is read here first, quietly, so that it gets the tool's one line.
bool isTurtle (const juce::String& text)
{
    const std::unique_ptr<SerdReader, decltype (&serd_reader_free)> reader (
        serd_reader_new (SERD_TURTLE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), serd_reader_free);
    // The sink swallows the message only; the syntax error still shows in the result of the read
    // below.
    serd_reader_set_error_sink (
        reader.get(), [] (void*, const SerdError*) { return SERD_SUCCESS; }, nullptr);
    return serd_reader_read_string (reader.get(), reinterpret_cast<const uint8_t*> (text.toRawUTF8())) == SERD_SUCCESS;
}

// Whether the plug-in takes an LV2 state in Turtle: it must be a state of this plug-in, as the
// lilv that JUCE's LV2 host restores it with reads it, and hold a program number or a state
// string the plug-in can read. The host hears nothing when the plug-in refuses a state (lilv
// drops what the plug-in's restore returns), so the tool reads the values as the plug-in does.
bool lv2PluginTakesState (const juce::MemoryBlock& turtle)
{
    // Declared first so that it outlives the state, which is parsed with ids from this map.
    Lv2StateValues values;
    LV2_URID_Map map { &values, [] (LV2_URID_Map_Handle handle, const char* uri)
                       { return static_cast<Lv2StateValues*> (handle)->urid (uri); } };

    const auto text = turtle.toString();
    if (! isTurtle (text))
        return false;

    // The world is declared before the state and therefore freed after it, as lilv needs.
    const std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    const std::unique_ptr<LilvState, decltype (&lilv_state_free)> state (
        lilv_state_new_from_string (world.get(), &map, text.toRawUTF8()), lilv_state_free);
    // A state written for another plug-in can be valid Turtle, so the URI it names is compared
    // before its values are looked at.
    const auto* plugin = state != nullptr ? lilv_state_get_plugin_uri (state.get()) : nullptr;
    if (plugin == nullptr || ! lilv_node_is_uri (plugin) || juce::String (lilv_node_as_uri (plugin)) != product::lv2Uri)
        return false;

    // Static, so that the lambda below can return its address without a capture; a capturing
    // lambda would not convert to the plain function pointer in the descriptor. The save entry is
    // null because only restore is used.
    static const LV2_State_Interface standInState { nullptr, takeLv2StateValues };
    LV2_Descriptor standIn {};
    standIn.extension_data = [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &standInState : nullptr; };
    // lilv finds the state interface through the descriptor and passes the handle to its restore,
    // so &values arrives in takeLv2StateValues and no real plug-in is created. The null port
    // callback means that port values in the state are not applied.
    LilvInstance instance { &standIn, &values, nullptr };
    lilv_state_restore (state.get(), &instance, nullptr, nullptr, 0, nullptr);

    const auto& program = values.program;
    // A program number of the right type and size is enough by itself; the state string is looked
    // at only without one. The number's range is not checked here.
    if (program.data != nullptr && program.type == values.urid (LV2_ATOM__Int) && program.size == sizeof (int32_t))
        return true;
    const auto& string = values.stateString;
    // The size is passed along with the pointer, and the decoder must accept the text; a string of
    // the right type that does not decode is refused.
    return string.data != nullptr && string.type == values.urid (LV2_ATOM__String)
           && velmik::memoryBlockFromBase64 (static_cast<const char*> (string.data), string.size).has_value();
}

// One input bus and one output bus, with no sidechain.
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

juce::File bundleBesideExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("VST3")
        .getChildFile (bundleFileName());
}

juce::File lv2BundleBesideExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("LV2")
        .getChildFile (bundleFileName (".lv2"));
}

// The first installed folder that holds the bundle wins. The fallback is returned whether or not
// it exists; loadBundle then reports a missing one.
juce::File defaultBundle()
{
    for (const auto& folder : installedVst3Folders())
        if (const auto bundle = folder.getChildFile (bundleFileName()); bundle.isDirectory())
            return bundle;
    return bundleBesideExecutable();
}

namespace
{
Plugin createPlugin (std::unique_ptr<juce::AudioPluginFormat> format, const juce::PluginDescription& description,
                     const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    Plugin plugin;
    plugin.description = description;
    plugin.instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
    // Moved only after the instance is created, since the call above still needs the format. The
    // caller then holds both in one Plugin.
    plugin.format = std::move (format);
    // A message from the format itself is more exact, so it is kept when there is one.
    if (plugin.instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";
    return plugin;
}

Plugin loadLv2 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    auto format = std::make_unique<juce::LV2PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> found;

    // An LV2 host loads the first bundle it finds with a URI: an installed copy in a
    // standard folder, loaded when the format starts, would shadow the bundle asked for.
    const auto standardFolders = format->getDefaultLocationsToSearch();
    // Asked by URI before any other folder is searched, so a hit here can only come from a
    // standard folder.
    format->findAllTypesForFile (found, product::lv2Uri);
    const auto installed = ! found.isEmpty();
    auto inStandardFolder = false;
    // A bundle that lies in a standard folder is not refused for being installed; the check is for
    // one elsewhere, which would lose to the installed copy.
    for (int i = 0; i < standardFolders.getNumPaths(); ++i)
        inStandardFolder = inStandardFolder || bundle.isAChildOf (standardFolders[i]);
    if (installed && ! inStandardFolder)
    {
        error = "an installed copy of " + juce::String (product::lv2Uri) + " (in " + standardFolders.toString()
                + ") shadows " + bundle.getFullPathName() + "; LV2 hosts load the first copy they find";
        return {};
    }

    // The search path names folders that contain bundles, not bundles: for /tmp/LV2/Name.lv2 it is
    // /tmp/LV2.
    if (! installed)
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false,
                                       false);
    // findAllTypesForFile appends, so the results of the first query must go before the second.
    found.clear();
    format->findAllTypesForFile (found, product::lv2Uri);
    // The parent folder is searched as a whole, so the URI may have been found in a neighbouring
    // bundle. The manifest check makes sure that the path asked for is at least a bundle itself.
    if (found.isEmpty() || ! bundle.getChildFile ("manifest.ttl").existsAsFile())
    {
        error = "not an LV2 bundle of " + juce::String (product::lv2Uri) + ": " + bundle.getFullPathName();
        return {};
    }
    return createPlugin (std::move (format), *found.getFirst(), bundle, sampleRate, blockSize, error);
}
} // namespace

// Everything without the .lv2 extension is tried as VST3. On failure the returned Plugin has no
// instance and error says why.
Plugin loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return {};
    }

    if (bundle.hasFileExtension (".lv2"))
        return loadLv2 (bundle, sampleRate, blockSize, error);

    auto format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, vst3HostPath (bundle));

    if (found.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return {};
    }
    return createPlugin (std::move (format), *found.getFirst(), bundle, sampleRate, blockSize, error);
}

bool isLv2 (const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "LV2";
}

// Takes a name or an identifier, in any case and with spaces around it. Returns null without a
// message when nothing matches, so callers word the error themselves.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& nameOrId)
{
    auto wanted = nameOrId.trim();

    // Hosts see our identifiers only as numbers, so an identifier is mapped to its name.
    for (const auto& entry : parameterNames)
        if (wanted.equalsIgnoreCase (entry.id))
            wanted = entry.name;

    // The host's own bypass may carry the name of ours ("Bypass"): ours comes first.
    juce::AudioProcessorParameter* hostsOwn = nullptr;
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (256).equalsIgnoreCase (wanted))
        {
            // The host's bypass is only remembered, because the plug-in's parameter of the same
            // name may come later in the list.
            if (parameter != instance.getBypassParameter())
                return parameter;
            hostsOwn = parameter;
        }

    return hostsOwn;
}

// Turns text into the normalised 0 to 1 value without changing the parameter, so that
// makeTimedChange can check a value long before it is applied.
std::optional<float> parameterValueFromText (juce::AudioProcessorParameter& parameter, const juce::String& text,
                                             juce::String& error)
{
    const auto name = parameter.getName (256);
    const auto value = text.trim();

    if (parameter.isDiscrete() || parameter.isBoolean())
    {
        // At least 2, because the loop divides by steps - 1. Three steps are tried at 0, 0.5 and
        // 1.
        const auto steps = juce::jmax (2, parameter.getNumSteps());
        juce::StringArray choices;

        for (int k = 0; k < steps; ++k)
        {
            const auto normalised = (float)k / (float)(steps - 1);
            const auto choice = parameter.getText (normalised, 256);
            choices.addIfNotAlreadyThere (choice);

            // The plug-in's own display text is matched, ignoring case. If two steps show the same
            // text, the lower one is taken.
            if (choice.equalsIgnoreCase (value))
                return normalised;
        }

        // Reached only when the plug-in's texts did not match, so its own wording has priority
        // over these words.
        if (parameter.isBoolean())
        {
            static const juce::StringArray on { "on", "yes", "true", "1" }, off { "off", "no", "false", "0" };
            if (on.contains (value, true) || off.contains (value, true))
                return on.contains (value, true) ? 1.0f : 0.0f;
        }

        error = "unknown value \"" + value + "\" for " + name + " (choices: " + choices.joinIntoString (", ") + ")";
        return std::nullopt;
    }

    const auto typed = leadingNumber (value);
    if (! typed.has_value())
    {
        error = "\"" + value + "\" is not a number for " + name;
        return std::nullopt;
    }

    // The limits come from the texts at both ends, in the unit the user types. They may run
    // downwards, hence jmin and jmax, and 1.0e-9 allows for rounding. If an end shows no number,
    // such as "-inf dB", the range is not checked.
    const auto low = leadingNumber (parameter.getText (0.0f, 256));
    const auto high = leadingNumber (parameter.getText (1.0f, 256));
    if (low.has_value() && high.has_value()
        && (*typed < juce::jmin (*low, *high) - 1.0e-9 || *typed > juce::jmax (*low, *high) + 1.0e-9))
    {
        error = name + " = " + value + " is outside its range " + parameter.getText (0.0f, 256) + " .. "
                + parameter.getText (1.0f, 256);
        return std::nullopt;
    }

    // The whole text goes to the parameter, not the parsed number, so that its own parser sees a
    // unit such as "kHz".
    return parameter.getValueForText (value);
}

bool setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error)
{
    const auto value = parameterValueFromText (parameter, text, error);
    if (value.has_value())
        parameter.setValue (*value);
    return value.has_value();
}

// Settings take effect in order, so a later one for the same parameter wins. The first bad one
// stops the run, and those before it stay applied.
bool applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        if (! setting.containsChar ('='))
        {
            error = "expected Name=Value, got \"" + setting + "\"";
            return false;
        }

        // Only the first "=" divides, so the value may contain more of them. Spaces are trimmed by
        // the functions called.
        const auto name = setting.upToFirstOccurrenceOf ("=", false, false);
        auto* parameter = findParameter (instance, name);
        if (parameter == nullptr)
        {
            error = "unknown parameter \"" + name.trim() + "\"";
            return false;
        }

        if (! setParameterFromText (*parameter, setting.fromFirstOccurrenceOf ("=", false, false), error))
            return false;
    }
    return true;
}

std::optional<int> findProgram (juce::AudioPluginInstance& instance, const juce::String& indexOrName,
                                juce::String& error)
{
    auto wanted = indexOrName.trim();
    // A number means a factory preset: it is turned into that preset's name and looked up by name,
    // so the returned index is the plug-in's own and may differ from the number typed. "-1" is not
    // all digits and is treated as a name.
    if (wanted.isNotEmpty() && wanted.containsOnly ("0123456789"))
        wanted = getFactoryPresetName (wanted.getIntValue());

    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (wanted.isNotEmpty() && instance.getProgramName (i).equalsIgnoreCase (wanted))
            return i;

    error = "no program \"" + indexOrName.trim() + "\" (the plug-in has " + juce::String (instance.getNumPrograms())
            + " programs; see --info)";
    return std::nullopt;
}

bool selectProgram (juce::AudioPluginInstance& instance, const juce::String& indexOrName, juce::String& error)
{
    const auto program = findProgram (instance, indexOrName, error);
    if (program.has_value())
        instance.setCurrentProgram (*program);
    return program.has_value();
}

// Checks everything up front, so that renderStream can apply the change in mid-render without an
// error path.
std::optional<TimedChange> makeTimedChange (juce::AudioPluginInstance& instance, juce::int64 sample,
                                            const juce::String& setting, juce::String& error)
{
    if (! setting.containsChar ('='))
    {
        error = "expected Name=Value, got \"" + setting + "\"";
        return std::nullopt;
    }
    const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = setting.fromFirstOccurrenceOf ("=", false, false);

    TimedChange change;
    change.sample = sample;
    // "program" is taken as a keyword before parameters are searched. The parameter is left unset
    // here, and renderStream reads a null parameter as a program change.
    if (name.equalsIgnoreCase ("program"))
    {
        const auto program = findProgram (instance, value, error);
        if (! program.has_value())
            return std::nullopt;
        change.program = *program;
        return change;
    }

    // "bypass" means the host's bypass parameter here, whereas findParameter prefers the plug-in's
    // own.
    change.parameter =
        name.equalsIgnoreCase ("bypass") ? instance.getBypassParameter() : findParameter (instance, name);
    if (change.parameter == nullptr)
    {
        error = name.equalsIgnoreCase ("bypass")
                    ? juce::String ("the host offers no bypass of its own for this plug-in")
                    : "unknown parameter \"" + name + "\"";
        return std::nullopt;
    }
    const auto normalised = parameterValueFromText (*change.parameter, value, error);
    if (! normalised.has_value())
        return std::nullopt;
    change.value = *normalised;
    return change;
}

juce::StringArray userPresetNames (const juce::File& presetFile)
{
    const auto presets = UserPresetStore::readPresetFile (presetFile);
    return presets.has_value() ? UserPresetStore::presetNames (*presets) : juce::StringArray();
}

bool applyUserPreset (juce::AudioPluginInstance& instance, const juce::File& presetFile, const juce::String& name,
                      juce::String& error)
{
    const auto presets = UserPresetStore::readPresetFile (presetFile);
    const auto stored =
        presets.has_value() ? UserPresetStore::findStoredParameters (*presets, name) : juce::ValueTree();
    if (! stored.isValid())
    {
        error = "no user preset \"" + name + "\" in " + presetFile.getFullPathName();
        return false;
    }

    // Walks the plug-in's parameters, not the preset's entries, so that one the preset lacks goes
    // to its default instead of keeping the value from before. Bypass is skipped and stays as it
    // is.
    for (const auto& entry : parameterNames)
    {
        auto* parameter = findParameter (instance, entry.id);
        if (parameter == nullptr || juce::String (entry.id) == ParamIds::bypass)
            continue;

        const auto value =
            storedNumber (stored.getChildWithProperty (idProperty, entry.id).getProperty (valueProperty));
        if (! value.has_value())
            parameter->setValue (parameter->getDefaultValue());
        else if (parameter->isDiscrete())
        {
            // Discrete values are stored as a step index. With 5 steps last is 4, so 3 becomes
            // 0.75 and a stored 9 is limited to 4, which gives 1.0. The jmax keeps the divisor
            // above zero.
            const auto last = juce::jmax (1, parameter->getNumSteps() - 1);
            parameter->setValue ((float)juce::jlimit (0, last, juce::roundToInt (*value)) / (float)last);
        }
        else
            parameter->setValue (parameter->getValueForText (juce::String (*value)));
    }
    return true;
}

bool saveState (juce::AudioPluginInstance& instance, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock state;
    if (isLv2 (instance))
        instance.getStateInformation (state);
    else
        withVst3Client (instance, [&] (const auto& client) { state = client.getPreset(); });
    // Also catches an instance that is neither LV2 nor VST3, for which nothing was fetched.
    if (state.isEmpty())
    {
        error = "the plug-in gave no state to save";
        return false;
    }

    // Written to a temporary file first and then moved over the target, so a failed write leaves
    // an earlier state file intact.
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (state.getData(), state.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

bool loadState (juce::AudioPluginInstance& instance, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock state;
    if (! file.existsAsFile() || ! file.loadFileAsData (state) || state.isEmpty())
    {
        error = "cannot read the state file " + file.getFullPathName();
        return false;
    }

    // Stays false when the instance offers no VST3 client, so that case ends in the error below
    // too.
    auto loaded = false;
    if (isLv2 (instance))
    {
        // JUCE's LV2 host passes over a state it or the plug-in cannot read without a word:
        // such a file is refused here, so the user hears of it.
        loaded = lv2PluginTakesState (state);
        if (loaded)
            instance.setStateInformation (state.getData(), (int)state.getSize());
    }
    else
        withVst3Client (instance, [&] (const auto& client) { loaded = client.setPreset (state); });

    if (! loaded)
        error = file.getFullPathName() + " is not a state of this plug-in, or it is damaged (written by --state-out)";
    return loaded;
}

// Runs two silent blocks so that pending changes reach the plug-in, then reads its parameters
// back. The latency from prime is not needed. The instance is left released, so it must be
// prepared again before use.
void settle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    prime (instance, sampleRate, blockSize);
    instance.releaseResources();
    refreshParameters (instance);
}

void refreshParameters (juce::AudioPluginInstance& instance)
{
    // JUCE's host caches parameter values and updates the cache only when the plug-in
    // restarts its parameters, as it does after a state restore: hand it its own state.
    withVst3Client (instance, [] (const auto& client) { client.setPreset (client.getPreset()); });
}

// Returns false when the plug-in refuses the layout. Set it before prime or a render, which size
// their buffers from the channel counts.
bool setChannelLayout (juce::AudioPluginInstance& instance, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    return instance.setBusesLayout (makeLayout (set, set));
}

juce::StringArray acceptedLayouts (juce::AudioPluginInstance& instance)
{
    const juce::AudioChannelSet sets[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                                           juce::AudioChannelSet::create5point1() };
    // Put back after the nine combinations are tried, so the instance leaves with the layout it
    // came with.
    const auto original = instance.getBusesLayout();
    juce::StringArray accepted;

    for (const auto& in : sets)
        for (const auto& out : sets)
            if (instance.checkBusesLayoutSupported (makeLayout (in, out)))
                accepted.add (layoutName (in) + "->" + layoutName (out));

    instance.setBusesLayout (original);
    return accepted;
}

int queryLatency (juce::AudioPluginInstance& instance)
{
    // -1 marks "no answer", because 0 is a real latency. Without a VST3 answer the host's own
    // figure is used.
    auto latency = -1;
    withVst3Client (instance,
                    [&] (const auto& client)
                    {
                        // Borrowed from the client and not released here. queryInterface adds a
                        // reference to the processor, which the release below gives back.
                        auto* component = client.getIComponentPtr();
                        Steinberg::Vst::IAudioProcessor* processor = nullptr;
                        if (component != nullptr
                            && component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**)&processor)
                                   == Steinberg::kResultOk
                            && processor != nullptr)
                        {
                            latency = (int)processor->getLatencySamples();
                            processor->release();
                        }
                    });
    return latency >= 0 ? latency : instance.getLatencySamples();
}

// Leaves the instance prepared; settle and renderStream release it. It runs the message loop, so
// call it on the message thread.
int prime (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (
        juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    // A plug-in reports a latency that a block changed (a state restored since it was
    // prepared, as an LV2 host does) from its message thread; the second block shows it.
    for (int block = 0; block < 2; ++block)
    {
        // Cleared for each block, because processBlock leaves its output in the same buffer and
        // the second block would otherwise feed on the first.
        silence.clear();
        instance.processBlock (silence, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return queryLatency (instance);
}

// Feeds length samples and then silence until the latency has drained, and passes the writer
// exactly length samples, aligned with the input.
RenderStats renderStream (juce::AudioPluginInstance& instance, juce::int64 length, double sampleRate, int blockSize,
                          const BlockReader& read, const BlockWriter& write, const std::vector<TimedChange>& changes)
{
    RenderStats stats;
    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    stats.latencySamples = prime (instance, sampleRate, blockSize);
    // Released also when reading or writing fails, so that the next file starts as this one did.
    const juce::ScopeGuard release { [&] { instance.releaseResources(); } };

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    // 1000 samples at a latency of 64 need 1064 processed, or the last 64 would never come out.
    const auto total = length + stats.latencySamples;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto timed = changes;
    // Stable, so changes given for the same sample keep their order and the last one wins.
    std::stable_sort (timed.begin(), timed.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    auto next = timed.cbegin();

    for (juce::int64 position = 0; position < total;)
    {
        // Applied before the block that starts at their sample. Afterwards the next change lies
        // beyond position, so n below is at least 1 and the loop moves on.
        for (; next != timed.cend() && next->sample <= position; ++next)
        {
            if (next->parameter != nullptr)
                next->parameter->setValue (next->value);
            else
                instance.setCurrentProgram (next->program);
        }
        auto n = (int)juce::jmin ((juce::int64)blockSize, total - position);
        // Ends the block where the next change is due. With blocks of 512 and a change at 700, the
        // second block covers 512 to 699 and the third starts at 700.
        if (next != timed.cend())
            n = (int)juce::jmin ((juce::int64)n, next->sample - position);

        // The last argument keeps the allocated memory, so changing block lengths cause no new
        // allocation.
        block.setSize (channels, n, false, false, true);
        block.clear();
        // The reader fills at most what is left of the input; the rest of the block stays silent
        // from the clear above.
        if (position < length)
            read (block, position, (int)juce::jmin ((juce::int64)n, length - position));

        instance.processBlock (block, midi);

        // Output sample i of the block belongs to input sample position + i - latency.
        const auto first = (int)juce::jlimit ((juce::int64)0, (juce::int64)n, stats.latencySamples - position);
        // For 1000 samples, a latency of 64 and blocks of 512, the ranges are 64 to 512, 0 to 512
        // and 0 to 40, or 448 + 512 + 40 = 1000. A block that lies wholly within the latency has
        // first equal to n and writes nothing.
        const auto last = (int)juce::jmin ((juce::int64)n, length + stats.latencySamples - position);
        if (last > first)
            write (block, first, last - first);
        position += n;
    }

    // Includes reading and writing, but not the priming before the loop.
    stats.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return stats;
}

RenderStats renderAligned (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                           double sampleRate, int blockSize, juce::AudioBuffer<float>& output,
                           const std::vector<TimedChange>& changes)
{
    // The output is resized and cleared before the input is read, so the two must be different
    // buffers.
    output.setSize (instance.getTotalNumOutputChannels(), input.getNumSamples());
    output.clear();
    int written = 0;

    return renderStream (
        instance, input.getNumSamples(), sampleRate, blockSize,
        [&] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            // Plug-in channels that the input lacks stay silent; input channels beyond the
            // plug-in's are ignored.
            for (int ch = 0; ch < juce::jmin (block.getNumChannels(), input.getNumChannels()); ++ch)
                block.copyFrom (ch, 0, input, ch, (int)position, n);
        },
        [&] (const juce::AudioBuffer<float>& block, int start, int n)
        {
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.copyFrom (ch, written, block, ch, start, n);
            // The writer gets no position, so the count carries over from block to block. It ends
            // at the input's length, which is the size given to output.
            written += n;
        },
        changes);
}
} // namespace velmik::host
