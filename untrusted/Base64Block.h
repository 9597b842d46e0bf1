#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace velmik
{
// The bytes in a text that JUCE's MemoryBlock::toBase64Encoding wrote: the byte count in
// decimal, a dot, then six bits a character from JUCE's own alphabet. The text ends at its
// first zero byte or after `length` bytes. Nothing unless the count is a plain number and
// exactly what the characters after the dot hold: JUCE's own fromBase64Encoding allocates
// whatever the count says, a negative one included.
std::optional<juce::MemoryBlock> memoryBlockFromBase64 (const char* text, size_t length);
} // namespace velmik
