#pragma once

#include "dsp/Lanes.h"
#include "dsp/TapTable.h"

#include <cstdint>
#include <cstring>

namespace Kestrane
{
    /** What the taps of one channel of one room read and write over a segment. */
    struct TapChannel
    {
        // reads[i][n]: tap i's whole-sample read for sample n; reads[i][n - 1] one older. Read
        // for from - 1 <= n < to, and addressed (never read) up to readMargin beyond either end.
        const float* const* reads;
        const float* fractions;  // per tap: how far towards the older sample to interpolate
        const float* gains;      // per tap: the room's level of each reflection
        float* state;            // per tap: the one-pole filter's output, carried from segment to segment
        float* out;              // the sum over the taps, sample by sample
    };

    /** The sixteen taps of each channel over a stretch of samples: what the
    engine spends nearly all its time on. Every channel (up to two, or, while
    Size fades, the two channels of each of the two rooms) shares the filter
    coefficients and the ramp weights.

    Plain data in, so that the same template compiles for each lane type,
    each in a translation unit built for its instruction set. This header
    includes nothing that a differently compiled unit could share by mistake:
    the lane types, which each unit compiles for itself, and of the tap
    table only its constants.
*/
    struct TapSegment
    {
        static constexpr int numTaps = TapTable::numTaps;
        static constexpr int maxChannels = 4;
        static constexpr int readMargin = numTaps;

        TapChannel channels[maxChannels];
        int numChannels;           // 1, 2 or 4
        const float* tapInput;     // per tap: 1 - a, the weight of the new sample
        const float* tapFeedback;  // per tap: a, the weight of the filter's previous output
        const float* weights;      // on/off ramp weights: sample n's sixteen start at n * weightStride
        int weightStride;          // 16 while a ramp moves, 0 when one row serves every sample
        int from, to;              // the samples to render: from <= n < to

        // While Tone glides the coefficients change from sample to sample: then
        // sample n uses tapInputAt[n] and tapFeedbackAt[n] (sixteen each), and
        // tapInput and tapFeedback are not read. Null while they hold.
        const float* const* tapInputAt = nullptr;
        const float* const* tapFeedbackAt = nullptr;

        bool coefficientsMove() const noexcept { return tapInputAt != nullptr; }
        const float* inputWeightsFor (int n) const noexcept { return coefficientsMove() ? tapInputAt[n] : tapInput; }
        const float* feedbacksFor (int n) const noexcept { return coefficientsMove() ? tapFeedbackAt[n] : tapFeedback; }
    };

    using TapRenderFunction = void (*) (const TapSegment&) noexcept;

    /** The taps' damping coefficients, RoomDesign::roundedExp of each exponent, in a unit's lanes. */
    using DampingExponentialsFunction = void (*) (const float (&exponents)[TapSegment::numTaps], float (&values)[TapSegment::numTaps]) noexcept;

