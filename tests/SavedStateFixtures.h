#pragma once

#include <juce_core/juce_core.h>

// Projects saved by version 1.0.1, whose state had no format version, through its own VST3
// and LV2 wrappers: B live with a user preset selected and every parameter away from its
// default, A holding factory program 5 as changed by the user, factory program 3 current, the
// editor's update settings set. In one project our Bypass is on, in the other the host's
// (the VST3 wrapper's bypass parameter, the LV2 host's "enabled" port). Every later version
// must open them as 1.0.1 did.
namespace savedby101
{
struct Project
{
    const char* file;
    bool hostBypassed; // else our Bypass is on
};
inline constexpr Project projects[] = {
    { "state-1.0.1-plugin-bypass.vstpreset", false },
    { "state-1.0.1-host-bypass.vstpreset", true },
    { "state-1.0.1-plugin-bypass.ttl", false },
    { "state-1.0.1-host-bypass.ttl", true },
};

// Plain values, live (B) and in the inactive slot (A); "bypass" is left to the project.
struct Value
{
    const char* id;
    float live, inactive;
};
inline constexpr Value values[] = {
    { "drive", 72.4f, 22.0f },    { "in_gain", -3.5f, 1.5f }, { "out_gain", 2.25f, -1.0f }, { "auto_gain", 0.0f, 1.0f },
    { "oversample", 0.0f, 1.0f }, { "mix", 63.7f, 80.0f },    { "character", 2.0f, 1.0f },
};
inline constexpr int currentProgram = 3, inactiveProgram = 5;
inline constexpr const char* userPreset = "Fixture Warm";
inline constexpr const char* updateDismissed = "9.9.9";

inline juce::File file (const Project& project)
{
    return juce::File (VELMIK_TEST_FIXTURES).getChildFile (project.file);
}

inline bool isLv2 (const Project& project)
{
    return juce::String (project.file).endsWith (".ttl");
}

// The plug-in's own state inside the project: the component's chunk of a .vstpreset (with
// the VST3 wrapper's private data after it), the state string of an LV2 state.
inline juce::MemoryBlock pluginState (const Project& project)
{
    juce::MemoryBlock bytes;
    file (project).loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());

    if (isLv2 (project))
    {
        const auto text = bytes.toString();
        const juce::String key (":StateString> \"");
        const auto start = text.indexOf (key) + key.length();
        juce::MemoryBlock state;
        state.fromBase64Encoding (text.substring (start, text.indexOfChar (start, '"')));
        return state;
    }

    // Header: "VST3", version, class id (32), offset of the chunk list; each entry: id, offset, size.
    const auto list = (size_t)juce::ByteOrder::littleEndianInt64 (data + 40);
    const auto entries = (size_t)juce::ByteOrder::littleEndianInt (data + list + 4);
    for (size_t i = 0; i < entries; ++i)
    {
        const auto* entry = data + list + 8 + 20 * i;
        if (std::memcmp (entry, "Comp", 4) == 0)
            return { data + juce::ByteOrder::littleEndianInt64 (entry + 4),
                     (size_t)juce::ByteOrder::littleEndianInt64 (entry + 12) };
    }
    return {};
}
} // namespace savedby101
