#include "untrusted/Base64Block.h"
#include <algorithm>
#include <cstring>
#include <limits>

namespace velmik
{
namespace
{
constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The six bits a character stands for, or -1 when it is not in the alphabet.
int sixBits (char character)
{
    const auto* found = character != 0 ? std::strchr (alphabet, character) : nullptr;
    return found != nullptr ? (int)(found - alphabet) : -1;
}
} // namespace

std::optional<juce::MemoryBlock> memoryBlockFromBase64 (const char* text, size_t length)
{
    if (text == nullptr)
        return std::nullopt;

    const auto* end = std::find (text, text + length, '\0');
    const auto* dot = std::find (text, end, '.');
    if (dot == text || dot == end)
        return std::nullopt;

    // Every character after the dot carries six bits, and JUCE writes as few as the bytes need.
    const auto characters = (size_t)(end - dot - 1);
    size_t count = 0;
    for (const auto* digit = text; digit != dot; ++digit)
    {
        if (*digit < '0' || *digit > '9')
            return std::nullopt;
        count = count * 10 + (size_t)(*digit - '0');
        if (count > characters)
            return std::nullopt;
    }
    if ((count * 8 + 5) / 6 != characters || count > (size_t)std::numeric_limits<int>::max())
        return std::nullopt;

    juce::MemoryBlock block (count);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    size_t written = 0;
    juce::uint32 bits = 0;
    int numBits = 0;
    // The first character holds the lowest bits of the first byte, as JUCE's setBitRange puts them.
    for (const auto* character = dot + 1; character != end; ++character)
    {
        const auto value = sixBits (*character);
        if (value < 0)
            return std::nullopt;
        bits |= (juce::uint32)value << numBits;
        numBits += 6;
        if (numBits >= 8)
        {
            if (written < count)
                bytes[written++] = (juce::uint8) (bits & 0xff);
            bits >>= 8;
            numBits -= 8;
        }
    }
    return block;
}
} // namespace velmik
