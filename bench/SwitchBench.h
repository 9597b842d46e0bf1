#pragma once

#include <juce_core/juce_core.h>

// velmik-bench --switches [--plugin PATH.vst3|PATH.lv2] [--only PARTS]: what the built
// plug-in's output does at every switch a DAW sends (character, quality, programs, bypass
// reversed), at absurd input and under automation at several block sizes, measured on
// audio rendered through it as a DAW hosts it. PARTS names some of character, quality,
// program, bypass, extreme, automation.
int runSwitchBench (const juce::StringArray& args);
