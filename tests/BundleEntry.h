#pragma once

// The built bundles' binaries as hosts load them, and the fuzzers' corpus replayed through them.
#include "TestFiles.h"
#include <gtest/gtest.h>

namespace bundles
{
// An entry point of the bundle's binary (a .so on Linux, the .vst3 module inside a Windows
// bundle), loaded once and never unloaded, as hosts keep a plug-in module.
template <typename Function>
Function entryPoint (const juce::File& bundle, const char* name)
{
    const auto binaries = bundle.findChildFiles (juce::File::findFiles, true, "*.so;*.vst3");
    if (binaries.size() != 1)
        throw std::runtime_error ("no single binary in " + bundle.getFullPathName().toStdString());
    static auto& libraries = *new std::vector<juce::DynamicLibrary*>();
    libraries.push_back (new juce::DynamicLibrary (binaries.getFirst().getFullPathName()));
    auto* function = libraries.back()->getFunction (name);
    if (function == nullptr)
        throw std::runtime_error (std::string ("no ") + name + " in " + bundle.getFullPathName().toStdString());
    return reinterpret_cast<Function> (function);
}

template <typename Check>
void replay (const char* folder, Check check)
{
    auto files = juce::File (VELMIK_FUZZ_CORPUS).getChildFile (folder).findChildFiles (juce::File::findFiles, false);
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << folder;
    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        const auto fault = check (file, bytes.getData(), bytes.getSize());
        EXPECT_FALSE (fault.has_value()) << file.getFileName() << ": " << fault.value_or ("");
    }
}
} // namespace bundles
