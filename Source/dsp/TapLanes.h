#pragma once

#include "dsp/TapTable.h"

namespace Kestrane
{
    /** What the taps of one channel read and write over a segment. */
    struct TapChannel
    {
        const float* const* reads;  // reads[i][n]: tap i's whole-sample read for sample n; reads[i][n - 1] one older
        const float* fractions;     // per tap: how far towards the older sample to interpolate
        float* state;               // per tap: the one-pole filter's output, carried from segment to segment
        float* out;                 // the sum over the taps, sample by sample
    };

    /** The sixteen taps of each channel over a stretch of samples in which the
    filter coefficients hold: what the engine spends nearly all its time on.
    Both channels share the coefficients, gains and ramp weights.

    Plain data in, so that the same template compiles for each lane type,
    each in a translation unit built for its instruction set. This header
    includes nothing that a differently compiled unit could share by mistake.
*/
    struct TapSegment
    {
        static constexpr int numTaps = TapTable::numTaps;
        static constexpr int maxChannels = 2;

        TapChannel channels[maxChannels];
        int numChannels;           // 1 or 2
        const float* tapInput;     // per tap: 1 - a, the weight of the new sample
        const float* tapFeedback;  // per tap: a, the weight of the filter's previous output
        const float* gains;        // per tap
        const float* weights;      // on/off ramp weights: sample n's sixteen start at n * weightStride
        int weightStride;          // 16 while a ramp moves, 0 when one row serves every sample
        int from, to;              // the samples to render: from <= n < to
    };

    using TapRenderFunction = void (*) (const TapSegment&) noexcept;

    /** Width samples at a time: the delay-line reads of width taps are
    interpolated along time, turned so that the lanes hold taps, pushed through
    those taps' filters sample after sample, then turned back so that the sum
    over taps runs tap 0 to tap 15 for each sample exactly as the scalar loop
    at the end does.

    Each filter is a chain from one sample to the next. The channels go
    through side by side, group by group, so that the chains of the one
    overlap with those of the other: with sixteen lanes a channel has a single
    chain, and would otherwise wait on it.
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
            // While no ramp moves and every tap is fully on, each weight is exactly
            // one, and x * 1 is x for every float the filters can produce: the
            // multiply can go without changing a bit.
            if (allFullyOn (s))
                return s.numChannels == 2 ? renderLanes<2, false> (s) : renderLanes<1, false> (s);

            return s.numChannels == 2 ? renderLanes<2, true> (s) : renderLanes<1, true> (s);
        }

        static bool allFullyOn (const TapSegment& s) noexcept
        {
            if (s.weightStride != 0)
                return false;

            for (int i = 0; i < numTaps; ++i)
                if (! (s.weights[i] == 1.0f))
                    return false;

            return true;
        }

        template <int numChannels, bool weighted>
        static int renderLanes (const TapSegment& s) noexcept
        {
            Vec feedback[numGroups], inputWeight[numGroups], gain[numGroups];
            Vec filter[numChannels][numGroups], fraction[numChannels][numTaps];

            for (int g = 0; g < numGroups; ++g)
            {
                feedback[g] = Vec::load (s.tapFeedback + width * g);
                inputWeight[g] = Vec::load (s.tapInput + width * g);
                gain[g] = Vec::load (s.gains + width * g);

                for (int c = 0; c < numChannels; ++c)
                    filter[c][g] = Vec::load (s.channels[c].state + width * g);
            }

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numTaps; ++i)
                    fraction[c][i] = Vec::broadcast (s.channels[c].fractions[i]);

            auto n = s.from;

            for (; n + width <= s.to; n += width)
            {
                Vec sum[numChannels];

                for (int c = 0; c < numChannels; ++c)
                    sum[c] = Vec::zero();

                for (int g = 0; g < numGroups; ++g)
                {
                    Vec lanes[numChannels][width];

                    for (int c = 0; c < numChannels; ++c)
                    {
                        for (int j = 0; j < width; ++j)
                        {
                            const auto* tap = s.channels[c].reads[width * g + j];
                            const auto newer = Vec::load (tap + n);
                            const auto older = Vec::load (tap + n - 1);
                            lanes[c][j] = newer + fraction[c][width * g + j] * (older - newer);
                        }

                        Vec::transpose (lanes[c]);
                    }

                    for (int k = 0; k < width; ++k)
                    {
                        for (int c = 0; c < numChannels; ++c)
                        {
                            filter[c][g] = inputWeight[g] * lanes[c][k] + feedback[g] * filter[c][g];
                            lanes[c][k] = filter[c][g] * gain[g];
                        }

                        if constexpr (weighted)
                        {
                            const auto weight = Vec::load (s.weights + (n + k) * s.weightStride + width * g);

                            for (int c = 0; c < numChannels; ++c)
                                lanes[c][k] = lanes[c][k] * weight;
                        }
                    }

                    for (int c = 0; c < numChannels; ++c)
                    {
                        Vec::transpose (lanes[c]);

                        for (int j = 0; j < width; ++j)
                            sum[c] = sum[c] + lanes[c][j];
                    }
                }

                for (int c = 0; c < numChannels; ++c)
                    sum[c].store (s.channels[c].out + n);
            }

            for (int c = 0; c < numChannels; ++c)
                for (int g = 0; g < numGroups; ++g)
                    filter[c][g].store (s.channels[c].state + width * g);

            return n;
        }

        /** The same arithmetic one sample at a time, for the samples beyond a multiple of the width. */
        static void renderScalar (const TapSegment& s, int from) noexcept
        {
            for (int c = 0; c < s.numChannels; ++c)
            {
                const auto& channel = s.channels[c];

                for (int n = from; n < s.to; ++n)
                {
                    const auto* weights = s.weights + n * s.weightStride;
                    auto sum = 0.0f;

                    for (int i = 0; i < numTaps; ++i)
                    {
                        const auto newer = channel.reads[i][n];
                        const auto older = channel.reads[i][n - 1];
                        const auto v = newer + channel.fractions[i] * (older - newer);
                        const auto filtered = s.tapInput[i] * v + s.tapFeedback[i] * channel.state[i];
                        channel.state[i] = filtered;
                        sum = sum + (filtered * s.gains[i]) * weights[i];
                    }

                    channel.out[n] = sum;
                }
            }
        }
    };
}
