#pragma once

#include "dsp/TapTable.h"

/** The sixteen taps of one channel over a stretch of samples in which the
    filter coefficients hold: what the engine spends nearly all its time on.

    Plain data in, so that the same template compiles for each lane type,
    each in a translation unit built for its instruction set. This header
    includes nothing that a differently compiled unit could share by mistake.
*/
struct TapSegment
{
    static constexpr int numTaps = Kestrane::TapTable::numTaps;

    const float* const* reads;  // reads[i][n]: tap i's whole-sample read for sample n; reads[i][n - 1] one older
    const float* fractions;     // per tap: how far towards the older sample to interpolate
    const float* tapInput;      // per tap: 1 - a, the weight of the new sample
    const float* tapFeedback;   // per tap: a, the weight of the filter's previous output
    const float* gains;         // per tap
    const float* weights;       // on/off ramp weights: sample n's sixteen start at n * weightStride
    int weightStride;           // 16 while a ramp moves, 0 when one row serves every sample
    float* state;               // per tap: the one-pole filter's output, carried from segment to segment
    float* out;                 // the sum over the taps, sample by sample
    int from, to;               // the samples to render: from <= n < to
};

using TapRenderFunction = void (*) (const TapSegment&) noexcept;

/** Width samples at a time: the delay-line reads of width taps are
    interpolated along time, turned so that the lanes hold taps, pushed through
    those taps' filters sample after sample, then turned back so that the sum
    over taps runs tap 0 to tap 15 for each sample exactly as the scalar loop
    at the end does.
*/
template <typename Vec>
struct TapLanes
{
    static constexpr int numTaps = TapSegment::numTaps;
    static constexpr int width = Vec::width;
    static constexpr int numGroups = numTaps / width;
    static_assert (numTaps % width == 0);

    static void render (const TapSegment& s) noexcept
    {
        renderScalar (s, renderLanes (s));
    }

    /** As many whole widths of samples as the segment holds; returns the first sample left. */
    static int renderLanes (const TapSegment& s) noexcept
    {
        Vec feedback[numGroups], inputWeight[numGroups], gain[numGroups], filter[numGroups], fraction[numTaps];

        for (int g = 0; g < numGroups; ++g)
        {
            feedback[g] = Vec::load (s.tapFeedback + width * g);
            inputWeight[g] = Vec::load (s.tapInput + width * g);
            gain[g] = Vec::load (s.gains + width * g);
            filter[g] = Vec::load (s.state + width * g);
        }

        for (int i = 0; i < numTaps; ++i)
            fraction[i] = Vec::broadcast (s.fractions[i]);

        auto n = s.from;

        for (; n + width <= s.to; n += width)
        {
            auto sum = Vec::zero();

            for (int g = 0; g < numGroups; ++g)
            {
                Vec lanes[width];

                for (int j = 0; j < width; ++j)
                {
                    const auto* tap = s.reads[width * g + j];
                    const auto newer = Vec::load (tap + n);
                    const auto older = Vec::load (tap + n - 1);
                    lanes[j] = newer + fraction[width * g + j] * (older - newer);
                }

                Vec::transpose (lanes);

                for (int k = 0; k < width; ++k)
                {
                    filter[g] = inputWeight[g] * lanes[k] + feedback[g] * filter[g];
                    lanes[k] = filter[g] * gain[g] * Vec::load (s.weights + (n + k) * s.weightStride + width * g);
                }

                Vec::transpose (lanes);

                for (int j = 0; j < width; ++j)
                    sum = sum + lanes[j];
            }

            sum.store (s.out + n);
        }

        for (int g = 0; g < numGroups; ++g)
            filter[g].store (s.state + width * g);

        return n;
    }

    /** The same arithmetic one sample at a time, for the samples beyond a multiple of the width. */
    static void renderScalar (const TapSegment& s, int from) noexcept
    {
        for (int n = from; n < s.to; ++n)
        {
            const auto* weights = s.weights + n * s.weightStride;
            auto sum = 0.0f;

            for (int i = 0; i < numTaps; ++i)
            {
                const auto newer = s.reads[i][n];
                const auto older = s.reads[i][n - 1];
                const auto v = newer + s.fractions[i] * (older - newer);
                const auto filtered = s.tapInput[i] * v + s.tapFeedback[i] * s.state[i];
                s.state[i] = filtered;
                sum = sum + (filtered * s.gains[i]) * weights[i];
            }

            s.out[n] = sum;
        }
    }
};