    //==============================================================================
    /** Width samples at a time: the delay-line reads of width taps are turned
    so that the lanes hold taps, interpolated between each sample and the one
    before, pushed through those taps' filters sample after sample, then
    turned back so that the sum over taps runs tap 0 to tap 15 for each sample
    exactly as the scalar loop at the end does.

    Each filter is a chain from one sample to the next. The channels go
    through side by side, group by group, so that the chains of the one
    overlap with those of the others: with sixteen lanes a channel has a single
    chain, and would otherwise wait on it. While Size fades, the two rooms'
    channels go through together for the same reason.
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
            // While no ramp moves, each weight is exactly one or a positive zero,
            // and for every float x and gain g the filters can produce,
            // (x * g) * w is x * (g * w): g * 1 is g, and x * 0 gives the zero of
            // x's sign, or, for an infinity or a NaN, the NaN (x * g) * 0 gives.
            // So the weights go into the gains, and their multiply goes.
            if (weightsAreOnOrOff (s))
            {
                auto folded = s;
                float weightedGains[TapSegment::maxChannels][numTaps];

                for (int c = 0; c < s.numChannels; ++c)
                {
                    for (int i = 0; i < numTaps; ++i)
                        weightedGains[c][i] = s.channels[c].gains[i] * s.weights[i];

                    folded.channels[c].gains = weightedGains[c];
                }

                return renderLanes<false> (folded);
            }

            return renderLanes<true> (s);
        }

        static bool weightsAreOnOrOff (const TapSegment& s) noexcept
        {
            if (s.weightStride != 0)
                return false;

            for (int i = 0; i < numTaps; ++i)
                if (! (s.weights[i] == 1.0f || isPositiveZero (s.weights[i])))
                    return false;

            return true;
        }

        // g * -0 would be a negative zero, and x * -0 the zero of the other sign.
        // By its bits: a division by each zero would cost more than the test is worth.
        // Not SampleScan.h's bitsOf: an inline function of its own linkage, compiled here
        // for a wide instruction set, could be the copy the linker keeps for every unit.
        static bool isPositiveZero (float x) noexcept
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            return bits == 0;
        }

        template <bool weighted>
        static int renderLanes (const TapSegment& s) noexcept
        {
            if (s.coefficientsMove())
                return renderLanes<weighted, true> (s);

            return renderLanes<weighted, false> (s);
        }

        template <bool weighted, bool coefficientsMove>
        static int renderLanes (const TapSegment& s) noexcept
        {
            switch (s.numChannels)
            {
                case 1: return renderLanes<1, weighted, coefficientsMove> (s);
                case 2: return renderLanes<2, weighted, coefficientsMove> (s);
                default: return renderLanes<4, weighted, coefficientsMove> (s);
            }
        }

        template <int numChannels, bool weighted, bool coefficientsMove>
        static int renderLanes (const TapSegment& s) noexcept
        {
            if (s.to - s.from < width)
                return s.from;

            Registers<numChannels, coefficientsMove> r (s);
            auto n = s.from;

            for (; n + width <= s.to; n += width)
            {
                Vec sum[numChannels];

                for (int c = 0; c < numChannels; ++c)
                    sum[c] = Vec::zero();

                for (int g = 0; g < numGroups; ++g)
                    r.template addGroup<weighted> (s, n, g, sum);

                for (int c = 0; c < numChannels; ++c)
                    sum[c].store (s.channels[c].out + n);
            }

            r.storeFilters (s);
            return n;
        }

        /** What the kernel keeps in registers from one width of samples to the next. */
        template <int numChannels, bool coefficientsMove>
        struct Registers
        {
            Vec feedback[numGroups], inputWeight[numGroups];
            Vec gain[numChannels][numGroups], filter[numChannels][numGroups], fraction[numChannels][numGroups];

            // Each tap's newer sample at the sample before: after the turn, the older sample
            // of the first of the next width samples.
            Vec newerBefore[numChannels][numGroups];

            explicit Registers (const TapSegment& s) noexcept
            {
                for (int g = 0; g < numGroups; ++g)
                {
                    if constexpr (! coefficientsMove)
                    {
                        feedback[g] = Vec::load (s.tapFeedback + width * g);
                        inputWeight[g] = Vec::load (s.tapInput + width * g);
                    }

                    for (int c = 0; c < numChannels; ++c)
                    {
                        gain[c][g] = Vec::load (s.channels[c].gains + width * g);
                        filter[c][g] = Vec::load (s.channels[c].state + width * g);
                        fraction[c][g] = Vec::load (s.channels[c].fractions + width * g);
                    }
                }

                for (int c = 0; c < numChannels; ++c)
                {
                    float before[numTaps];

                    for (int i = 0; i < numTaps; ++i)
                        before[i] = s.channels[c].reads[i][s.from - 1];

                    for (int g = 0; g < numGroups; ++g)
                        newerBefore[c][g] = Vec::load (before + width * g);
                }
            }

            /** Group g's taps over samples n to n + width - 1, added to each channel's sums. */
            template <bool weighted>
            KESTRANE_ALWAYS_INLINE void addGroup (const TapSegment& s, int n, int g, Vec (&sum)[numChannels]) noexcept
            {
                // The newer samples turned: lanes[c][k] holds the group's taps at
                // sample n + k, and its older samples are those of lanes[c][k - 1].
                Vec lanes[numChannels][width];

                for (int c = 0; c < numChannels; ++c)
                {
                    for (int j = 0; j < width; ++j)
                        lanes[c][j] = Vec::load (s.channels[c].reads[width * g + j] + n);

                    Vec::transpose (lanes[c]);
                }

                for (int k = 0; k < width; ++k)
                    filterSample<weighted> (s, n + k, g, lanes, k);

                for (int c = 0; c < numChannels; ++c)
                {
                    Vec::transpose (lanes[c]);

                    for (int j = 0; j < width; ++j)
                        sum[c] = sum[c] + lanes[c][j];
                }
            }

