#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace Kestrane::TapTable
{
    inline constexpr int numTaps = 16;

    /** Tap times in milliseconds at scale 1: whole primes, both ending at 79 ms. */
    inline constexpr std::array<float, numTaps> baseTapsL_ms { 3, 7, 11, 13, 17, 23, 29, 31, 37, 41, 47, 53, 59, 67, 71, 79 };
    inline constexpr std::array<float, numTaps> baseTapsR_ms { 5, 7, 13, 17, 19, 23, 29, 37, 41, 43, 53, 59, 61, 67, 73, 79 };

    /** Linear level of each tap, -6 dB falling to -28 dB in steps of about 1.5 dB. */
    inline constexpr std::array<float, numTaps> tapLevels { 0.5011872f, 0.4216965f, 0.3589219f, 0.3019952f,
                                                            0.2540973f, 0.2162718f, 0.1819701f, 0.1531087f,
                                                            0.1303167f, 0.1096478f, 0.09225714f, 0.07852356f,
                                                            0.06606934f, 0.05559042f, 0.04731512f, 0.03981072f };

    /** Damping factor of tap i: later taps are filtered at a lower cutoff. */
    constexpr float dampingFactor (int tapIndex) noexcept
    {
        return 1.0f - ((float) tapIndex / 30.0f);
    }

    /** Time scale for a Size of 0..1: 0.3 at Size 0, 3.0 at Size 1. */
    inline float timeScale (float size) noexcept
    {
        return 2.7f * size + 0.3f;
    }

    /** Exponent applied to the tap levels: larger rooms decay more slowly. */
    inline float gainExponent (float size) noexcept
    {
        return 1.0f - 0.5f * size;
    }

    /** Number of active taps for a Density of 0..1: 4 to 16, halves to even
        (std::lrint rounds to the nearest, halves to even, in the default mode). */
    inline int activeTapCount (float density) noexcept
    {
        const auto count = std::max ((int) std::lrint (12.0f * density + 4.0f), 4);
        return std::min (count, numTaps);
    }

    /** How long the room rings after the input stops, in seconds. */
    inline double tailLengthSeconds (int activeTaps, float size) noexcept
    {
        const auto k = (size_t) std::clamp (activeTaps, 1, numTaps);
        const auto longest = std::max (baseTapsL_ms[k - 1], baseTapsR_ms[k - 1]);
        return (double) ((longest * timeScale (size)) * 0.001f + 0.02f);
    }
}
