#pragma once

#include <array>

namespace Kestrane::TapTable
{
    inline constexpr int numTaps = 16;

    /** Tap times in milliseconds at scale 1: whole primes, both ending at 79 ms. */
    extern const std::array<float, numTaps> baseTapsL_ms;
    extern const std::array<float, numTaps> baseTapsR_ms;

    /** Linear level of each tap, -6 dB falling to -28 dB in steps of about 1.5 dB. */
    extern const std::array<float, numTaps> tapLevels;

    /** Damping factor of tap i: later taps are filtered at a lower cutoff. */
    float dampingFactor (int tapIndex) noexcept;

    /** Time scale for a Size of 0..1: 0.3 at Size 0, 3.0 at Size 1. */
    float timeScale (float size) noexcept;

    /** Exponent applied to the tap levels: larger rooms decay more slowly. */
    float gainExponent (float size) noexcept;

    /** Number of active taps for a Density of 0..1: 4 to 16, halves to even. */
    int activeTapCount (float density) noexcept;

    /** How long the room rings after the input stops, in seconds. */
    double tailLengthSeconds (int activeTaps, float size) noexcept;
}
