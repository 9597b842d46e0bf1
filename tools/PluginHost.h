#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Hosting of the built VST3 and LV2 bundles through JUCE's own VST3 and LV2 hosts,
// exactly as a DAW loads them. Shared by the render tool and the integration tests.
// Call from the message thread.
namespace velmik::host
{
struct Plugin
{
    std::unique_ptr<juce::AudioPluginFormat> format; // outlives the instance
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The installed VST3 bundle (~/.vst3, then /usr/lib/vst3 and /usr/local/lib/vst3; on Windows
// C:\Program Files\Common Files\VST3) if there is one, else the one built beside the tool.
juce::File defaultBundle();
// The bundles of the build tree the tool belongs to.
juce::File bundleBesideExecutable();
juce::File lv2BundleBesideExecutable();

// Loads the plug-in of a VST3 bundle (X.vst3) or an LV2 bundle (X.lv2, by this product's
// URI); on failure returns an empty instance and sets error.
Plugin loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

bool isLv2 (const juce::AudioPluginInstance& instance);

// Finds a host parameter by its name or by one of our identifiers ("drive"), ignoring case.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& nameOrId);

// Sets a parameter from text the way the parameter itself parses it, after checking
// that the text names one of its choices or a number inside its range.
bool setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error);
// The normalised value that text gives the parameter, checked as above.
std::optional<float> parameterValueFromText (juce::AudioProcessorParameter& parameter, const juce::String& text,
                                             juce::String& error);

// "Name=Value" pairs, applied in order.
bool applySettings (juce::AudioPluginInstance& instance, const juce::StringArray& settings, juce::String& error);

// Chooses a program of the host's program list by name (any letter case) or by its index
// in the plug-in's factory list (the order of an LV2 host's preset list is the host's own).
bool selectProgram (juce::AudioPluginInstance& instance, const juce::String& indexOrName, juce::String& error);
// The host's program index for a name or factory index, as selectProgram finds it.
std::optional<int> findProgram (juce::AudioPluginInstance& instance, const juce::String& indexOrName,
                                juce::String& error);

// A change that a DAW's automation makes at one sample of the input, through the host's
// parameter interface: a parameter to a normalised value (the host's own bypass among
// them), or a program of the host's program list.
struct TimedChange
{
    juce::int64 sample = 0;
    juce::AudioProcessorParameter* parameter = nullptr;
    float value = 0.0f;
    int program = -1; // when there is no parameter
};

// Reads a change: "NAME=VALUE" as applySettings takes it, "program=N|NAME" as selectProgram
// takes it, or "bypass=on|off" for the host's own bypass.
std::optional<TimedChange> makeTimedChange (juce::AudioPluginInstance& instance, juce::int64 sample,
                                            const juce::String& setting, juce::String& error);

// Sets the parameters from a user preset in the preset file, as the plug-in loads one:
// every parameter but "bypass", a missing or unreadable value giving the default.
bool applyUserPreset (juce::AudioPluginInstance& instance, const juce::File& presetFile, const juce::String& name,
                      juce::String& error);
juce::StringArray userPresetNames (const juce::File& presetFile);

// The plug-in's whole state as hosts save it: a VST3 preset file (.vstpreset), or for
// an LV2 the plug-in's state in Turtle, as JUCE's LV2 host writes it.
bool saveState (juce::AudioPluginInstance& instance, const juce::File& file, juce::String& error);
bool loadState (juce::AudioPluginInstance& instance, const juce::File& file, juce::String& error);

// Runs one silent block, so that values the plug-in changed itself (a program
// chosen off its message thread) reach the host before anything else is set, and
// brings the host's cached parameter values up to date.
void settle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
// Brings the host's cached parameter values up to date with the plug-in's own (after a
// program the plug-in chose while it played).
void refreshParameters (juce::AudioPluginInstance& instance);

// Asks for mono->mono (1) or stereo->stereo (2).
bool setChannelLayout (juce::AudioPluginInstance& instance, int channels);

// The layouts, as "mono->mono" texts, that the plug-in accepts among the common ones.
juce::StringArray acceptedLayouts (juce::AudioPluginInstance& instance);

// The latency the plug-in reports right now, as a DAW asks after activating it: through
// IAudioProcessor for a VST3 (JUCE's cached value only follows a later restart message),
// from the latency port for an LV2 (updated by each block the plug-in runs).
int queryLatency (juce::AudioPluginInstance& instance);

// Prepares the plug-in and runs one block of silence, as a host starts playback: it
// takes the settings made since, and an LV2 reports its latency. Returns the latency.
int prime (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

// Primes the plug-in and runs `length` samples of input through it in blocks of
// blockSize, feeding silence after the end for the latency and dropping that many samples
// at the start, so the output has the input's length and is aligned with it. Memory does
// not grow with the length: `read` fills the first n samples of a block with the input
// from `position` on; `write` takes n output samples of a block from `start` on, in order.
// Each timed change is made before the block that starts at its sample (changes at one
// sample in their order): a block is split there, as a DAW splits it for automation.
struct RenderStats
{
    int latencySamples = 0;
    double seconds = 0.0;
};
using BlockReader = std::function<void (juce::AudioBuffer<float>& block, juce::int64 position, int n)>;
using BlockWriter = std::function<void (const juce::AudioBuffer<float>& block, int start, int n)>;
RenderStats renderStream (juce::AudioPluginInstance& instance, juce::int64 length, double sampleRate, int blockSize,
                          const BlockReader& read, const BlockWriter& write,
                          const std::vector<TimedChange>& changes = {});

// The same for audio in memory.
RenderStats renderAligned (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                           double sampleRate, int blockSize, juce::AudioBuffer<float>& output,
                           const std::vector<TimedChange>& changes = {});
} // namespace velmik::host
