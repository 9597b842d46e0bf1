#include "engine/DroopCompensation.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmik
{
namespace
{
// 29 + 98 z^-1 + 29 z^-2 = 29 (1 + r z^-1)(1 + z^-1 / r).
constexpr double plateauRoot = 0.32769533392196550;
constexpr double plateauGain = 156.0 * plateauRoot / 29.0;

// Biquads fitted to the inverse of the hat's average as the base rate sees it,
// (1 + 2 cos (w/2)) / 3: each flat within 0.01 dB up to its band edge (w / pi), never
// lifting the path above unity beyond it, normalised to unity at DC and leading by at
// least 0.15 samples there. The narrower bands, for the higher rates, let the filter
// fall back towards Nyquist, so that less of the top is driven harder into the curve.
struct HatFit
{
    double edge, b1, b2, a1, a2;
};
constexpr HatFit hatFits[] = {
    { 0.105, -0.0675754720, 0.0518602284, 0.0353282824, 0.0871297045 },
    { 0.21, -0.0668758111, 0.0536541900, 0.0354295451, 0.0897228299 },
    { 0.30, 0.1371646622, 0.0548974032, 0.2243077545, 0.1296410539 },
    { 0.42, 0.7072330233, 0.0453934389, 0.7485534187, 0.2221991439 },
    { 0.50, -0.3917856847, -0.0168679297, -0.0536206626, -0.1620150426 },
    { 0.60, -0.5696548927, -0.0278104035, -0.2230786248, -0.2403621519 },
    { 0.75, -0.0343237618, -0.0180412049, 0.3388805459, -0.0569135174 },
    { 0.84, 0.5007089771, 0.0107477219, 0.8988413210, 0.1718258920 },
    { 0.90, 0.5861269301, 0.0174335615, 0.9896673195, 0.2128653469 },
};

// The fit whose band reaches min (20 kHz, 0.45 fs).
const HatFit& hatFitFor (double sampleRate) noexcept
{
    const auto needed = 2.0 * std::min (20000.0, 0.45 * sampleRate) / sampleRate;
    for (const auto& fit : hatFits)
        if (fit.edge >= needed - 1.0e-9)
            return fit;
    return hatFits[std::size (hatFits) - 1];
}

// The group delay at DC of b(z) / a(z), in samples.
double dcDelay (const double (&b)[3], const double (&a)[3]) noexcept
{
    const auto centre = [] (const double (&c)[3]) { return (c[1] + 2.0 * c[2]) / (c[0] + c[1] + c[2]); };
    return centre (b) - centre (a);
}
} // namespace

DroopCompensation::Biquad DroopCompensation::filterFor (int choice, double sampleRate) noexcept
{
    if (choice == 0)
    {
        const auto r = plateauRoot;
        return { (float)plateauGain, 0.0f, 0.0f, (float)(2.0 * r), (float)(r * r) };
    }
    if (choice == 1)
    {
        const auto& f = hatFitFor (sampleRate);
        const auto g = (1.0 + f.a1 + f.a2) / (1.0 + f.b1 + f.b2);
        return { (float)g, (float)(g * f.b1), (float)(g * f.b2), (float)f.a1, (float)f.a2 };
    }
    return {};
}

double DroopCompensation::delaySamples (int choice, double sampleRate) noexcept
{
    const auto r = plateauRoot;
    if (choice == 0) // the plateau's one sample, less the filter's lead
        return 1.0 + dcDelay ({ plateauGain, 0.0, 0.0 }, { 1.0, 2.0 * r, r * r });
    if (choice == 1) // the hat's one sample of the 2x rate
    {
        const auto& f = hatFitFor (sampleRate);
        return 0.5 + dcDelay ({ 1.0, f.b1, f.b2 }, { 1.0, f.a1, f.a2 });
    }
    return 0.0;
}

void DroopCompensation::prepare (int numChannels)
{
    states.assign ((size_t)std::max (numChannels, 1), DirectFormMemory {});
    loops = &filterLoops();
}

void DroopCompensation::setOversampling (int choice, double sampleRate) noexcept
{
    filter = filterFor (choice, sampleRate);
    active = choice == 0 || choice == 1;
    reset();
}

void DroopCompensation::reset() noexcept
{
    std::fill (states.begin(), states.end(), DirectFormMemory {});
}

void DroopCompensation::process (float* const* channels, int numChannels, int n) noexcept
{
    if (! active || loops == nullptr)
        return;
    // Direct form I, both channels of a pair side by side in the lanes of one vector, so
    // that their recursions overlap.
    const auto channelCount = std::min (numChannels, (int)states.size());
    for (int ch = 0; ch < channelCount; ch += 2)
    {
        if (ch + 1 < channelCount)
            loops->droop (filter, channels[ch], states[(size_t)ch], channels[ch + 1], states[(size_t)ch + 1], 0, n);
        else
            loops->droop (filter, channels[ch], states[(size_t)ch], nullptr, spare, 0, n);
    }
}
} // namespace velmik
