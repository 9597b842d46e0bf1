// Fuzz target: arbitrary bytes as a downloaded update document.
#include "FuzzInputs.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (velmik::fuzz::tryUpdateDocument (data, size))
        __builtin_trap();
    return 0;
}
