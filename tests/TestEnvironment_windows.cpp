#include "TestFiles.h"
#include "platform/Environment.h"
#include <windows.h>

namespace testfiles
{
namespace
{
// Through the system's own call, which the plug-in reads with (the C library keeps a copy of
// its own that SetEnvironmentVariableW does not change).
void set (const char* name, const std::optional<std::string>& value)
{
    SetEnvironmentVariableW (juce::String (name).toWideCharPointer(),
                             value.has_value() ? juce::String::fromUTF8 (value->c_str()).toWideCharPointer() : nullptr);
}
} // namespace

ScopedVariable::ScopedVariable (const char* nameIn, const char* value)
    : name (nameIn)
{
    if (const auto old = velmik::environmentVariable (name))
        previous = old->toStdString();
    set (name, value != nullptr ? std::optional<std::string> (value) : std::nullopt);
}

ScopedVariable::~ScopedVariable()
{
    set (name, previous);
}
} // namespace testfiles
