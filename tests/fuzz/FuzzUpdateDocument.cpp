// Fuzz target: arbitrary bytes as a downloaded update document, decoded and parsed as
// the checker does. Nothing may crash, and an address the Update button would open is
// always an http(s) web address.
#include "processor/UntrustedText.h"
#include "update/UpdateChecker.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = velmik::textFromBytes (data, size);
    if (! text.has_value())
        return 0;

    const auto result = parseUpdateDocument (*text, "tape", "1.0.1");
    if (result.url.isNotEmpty() && ! isWebAddress (result.url))
        __builtin_trap();
    if (result.available && (result.latestVersion.isEmpty() || ! isNewerVersion (result.latestVersion, "1.0.1")))
        __builtin_trap();
    return 0;
}
