// The floor under every editor built on JUCE: a plug-in whose editor fills itself with one
// colour and has no components, timers or animation. Open in a host, it costs what JUCE's
// own window handling costs (on Linux each plug-in window runs a timer at the display's
// refresh rate, 100 Hz where the display reports none), which no JUCE editor goes below.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class FloorEditor : public juce::AudioProcessorEditor
{
public:
    explicit FloorEditor (juce::AudioProcessor& owner)
        : AudioProcessorEditor (owner)
    {
        setResizable (true, false);
        setResizeLimits (100, 100, 4000, 2000);
        setSize (1460, 620);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff15171c)); }
};

class FloorProcessor : public juce::AudioProcessor
{
public:
    FloorProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo())
                              .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return new FloorEditor (*this); }
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorProcessor();
}
