#pragma once

#include <juce_core/juce_core.h>

// velmik-bench --sound [--plugin PATH.vst3|PATH.lv2] [--out DIR]: what the built plug-in
// does to sound, measured on audio rendered through it as a DAW hosts it: aliasing of the
// saturation, its harmonics, the small-signal response against the tone's definition,
// the mix's phase, the static curve, drive automation, equal neighbours and latency.
// Prints the figures and, with --out, draws the plots into DIR as PNG files.
int runSoundBench (const juce::StringArray& args);
