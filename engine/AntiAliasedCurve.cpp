#include "engine/AntiAliasedCurve.h"
#include <algorithm>

namespace velmik
{
void AntiAliasedCurve::prepare (int maxSamples, int numChannels)
{
    const auto size = (size_t)(std::max (maxSamples, 1) + 2 + kernelPadding);
    hat.prepare (std::max (maxSamples, 1));
    plateau.prepare (std::max (maxSamples, 1));
    histories.assign ((size_t)std::max (numChannels, 1), History {});
    for (auto* values : { &raw, &shaped, &midpoints, &averaged })
        values->assign (size, 0.0f);
    splits.resize (size);
    kernelShapes.resize (size);
    steadySplitValid = false;
}

void AntiAliasedCurve::setKernel (CurveKernel newKernel) noexcept
{
    kernel = newKernel;
    reset();
}

void AntiAliasedCurve::reset() noexcept
{
    std::fill (histories.begin(), histories.end(), History {});
}

void AntiAliasedCurve::processSteady (float* const* channels, int numChannels, int n, const CurveShape& shape,
                                      float gain, bool withGain) noexcept
{
    n = std::min (n, (int)averaged.size() - 2 - kernelPadding);
    if (! steadySplitValid || ! (shape == steadySplitOf))
    {
        splits[0] = splitCurve (shape);
        kernelShapes[0] = makeKernelShape (splits[0]);
        steadySplitOf = shape;
        steadySplitValid = true;
    }
    for (int ch = 0; ch < std::min (numChannels, (int)histories.size()); ++ch)
        processChannel (channels[ch], n, histories[(size_t)ch], &shape, false, nullptr, gain, withGain);
}

void AntiAliasedCurve::processRamping (float* const* channels, int numChannels, int n, const CurveShape* shapes,
                                       const float* gains, bool withGain) noexcept
{
    n = std::min (n, (int)averaged.size() - 2 - kernelPadding);
    if (n <= 0)
        return;
    steadySplitValid = false;
    for (int j = 0; j < n; ++j)
    {
        splits[(size_t)j] = splitCurve (shapes[j]);
        kernelShapes[(size_t)j] = makeKernelShape (splits[(size_t)j]);
    }
    // The kernel reads whole vectors past the block's end.
    std::fill (kernelShapes.begin() + n, kernelShapes.begin() + n + kernelPadding, kernelShapes[(size_t)n - 1]);
    for (int ch = 0; ch < std::min (numChannels, (int)histories.size()); ++ch)
        processChannel (channels[ch], n, histories[(size_t)ch], shapes, true, gains, 1.0f, withGain);
}

void AntiAliasedCurve::processChannel (float* x, int n, History& h, const CurveShape* shapes, bool perSample,
                                       const float* gains, float gain, bool withGain) noexcept
{
    if (n <= 0)
        return;

    // Input and pre-shaped values after their two predecessors; the kernels read past
    // the end, where the last values are repeated.
    auto* in = raw.data() + 2;
    auto* u = shaped.data() + 2;
    in[-2] = h.x2;
    in[-1] = h.x1;
    u[-2] = h.u2;
    u[-1] = h.u1;
    // The Tube's quadratic runs on each sample before the curve. The mean of the
    // quadratic over a stretch exceeds the quadratic of the mean by b times the
    // samples' spread; pulling each pre-shaped sample back by 3 b times the hat's
    // variance of the three samples ending at it lets the hat see, to second order,
    // what it would see through the quadratic on the straight path in x.
    const auto tube = shapes[0].character == 1;
    const auto tubeUnderHat = tube && kernel == CurveKernel::hat;
    // Below the smallest drive the curve is not evaluated: only its average remains.
    const auto curved = perSample || shapes[0].drive > driveOffBelow;
    const auto curveAlone = curved && ! perSample && ! withGain && shapes[0].drive >= fullCurveFrom;
    // The block's last two inputs are the next block's history; on the curve's own path
    // only the Tube needs other raw input (for its hat's correction, or the midpoints of
    // its pre-shaped path, which a straight path takes from the samples).
    const auto lastIn = x[n - 1], beforeLastIn = n >= 2 ? x[n - 2] : h.x1;
    if ((kernel == CurveKernel::hat ? tubeUnderHat : tube) || ! curveAlone)
        std::copy (x, x + n, in);
    if (! tube)
        std::copy (x, x + n, u);
    for (int j = 0; tube && j < n; ++j)
    {
        const auto& shape = shapes[perSample ? j : 0];
        u[j] = preShape (x[j], shape);
        // Where the pre-shaping holds its lowest value it has no curvature to make up for.
        if (tubeUnderHat && std::min ({ in[j], in[j - 1], in[j - 2] }) * shape.tubeB >= -0.5f)
        {
            const auto d01 = in[j] - in[j - 1], d12 = in[j - 1] - in[j - 2], d02 = in[j] - in[j - 2];
            u[j] -= shape.tubeB * (d01 * d01 + d12 * d12 + d02 * d02) * (3.0f / 36.0f);
        }
    }
    // Read back from the block itself: a value the copy has only just stored would wait
    // for the whole copy to land.
    std::fill (u + n, u + n + kernelPadding, tube ? u[n - 1] : x[n - 1]);

    if (curved)
        averageCurve (n, shapes[0].character == 2, perSample, shapes);

    if (curveAlone)
        std::copy (averaged.begin(), averaged.begin() + n, x);
    else
        for (int j = 0; j < n; ++j)
        {
            const auto linear = kernelAverage (in[j], in[j - 1], in[j - 2], kernel);
            auto y = curved ? blendTowardsCurve (linear, averaged[(size_t)j], shapes[perSample ? j : 0].drive) : linear;
            if (withGain)
                y *= perSample ? gains[j] : gain;
            x[j] = y;
        }

    h.x2 = beforeLastIn;
    h.x1 = lastIn;
    h.u2 = u[n - 2];
    h.u1 = u[n - 1];
}

void AntiAliasedCurve::averageCurve (int n, bool cubic, bool perSample, const CurveShape* shapes) noexcept
{
    const auto* u = shaped.data() + 2;
    if (kernel == CurveKernel::hat)
    {
        hat.process (u, averaged.data(), n, cubic, kernelShapes.data(), splits.data(), perSample);
        return;
    }
    // The pre-shaped path's midpoints in x, pre-shaped with their sample's shape.
    const auto tube = shapes[0].character == 1;
    auto* mid = midpoints.data() + 1;
    if (tube)
    {
        const auto* in = raw.data() + 2;
        for (int j = -1; j < n; ++j)
            mid[j] = preShape (0.5f * (in[j] + in[j - 1]), shapes[perSample ? std::max (j, 0) : 0]);
        std::fill (mid + n, mid + n + kernelPadding, mid[n - 1]);
    }
    plateau.process (u, tube ? mid : nullptr, averaged.data(), n, cubic, ! tube, kernelShapes.data(), splits.data(),
                     perSample);
}
} // namespace velmik
