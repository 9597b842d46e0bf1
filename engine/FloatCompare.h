#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmik
{
// Equal within one float epsilon relative to the larger magnitude, or within the
// smallest normal number absolutely. Non-finite values compare exactly.
template <typename Type>
bool approximatelyEqual (Type a, Type b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<Type>::min()
           || diff <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace velmik
