#pragma once

// Peak levels of the most recent audio block, polled by the editor's meters.
class MeterSource
{
public:
    virtual ~MeterSource() = default;

    // Largest absolute sample of the channel (clamped to 0..1) in the last block, linear.
    virtual float getLevel (bool output, int channel) const = 0;
};
