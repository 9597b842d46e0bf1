/*
 * Picks one build of the filter loops on the first call, by the processor's FMA support, and keeps
 * that choice.
 */
#include "engine/RecursiveFilterLoops.h"

namespace velmik
{
FilterLoops baselineFilterLoops() noexcept
{
    return { droopLoop, toneLoop };
}

const FilterLoops& filterLoops() noexcept
{
    static const auto loops = []
    {
#if VELMIK_FILTER_LANES_X86 && defined(__GNUC__)
        if (__builtin_cpu_supports ("fma"))
            return fmaFilterLoops();
#endif
        return baselineFilterLoops();
    }();
    return loops;
}
} // namespace velmik
