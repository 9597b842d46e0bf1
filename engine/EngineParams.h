#pragma once

// Everything the engine needs for one block. The processor fills a fresh copy
// from the parameters at every block; the engine accepts the full ranges below.
struct EngineParams
{
    float drive = 0.25f; // 0..1
    float inGainDb = 0.0f;
    float outGainDb = 0.0f;
    float mix = 1.0f; // wet share, 0..1
    bool autoGain = true;
    int character = 0;       // 0 Tape, 1 Tube, 2 Transformer
    float bias = 0.0f;       // -1..1
    float wowFlutter = 0.0f; // 0..1
    int tapeSpeed = 1;       // 0 = 7.5 ips, 1 = 15 ips, 2 = 30 ips
    float driveHpfHz = 20.0f;
    float driveLpfHz = 20000.0f;
    bool midSide = false;
    int oversampling = 1; // factor = 1 << oversampling
};
