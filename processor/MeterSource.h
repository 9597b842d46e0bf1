#pragma once

// Peak levels of the processor's input and output, polled by the editor. Each reader
// reads on its own: a read gives the largest sample of the channel since that reader
// last read it (a block's peak when read once per block), and silence once no audio has
// come for a while, as when the host stops calling the plug-in.
class MeterSource
{
public:
    enum class Reader
    {
        meter,
        graph
    };
    static constexpr int readers = 2;

    virtual ~MeterSource() = default;

    // Linear; the channel is clamped to 0..1.
    virtual float getLevel (bool output, int channel, Reader reader = Reader::meter) const = 0;
};