            /** Sample n of group g: interpolated, filtered and weighted in its lanes. */
            template <bool weighted>
            KESTRANE_ALWAYS_INLINE void filterSample (const TapSegment& s, int n, int g, Vec (&lanes)[numChannels][width], int k) noexcept
            {
                if constexpr (coefficientsMove)
                {
                    feedback[g] = Vec::load (s.tapFeedbackAt[n] + width * g);
                    inputWeight[g] = Vec::load (s.tapInputAt[n] + width * g);
                }

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto newer = lanes[c][k];
                    const auto older = newerBefore[c][g];
                    newerBefore[c][g] = newer;
                    const auto read = newer + fraction[c][g] * (older - newer);
                    filter[c][g] = inputWeight[g] * read + feedback[g] * filter[c][g];
                    lanes[c][k] = filter[c][g] * gain[c][g];
                }

                if constexpr (weighted)
                {
                    const auto weight = Vec::load (s.weights + n * s.weightStride + width * g);

                    for (int c = 0; c < numChannels; ++c)
                        lanes[c][k] = lanes[c][k] * weight;
                }
            }

            void storeFilters (const TapSegment& s) const noexcept
            {
                for (int c = 0; c < numChannels; ++c)
                    for (int g = 0; g < numGroups; ++g)
                        filter[c][g].store (s.channels[c].state + width * g);
            }
        };

        /** The same arithmetic one sample at a time, for the samples beyond a multiple of the width. */
        static void renderScalar (const TapSegment& s, int from) noexcept
        {
            for (int c = 0; c < s.numChannels; ++c)
            {
                const auto& channel = s.channels[c];

                for (int n = from; n < s.to; ++n)
                {
                    const auto* weights = s.weights + n * s.weightStride;
                    const auto* tapInput = s.inputWeightsFor (n);
                    const auto* tapFeedback = s.feedbacksFor (n);
                    auto sum = 0.0f;

                    for (int i = 0; i < numTaps; ++i)
                    {
                        const auto newer = channel.reads[i][n];
                        const auto older = channel.reads[i][n - 1];
                        const auto v = newer + channel.fractions[i] * (older - newer);
                        const auto filtered = tapInput[i] * v + tapFeedback[i] * channel.state[i];
                        channel.state[i] = filtered;
                        sum = sum + (filtered * channel.gains[i]) * weights[i];
                    }

                    channel.out[n] = sum;
                }
            }
        }
    };

    //==============================================================================
    /** The instruction sets the tap filters can run on. Every one renders the same bits. */
    enum class LaneSet
    {
        portable,  // four plain floats: what a processor without SSE2 or NEON runs
        neon,      // four lanes, every aarch64 processor
        sse2,      // four lanes, every x86-64 processor
        avx2,      // eight lanes, x86-64 processors that have AVX2 (checked at run time)
        avx512     // sixteen lanes, x86-64 processors that have AVX-512 (checked at run time)
    };

    namespace LaneSets
    {
        /** Every set a build can have, narrowest first (isAvailable says which this one runs). */
        inline constexpr LaneSet all[] { LaneSet::portable, LaneSet::neon, LaneSet::sse2, LaneSet::avx2, LaneSet::avx512 };

        /** Whether this build has the lane set and this processor can run it. */
        bool isAvailable (LaneSet) noexcept;

        /** The widest available set, no wider than limitTo() allows; what a new engine starts with. */
        LaneSet preferred() noexcept;

        /** Keeps engines created from now on to the given set or narrower, and
            returns the limit it replaces: lets a benchmark put a whole plug-in
            on one path. */
        LaneSet limitTo (LaneSet widest) noexcept;

        const char* getName (LaneSet) noexcept;

        /** The tap renderer for an available set. */
        TapRenderFunction tapRenderer (LaneSet) noexcept;

        /** The damping's roundedExp in an available set's lanes: the same
            operations in the same order as one by one, so the same bits. */
        DampingExponentialsFunction dampingExponentials (LaneSet) noexcept;
    }
}
