/*
 * Swaps a process-wide variable and restores its earlier value, or its absence, on destruction.
 */
#include "TestFiles.h"
#include <cstdlib>

namespace testfiles
{
ScopedVariable::ScopedVariable (const char* nameIn, const char* value)
    : name (nameIn)
{
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const auto* old = std::getenv (name))
        previous = old;
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}

ScopedVariable::~ScopedVariable()
{
    if (previous.has_value())
        setenv (name, previous->c_str(), 1);
    else
        unsetenv (name);
}
} // namespace testfiles
