// The recursive filters' loops compiled with FMA; filterLoops() takes them only where the
// processor has it.
#include "engine/RecursiveFilterLoops.h"

namespace velmik
{
FilterLoops fmaFilterLoops() noexcept
{
    return { droopLoop, toneLoop };
}
} // namespace velmik
