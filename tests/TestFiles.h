#pragma once

#include "tools/PluginHost.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

// Real files on disk and the real render tool, for the integration tests.
namespace testfiles
{
struct TempDir
{
    TempDir();
    ~TempDir();
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::File dir;
};

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 32,
               const juce::StringPairArray& metadata = {});
juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr);

struct ToolRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};
juce::File testBundle();               // the VST3 under test
juce::File testLv2Bundle();            // the LV2 built beside it
juce::Array<juce::File> testBundles(); // every bundle built: the VST3 and, on Linux, the LV2

// Runs the render tool with the given arguments (the bundle under test is passed explicitly).
ToolRun runRenderTool (juce::StringArray args, bool withTestBundle = true, const juce::File& bundle = testBundle());

// A bundle under test, loaded through JUCE's VST3 or LV2 host; throws when it does not load.
velmik::host::Plugin loadTestBundle (double sampleRate = 48000.0, int blockSize = 256,
                                     const juce::File& bundle = testBundle());

// Saves a PNG into the build's pictures folder, for people to look at, and prints where;
// a blank picture (one colour) is not saved and returns false.
bool savePicture (const juce::Image& image, const juce::String& name);

// Sets (or, with nullptr, removes) an environment variable for one scope; the plug-in
// and the child processes started within the scope see it. TestEnvironment_posix.cpp,
// TestEnvironment_windows.cpp.
struct ScopedVariable
{
    ScopedVariable (const char* name, const char* value);
    ~ScopedVariable();
    const char* name;
    std::optional<std::string> previous;
};

// A fresh, empty settings folder (XDG_CONFIG_HOME) for one scope.
struct FreshSettings
{
    TempDir dir;
    ScopedVariable variable { "XDG_CONFIG_HOME", dir.dir.getFullPathName().toRawUTF8() };
};
} // namespace testfiles
