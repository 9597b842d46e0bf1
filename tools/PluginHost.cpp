#include "tools/PluginHost.h"
#include "ProductInfo.h"
#include "processor/ParameterValues.h"
#include "processor/Parameters.h"
#include "processor/UserPresetStore.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace velmik::host
{
namespace
{
juce::String bundleFileName()
{
    return juce::String (product::name) + ".vst3";
}

// The typed text's leading number, if the text starts with one.
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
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

juce::File defaultBundle()
{
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".vst3")
                               .getChildFile (bundleFileName());
    return installed.isDirectory() ? installed : bundleBesideExecutable();
}

Plugin loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    Plugin plugin;

    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundle.getFullPathName();
        return plugin;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return plugin;
    }

    plugin.description = *found.getFirst();
    plugin.instance = format.createInstanceFromDescription (plugin.description, sampleRate, blockSize, error);

    if (plugin.instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be created";

    return plugin;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& nameOrId)
{
    auto wanted = nameOrId.trim();

    // Hosts see our identifiers only as numbers, so an identifier is mapped to its name.
    for (const auto& entry : parameterNames)
        if (wanted.equalsIgnoreCase (entry.id))
            wanted = entry.name;

    for (auto* parameter : instance.getParameters())
        if (parameter->getName (256).equalsIgnoreCase (wanted))
            return parameter;

    return nullptr;
}

bool setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error)
{
    const auto name = parameter.getName (256);
    const auto value = text.trim();

    if (parameter.isDiscrete() || parameter.isBoolean())
    {
        const auto steps = juce::jmax (2, parameter.getNumSteps());
        juce::StringArray choices;

        for (int k = 0; k < steps; ++k)
        {
            const auto normalised = (float)k / (float)(steps - 1);
            const auto choice = parameter.getText (normalised, 256);
            choices.addIfNotAlreadyThere (choice);

            if (choice.equalsIgnoreCase (value))
            {
                parameter.setValue (normalised);
                return true;
            }
        }

        if (parameter.isBoolean())
        {
            static const juce::StringArray on { "on", "yes", "true", "1" }, off { "off", "no", "false", "0" };
            if (on.contains (value, true) || off.contains (value, true))
            {
                parameter.setValue (on.contains (value, true) ? 1.0f : 0.0f);
                return true;
            }
        }

        error = "unknown value \"" + value + "\" for " + name + " (choices: " + choices.joinIntoString (", ") + ")";
        return false;
    }

    const auto typed = leadingNumber (value);
    if (! typed.has_value())
    {
        error = "\"" + value + "\" is not a number for " + name;
        return false;
    }

    const auto low = leadingNumber (parameter.getText (0.0f, 256));
    const auto high = leadingNumber (parameter.getText (1.0f, 256));
    if (low.has_value() && high.has_value()
        && (*typed < juce::jmin (*low, *high) - 1.0e-9 || *typed > juce::jmax (*low, *high) + 1.0e-9))
    {
        error = name + " = " + value + " is outside its range " + parameter.getText (0.0f, 256) + " .. "
                + parameter.getText (1.0f, 256);
        return false;
    }

    parameter.setValue (parameter.getValueForText (value));
    return true;
}

bool applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        if (! setting.containsChar ('='))
        {
            error = "expected Name=Value, got \"" + setting + "\"";
            return false;
        }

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

bool selectProgram (juce::AudioPluginInstance& instance, const juce::String& indexOrName, juce::String& error)
{
    const auto wanted = indexOrName.trim();
    auto index = -1;

    if (wanted.isNotEmpty() && wanted.containsOnly ("0123456789"))
        index = wanted.getIntValue();
    else
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            if (instance.getProgramName (i).equalsIgnoreCase (wanted))
                index = i;

    if (! juce::isPositiveAndBelow (index, instance.getNumPrograms()))
    {
        error = "no program \"" + wanted + "\" (the plug-in has " + juce::String (instance.getNumPrograms())
                + " programs; see --info)";
        return false;
    }

    instance.setCurrentProgram (index);
    return true;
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
    juce::MemoryBlock preset;
    withVst3Client (instance, [&] (const auto& client) { preset = client.getPreset(); });
    if (preset.isEmpty())
    {
        error = "the plug-in gave no state to save";
        return false;
    }

    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (preset.getData(), preset.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

bool loadState (juce::AudioPluginInstance& instance, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock preset;
    if (! file.existsAsFile() || ! file.loadFileAsData (preset) || preset.isEmpty())
    {
        error = "cannot read the state file " + file.getFullPathName();
        return false;
    }

    auto loaded = false;
    withVst3Client (instance, [&] (const auto& client) { loaded = client.setPreset (preset); });
    if (! loaded)
        error = file.getFullPathName() + " is not a state of this plug-in (a .vstpreset written by --state-out)";
    return loaded;
}

void settle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (
        juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
    instance.releaseResources();

    // JUCE's host caches parameter values and updates the cache only when the plug-in
    // restarts its parameters, as it does after a state restore: hand it its own state.
    withVst3Client (instance, [] (const auto& client) { client.setPreset (client.getPreset()); });
}

bool setChannelLayout (juce::AudioPluginInstance& instance, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    return instance.setBusesLayout (makeLayout (set, set));
}

juce::StringArray acceptedLayouts (juce::AudioPluginInstance& instance)
{
    const juce::AudioChannelSet sets[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(),
                                           juce::AudioChannelSet::create5point1() };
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
    auto latency = -1;
    withVst3Client (instance,
                    [&] (const auto& client)
                    {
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

RenderStats renderAligned (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                           double sampleRate, int blockSize, juce::AudioBuffer<float>& output)
{
    RenderStats stats;
    const auto length = input.getNumSamples();
    const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());

    instance.prepareToPlay (sampleRate, blockSize);
    stats.latencySamples = queryLatency (instance);

    output.setSize (instance.getTotalNumOutputChannels(), length);
    output.clear();

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    const auto total = length + stats.latencySamples;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int position = 0; position < total; position += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - position);
        block.setSize (channels, n, false, false, true);
        block.clear();

        for (int ch = 0; ch < juce::jmin (channels, input.getNumChannels()); ++ch)
            if (position < length)
                block.copyFrom (ch, 0, input, ch, position, juce::jmin (n, length - position));

        instance.processBlock (block, midi);

        // Output sample i of the block belongs to input sample position + i - latency.
        const auto first = juce::jmax (0, stats.latencySamples - position);
        for (int i = first; i < n; ++i)
        {
            const auto target = position + i - stats.latencySamples;
            if (target >= length)
                break;
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.setSample (ch, target, block.getSample (ch, i));
        }
    }

    stats.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    instance.releaseResources();
    return stats;
}
} // namespace velmik::host
