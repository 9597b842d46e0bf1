#pragma once

#include "processor/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>

// Helpers for the preset, A/B and host-state tests: plain values in and out of a
// processor, and a listener that counts what the host is told.
inline void setPlain (VelmikTapeAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float plain (VelmikTapeAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

struct HostNotifications : juce::AudioProcessorListener
{
    int programChanges = 0, stateChanges = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }
};

inline juce::MemoryBlock stateOf (VelmikTapeAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (VelmikTapeAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int)block.getSize());
}

inline juce::MemoryBlock wrapXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// JUCE's binary wrapping ("VC2!", the text's length, the text, a zero) of any text,
// well-formed or not, as a damaged project file would hand it to the plug-in.
inline juce::MemoryBlock wrapText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Runs the message loop until `done` holds (the processor's timer takes up what other
// threads left for the message thread), for at most a few seconds; returns done().
template <typename Condition>
bool runMessagesUntil (Condition done)
{
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

inline juce::File fixture (const char* name)
{
    return juce::File (VELMIK_TEST_FIXTURES).getChildFile (name);
}
