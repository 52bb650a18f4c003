#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

/** The numbers that make the room what it is, apart from the tap table.

    The engine renders with them, the plain reference rendering in the tests
    renders with them in its own way, and the Tone parameter shows its value
    in hertz with the same law. Change the sound here and everything follows.
    Plain C++ (no framework), so that tools/LibmSweep.cpp can read it too.
*/
namespace Kestrane::RoomDesign
{
    /** The float functions the sound is made with: the tone filter's tangent,
        the tap damping's exponentials and the powers of the tone law and the
        tap gains. Each gives the correctly rounded float, whatever the C
        library's float functions do: the function in double, rounded once to
        float. A double within a few ulps of the exact value rounds to the
        float the exact value rounds to unless that lies near halfway between
        two floats; where the double lies within 2^8 of its ulps of halfway
        (a chance of about one in a million), the function is taken again in
        long double, whose eleven or more further bits decide.
        tools/LibmSweep.cpp shows that no argument the engine can pass lies
        nearer than half an ulp of double to halfway, so long double always
        decides rightly, and any double function whose error is below 2^8 ulps
        gives these bits (the C libraries of x86-64 and aarch64 Linux and of
        Windows, and expInDouble below).
    */
    namespace Rounding
    {
        // In an unnamed namespace, so that every unit compiles its own: the
        // AVX2 and AVX-512 units compile the damping's exponentials for their
        // instruction sets, and their copies must never stand in for the
        // plain units' ones.
        namespace
        {
            inline uint64_t bitsOfDouble (double y) noexcept
            {
                uint64_t bits;
                std::memcpy (&bits, &y, sizeof (bits));
                return bits;
            }

            /** Whether rounding y to float could go another way than rounding the
            exact value does. Rounding a double in float's normal range to float
            drops the low 29 bits of its significand; halfway is where they are
            2^28. Outside that range (and for infinities and NaNs) the answer is
            yes, which sends the rare result there to long double too. */
            inline bool isNearHalfway (double y) noexcept
            {
                constexpr uint64_t halfway = uint64_t (1) << 28, margin = uint64_t (1) << 8;
                const auto magnitude = std::abs (y);

                // Without a branch, so that a loop of these runs in vector lanes.
                const auto inNormalRange = (magnitude >= 0x1p-126) & (magnitude < 0x1p127);
                const auto dropped = bitsOfDouble (y) & ((uint64_t (1) << 29) - 1);
                return (! inNormalRange) | (dropped - (halfway - margin) < 2 * margin);
            }

            /** e^x in double, for |x| up to a few hundred, within a few ulps: the
                tap damping asks for sixteen at every step of a Tone glide, and this
                costs a fraction of the C library's exp. x = k ln 2 + r with k whole
                and |r| <= ln 2 / 2, so e^x = 2^k e^r; k is x / ln 2 rounded (adding
                1.5 * 2^52 rounds a double to a whole number, which the low bits of
                the sum then hold), ln 2 in two parts, the first with enough
                trailing zeros that k times it is exact, and e^r is its Taylor
                series up to r^13 / 13!, whose remainder is below 2^-57 there.
                Only arithmetic and bit operations, so that a loop of them runs
                in vector lanes. */
            inline double expInDouble (double x) noexcept
            {
                constexpr double ln2High = 0x1.62e42feep-1, ln2Low = 0x1.a39ef35793c76p-33, oneOverLn2 = 0x1.71547652b82fep0;
                constexpr double roundingShift = 0x1.8p52;
                const auto shifted = x * oneOverLn2 + roundingShift;
                const auto k = shifted - roundingShift;
                const auto r = (x - k * ln2High) - k * ln2Low;

                // 1 / n!, for n = 0..13.
                constexpr auto inverseFactorials = []
                {
                    std::array<double, 14> terms { 1.0 };

                    for (size_t n = 1; n < terms.size(); ++n)
                        terms[n] = terms[n - 1] / (double) n;

                    return terms;
                }();

                // The series by Estrin's scheme: the terms in pairs, the pairs in
                // pairs with r^2, and so on, so that the processor works on
                // several products at once instead of waiting on each in turn.
                const auto& c = inverseFactorials;
                const auto r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
                const auto low = ((c[0] + c[1] * r) + (c[2] + c[3] * r) * r2) + ((c[4] + c[5] * r) + (c[6] + c[7] * r) * r2) * r4;
                const auto high = ((c[8] + c[9] * r) + (c[10] + c[11] * r) * r2) + (c[12] + c[13] * r) * r4;
                const auto series = low + high * r8;

                // 2^k: k, from the low bits of the shifted sum, plus the bias, in the exponent field.
                uint64_t shiftedBits, shiftBits;
                std::memcpy (&shiftedBits, &shifted, sizeof (shiftedBits));
                std::memcpy (&shiftBits, &roundingShift, sizeof (shiftBits));
                const auto exponentBits = (shiftedBits - shiftBits + 1023) << 52;
                double powerOfTwo;
                std::memcpy (&powerOfTwo, &exponentBits, sizeof (powerOfTwo));
                return series * powerOfTwo;
            }

            /** A double value of exp (x) rounded to float, or exp (x) taken
                again in long double where the double lies near halfway. */
            inline float roundedFromDoubleExp (float x, double y) noexcept
            {
                return isNearHalfway (y) ? (float) std::exp ((long double) x) : (float) y;
            }

