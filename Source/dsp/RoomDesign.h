#pragma once

#include <algorithm>
#include <array>
#include <cmath>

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
        tap gains. Each gives the correctly rounded float: the function in
        double, rounded once to float. A double result lies within an ulp of
        double (2^-29 of a float's ulp) of the true value, so it rounds to
        the same float as the true value unless that lies that close to
        halfway between two floats; tools/LibmSweep.cpp shows that no argument
        the engine can pass comes near that, so any C library whose double
        functions are that accurate gives these bits (glibc on x86-64 and
        aarch64, the Windows C runtime), whatever its float functions do.
    */
    inline float roundedTan (float x) noexcept { return (float) std::tan ((double) x); }
    inline float roundedExp (float x) noexcept { return (float) std::exp ((double) x); }
    inline float roundedPow (float base, float exponent) noexcept { return (float) std::pow ((double) base, (double) exponent); }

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
