#pragma once

#include <juce_core/juce_core.h>

// velmik-bench --editor [--seconds N] [--rounds N] [--plugin PATH.vst3]: the open editor's share of
// one core, idle and with audio, at its smallest, default and design sizes, with the
// repaints and pixels per second. Needs an X display.
int runEditorBench (const juce::StringArray& args);
