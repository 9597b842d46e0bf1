#pragma once

namespace velmik
{
// The latency the plug-in's audio thread last worked with. The format wrappers report it
// where a host reads the latency on its own threads (an LV2's latency port after each block,
// a VST3 host's query), so that a change shows at once; the processor's message thread tells
// the host of the change, as the audio thread may not.
class AudioThreadLatency
{
public:
    virtual ~AudioThreadLatency() = default;
    virtual int getAudioThreadLatency() const noexcept = 0;
};
} // namespace velmik
