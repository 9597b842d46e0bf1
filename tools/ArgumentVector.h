#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace velmik
{
// The argument list that posix_spawn takes: pointers into the words this object keeps,
// ending in a null pointer. It lives as long as the call that uses it.
class ArgumentVector
{
public:
    explicit ArgumentVector (const juce::StringArray& words)
    {
        for (const auto& word : words)
            strings.push_back (word.toStdString());
        for (auto& word : strings)
            pointers.push_back (word.data());
        pointers.push_back (nullptr);
    }

    char* const* data() const noexcept { return pointers.data(); }

private:
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    JUCE_DECLARE_NON_COPYABLE (ArgumentVector)
};
} // namespace velmik
