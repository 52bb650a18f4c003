#pragma once

#include "dsp/TapTable.h"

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
    includes nothing that a differently compiled unit could share by mistake.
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
}
