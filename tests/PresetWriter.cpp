// velmik-preset-writer NAME [ID=VALUE]...: saves a user preset as the plug-in's preset browser
// does, with the parameters given (plain values, e.g. drive=60 character=1), into this
// system's user preset file; prints the file's path. The tests write preset files with it on
// Linux and on Windows, to read each in the other.
#include "processor/PluginProcessor.h"
#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: velmik-preset-writer NAME [ID=VALUE]..." << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    VelmikTapeAudioProcessor processor;
    for (int i = 2; i < argc; ++i)
    {
        const auto setting = juce::String::fromUTF8 (argv[i]);
        auto* parameter = processor.apvts.getParameter (setting.upToFirstOccurrenceOf ("=", false, false));
        if (parameter == nullptr)
        {
            std::cerr << "velmik-preset-writer: no parameter " << setting << std::endl;
            return 2;
        }
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    if (! processor.getUserPresets().savePreset (juce::String::fromUTF8 (argv[1])))
    {
        std::cerr << "velmik-preset-writer: cannot save to " << UserPresetStore::defaultFile().getFullPathName()
                  << std::endl;
        return 1;
    }
    std::cout << UserPresetStore::defaultFile().getFullPathName() << std::endl;
    return 0;
}
