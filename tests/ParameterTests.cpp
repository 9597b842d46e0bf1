/*
 * Checks what a host sees of the processor's parameters: their order, names, default texts, the
 * conversions between normalised values, plain values and text, and the raw values read through
 * the parameter tree. Each test that needs a processor builds its own, so a value set in one test
 * cannot reach another. Parameters are reached in two ways: by index for the host's order, and by
 * ID through a lookup that throws when the ID is missing.
 */
#include "processor/PluginProcessor.h"
#include <gtest/gtest.h>

namespace
{
// Throwing turns a mistyped or removed ID into a test failure that names it, instead of a null
// dereference at the call site.
juce::RangedAudioParameter& param (VelmikTapeAudioProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}
} // namespace

TEST (Parameters, HostOrderNamesAndDefaultTexts)
{
    VelmikTapeAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    const std::pair<const char*, const char*> expected[] = {
        { "Drive", "25 %" }, { "Input", "0.0 dB" },    { "Output", "0.0 dB" }, { "Auto Gain", "On" },
        { "Bypass", "Off" }, { "Oversampling", "2x" }, { "Mix", "100 %" },     { "Character", "Tape" },
    };

    // Fatal on purpose: the loop indexes both lists up to 7, so a different count has to end the
    // test first.
    ASSERT_EQ (parameters.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), expected[i].first);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expected[i].second) << expected[i].first;
        EXPECT_TRUE (parameters[i]->isAutomatable());
        EXPECT_FALSE (parameters[i]->isMetaParameter());
        EXPECT_EQ (parameters[i]->getLabel(), "");
    }

    for (const auto* absent : { "tape_speed", "bias", "wow", "drive_hpf", "drive_lpf", "stereo_mode" })
        EXPECT_EQ (processor.apvts.getParameter (absent), nullptr) << absent;
}

TEST (Parameters, ValueAndTextEdgeCases)
{
    VelmikTapeAudioProcessor processor;

    struct SetCase
    {
        const char* id;
        float normalised;
        float expectedValue;
        const char* expectedText;
    };
    // Values snap to the nearest step and out-of-range input is clamped. With three characters the
    // steps are 0, 0.5 and 1: 0.24 * 2 = 0.48 goes down to Tape, while 0.25 * 2 = 0.5 is a tie and
    // goes up to Tube.
    const SetCase setCases[] = {
        { "bypass", 0.3f, 0.0f, "Off" },      { "bypass", 0.7f, 1.0f, "On" },
        { "bypass", 0.5f, 1.0f, "On" },       { "oversample", 0.49f, 0.0f, "1x" },
        { "oversample", 0.5f, 1.0f, "2x" },   { "oversample", 7.0f, 1.0f, "2x" },
        { "oversample", -3.0f, 0.0f, "1x" },  { "character", 0.24f, 0.0f, "Tape" },
        { "character", 0.25f, 0.5f, "Tube" }, { "character", 0.75f, 1.0f, "Transformer" },
        { "character", 0.6f, 0.5f, "Tube" },
    };
    for (const auto& c : setCases)
    {
        auto& p = param (processor, c.id);
        p.setValue (c.normalised);
        EXPECT_EQ (p.getValue(), c.expectedValue) << c.id << " " << c.normalised;
        EXPECT_EQ (p.getCurrentValueAsText(), c.expectedText) << c.id << " " << c.normalised;
    }

    struct TextCase
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Expected values are normalised. The switch ignores case ("TRUE"), but a choice must match
    // exactly: "tube" and the unoffered "4x" both fall back to the first entry, 0.
    const TextCase textCases[] = {
        { "auto_gain", "TRUE", 1.0f }, { "auto_gain", "5", 1.0f },           { "auto_gain", "0", 0.0f },
        { "auto_gain", "off", 0.0f },  { "auto_gain", "Yes", 1.0f },         { "auto_gain", "maybe", 0.0f },
        { "oversample", "4x", 0.0f },  { "oversample", "2x", 1.0f },         { "character", "Tube", 0.5f },
        { "character", "tube", 0.0f }, { "character", "Transformer", 1.0f },
    };
    for (const auto& c : textCases)
        EXPECT_EQ (param (processor, c.id).getValueForText (c.text), c.expected) << c.id << " " << c.text;

    EXPECT_EQ (param (processor, "oversample").getAllValueStrings(), juce::StringArray ("1x", "2x"));

    struct DisplayCase
    {
        const char* id;
        float value;
        const char* text;
    };
    // 12.5 shows as 12 and 13.5 as 14, so ties go to the even number; rounding halves up would
    // give 13 for the first.
    const DisplayCase displayCases[] = {
        { "drive", 12.5f, "12 %" },        { "drive", 13.5f, "14 %" },      { "mix", 0.0f, "0 %" },
        { "in_gain", -24.0f, "-24.0 dB" }, { "out_gain", 3.26f, "3.3 dB" }, { "drive", 25.0f, "25 %" },
    };
    for (const auto& c : displayCases)
    {
        auto& p = param (processor, c.id);
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 100), c.text) << c.id << " " << c.value;
    }

    // Floats parse the text's leading number.
    auto& drive = param (processor, "drive");
    // The text becomes a normalised value and is converted back, so the comparison allows for
    // float rounding.
    EXPECT_FLOAT_EQ (drive.convertFrom0to1 (drive.getValueForText ("12 %")), 12.0f);
    auto& input = param (processor, "in_gain");
    EXPECT_FLOAT_EQ (input.convertFrom0to1 (input.getValueForText ("-3.5 dB")), -3.5f);
}

TEST (Parameters, RawValuesAreWholeNumbersForSwitchesAndChoices)
{
    VelmikTapeAudioProcessor processor;

    for (float v = 0.0f; v <= 1.0f; v += 0.05f)
    {
        param (processor, "character").setValueNotifyingHost (v);
        param (processor, "auto_gain").setValueNotifyingHost (v);
        // The raw value is in plain units, so the character reads as an index from 0 to 2, not as
        // 0, 0.5 or 1.
        const auto character = processor.apvts.getRawParameterValue ("character")->load();
        const auto autoGain = processor.apvts.getRawParameterValue ("auto_gain")->load();
        EXPECT_EQ (character, std::round (character)) << v;
        EXPECT_TRUE (autoGain == 0.0f || autoGain == 1.0f) << v;
    }
}

TEST (Parameters, ChoiceListsInOrder)
{
    EXPECT_EQ (velmik::characterNames, juce::StringArray ("Tape", "Tube", "Transformer"));
    // Longer than what the "oversample" parameter offers, which is only 1x and 2x.
    EXPECT_EQ (velmik::oversamplingNames, juce::StringArray ("1x", "2x", "4x", "8x"));
    EXPECT_EQ (velmik::tapeSpeedNames, juce::StringArray ("7.5 ips", "15 ips", "30 ips"));
    EXPECT_EQ (velmik::stereoModeNames, juce::StringArray ("Stereo", "Mid-Side"));
}
