#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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
        float. A double function within an ulp or two of the exact value
        rounds to the float the exact value rounds to, unless that lies within
        a few ulps of double of halfway between two floats; there the function
        is taken in long double, whose eleven or more further bits decide (a
        chance of about one in a hundred million; tools/LibmSweep.cpp shows
        that no argument the engine can pass lies nearer than half an ulp of
        double to halfway, so long double always decides rightly).
    */
    namespace Rounding
    {
        /** Whether rounding y to float could go the other way than rounding
            the exact value does: y within four of its ulps of halfway. */
        inline bool isNearHalfway (double y) noexcept
        {
            const auto nearest = (float) y;
            const auto towardsY = (double) nearest < y ? std::numeric_limits<float>::infinity()
                                                       : -std::numeric_limits<float>::infinity();
            const auto halfway = ((double) nearest + (double) std::nextafter (nearest, towardsY)) * 0.5;
            const auto ulp = std::nextafter (y, std::numeric_limits<double>::infinity()) - y;
            return std::abs (y - halfway) < 4.0 * ulp;
        }
    }

    inline float roundedTan (float x) noexcept
    {
        const auto y = std::tan ((double) x);
        return Rounding::isNearHalfway (y) ? (float) std::tan ((long double) x) : (float) y;
    }

    inline float roundedExp (float x) noexcept
    {
        const auto y = std::exp ((double) x);
        return Rounding::isNearHalfway (y) ? (float) std::exp ((long double) x) : (float) y;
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

    /** The pole of a tap's one-pole damping low-pass at a cutoff: exp (-2 pi cutoff / rate). */
    inline float dampingPole (float cutoffHz, float sampleRate) noexcept
    {
        return roundedExp ((cutoffHz * minusTwoPi) / sampleRate);
    }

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
