#pragma once

#include <cstdint>
#include <cstring>

namespace Kestrane
{
    /** The bit pattern of a float: what "the same bits" means wherever the sound is compared or sleeps. */
    inline uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** The float of a bit pattern. */
    inline float fromBits (uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }
}

/** Looks over a channel's samples for silence and for numbers that are not
    finite: the checks the engine makes on every block, written so that the
    compiler vectorises them.
*/
namespace Kestrane::SampleScan
{
    /** The first sample that is not a positive zero, or numSamples. */
    inline int firstNonSilent (const float* samples, int numSamples) noexcept
    {
        // Whole chunks at a time, so that the test vectorises; the exact sample only once one is found.
        constexpr int chunk = 32;
        auto n = 0;

        for (; n + chunk <= numSamples; n += chunk)
        {
            uint32_t bits = 0;

            for (int i = 0; i < chunk; ++i)
                bits |= bitsOf (samples[n + i]);

            if (bits != 0)
                break;
        }

        for (; n < numSamples; ++n)
            if (bitsOf (samples[n]) != 0)
                return n;

        return numSamples;
    }

    /** Whether no sample is a NaN or an infinity: x * 0 is a zero for every
    finite x and a NaN otherwise, and a sum of such terms is a NaN as soon
    as one of them is, whatever the order. So the sum is taken in sixteen
    parts side by side, which the compiler keeps in vector registers,
    rather than as one chain of additions each waiting for the last. */
    inline bool allFinite (const float* samples, int numSamples) noexcept
    {
        constexpr int lanes = 16;
        float probes[lanes] {};
        auto n = 0;

        for (; n + lanes <= numSamples; n += lanes)
            for (int i = 0; i < lanes; ++i)
                probes[i] += samples[n + i] * 0.0f;

        auto probe = 0.0f;

        for (; n < numSamples; ++n)
            probe += samples[n] * 0.0f;

        for (auto part : probes)
            probe += part;

        return probe == 0.0f;
    }

    /** How many positive zeros the samples end with. */
    inline int silentTailLength (const float* samples, int numSamples) noexcept
    {
        // Playing audio ends on a sound almost always: this stops at once.
        auto n = numSamples;

        while (n > 0 && bitsOf (samples[n - 1]) == 0)
            --n;

        return numSamples - n;
    }
}