            /** roundedFromDoubleExp (x, expInDouble (x)) of each of numValues
                arguments, in loops the compiler runs in the vector lanes of the
                unit's instruction set, then the rare one near halfway again in
                long double, one by one. */
            template <int numValues>
            void roundedExps (const float (&x)[numValues], float (&out)[numValues]) noexcept
            {
                double y[numValues];
                int numNearHalfway = 0;

                for (int i = 0; i < numValues; ++i)
                    y[i] = expInDouble ((double) x[i]);

                for (int i = 0; i < numValues; ++i)
                {
                    out[i] = (float) y[i];
                    numNearHalfway += isNearHalfway (y[i]) ? 1 : 0;
                }

                if (numNearHalfway > 0)
                    for (int i = 0; i < numValues; ++i)
                        out[i] = roundedFromDoubleExp (x[i], y[i]);
            }
        }
    }

    inline float roundedTan (float x) noexcept
    {
        const auto y = std::tan ((double) x);
        return Rounding::isNearHalfway (y) ? (float) std::tan ((long double) x) : (float) y;
    }

    /** For arguments from -700 to 700 (the damping's lie between -3 and 0). */
    inline float roundedExp (float x) noexcept
    {
        return Rounding::roundedFromDoubleExp (x, Rounding::expInDouble ((double) x));
    }

    inline float roundedPow (float base, float exponent) noexcept
    {
        const auto y = std::pow ((double) base, (double) exponent);
        return Rounding::isNearHalfway (y) ? (float) std::pow ((long double) base, (long double) exponent) : (float) y;
    }

    /** Schroeder allpass stages after the taps, in processing order; both channels alike. */
    inline constexpr int numAllpassStages = 4;
    inline constexpr std::array<double, numAllpassStages> allpassTimesSeconds { 0.005, 0.007, 0.011, 0.013 };
    inline constexpr std::array<float, numAllpassStages> allpassGains { 0.5f, 0.55f, 0.6f, 0.65f };

    /** How far back a tap can read; longer delays read at this limit. */
    inline constexpr double longestTapSeconds = 0.5;

    /** Ramp times of the smoothed settings, and of a tap fading in or out. */
    inline constexpr double amountRampSeconds = 0.05;
    inline constexpr double toneRampSeconds = 0.1;
    inline constexpr double tapRampSeconds = 0.05;

    /** Ramp time of the output gain (the processor's, after the room). */
    inline constexpr double outputGainRampSeconds = 0.03;

    /** How long the room of one Size takes to fade into the room of the next (SizeFade). */
    inline constexpr double sizeFadeSeconds = 0.03;

    /** How alike the fade's gains take the two rooms to be: 0 unrelated, 1 the same (SizeFade::incomingGain). */
    inline constexpr double sizeFadeRoomLikeness = 0.25;

    /** The tone cutoff is only recomputed once the gliding value has moved by more than this fraction. */
    inline constexpr float cutoffRefreshStep = 0.01f;

    /** pi, and -2 pi as the float the tap damping coefficients are computed with. */
    inline constexpr float pi = 3.14159265358979323846f;
    inline constexpr float minusTwoPi = -6.2831855f;

    /** The tone law: exponential from 200 Hz at Tone 0, 80 times higher (16 kHz) at Tone 1. */
    inline constexpr float toneLawLowestHz = 200.0f;
    inline constexpr float toneLawSpan = 80.0f;

    /** Tone 0..1 to hertz. */
    inline float toneLawHz (float tone) noexcept
    {
        return roundedPow (toneLawSpan, tone) * toneLawLowestHz;
    }

    /** Hertz back to Tone, the inverse of the law (unlimited; 0 for what is not a frequency). */
    inline float toneForHz (float hz) noexcept
    {
        if (! (hz > 0.0f))
            return 0.0f;

        return (float) (std::log ((double) hz / (double) toneLawLowestHz) / std::log ((double) toneLawSpan));
    }

    /** Limits of the tone cutoff: 20 Hz, and 0.45 times the sample rate (below Nyquist at any rate). */
    inline constexpr float lowestCutoffHz = 20.0f;
    inline constexpr double highestCutoffOfSampleRate = 0.45;

    /** A frequency kept within the limits of the tone cutoff. */
    inline float limitedCutoffHz (float hz, double sampleRate) noexcept
    {
        return std::clamp (hz, lowestCutoffHz, (float) (sampleRate * highestCutoffOfSampleRate));
    }

    /** The cutoff the tone filter uses: the law, kept within the limits. */
    inline float toneCutoffHz (float tone, double sampleRate) noexcept
    {
        return limitedCutoffHz (toneLawHz (tone), sampleRate);
    }

    /** The tone filter's first-order low-pass at a cutoff, as the framework's
        unnormalised coefficients { b0, b1, a0, a1 } (the bilinear transform,
        n = tan (pi cutoff / rate)). */
    inline std::array<float, 4> toneLowPass (double sampleRate, float cutoffHz) noexcept
    {
        const auto n = roundedTan (pi * cutoffHz / (float) sampleRate);
        return { n, n, n + 1.0f, n - 1.0f };
    }

    /** The same low-pass as the filter runs it, divided through by a0:
        { b0, b1, a1 }. Divided as the framework's IIR coefficients divide
        (each multiplied by 1 / a0), so the bits are the ones a filter built
        from toneLowPass by the framework would use. */
    inline std::array<float, 3> normalisedToneLowPass (double sampleRate, float cutoffHz) noexcept
    {
        const auto [b0, b1, a0, a1] = toneLowPass (sampleRate, cutoffHz);
        const auto a0Inverse = 1.0f / a0;
        return { b0 * a0Inverse, b1 * a0Inverse, a1 * a0Inverse };
    }
}
