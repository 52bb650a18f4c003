/*
 * Turns Size and Density into the time stretch, level exponent, tap count and ring-out time of the
 * tap tables.
 */
#include "dsp/TapTable.h"

#include <juce_core/juce_core.h>

namespace Kestrane::TapTable
{
    float timeScale (float size) noexcept
    {
        return 2.7f * size + 0.3f;
    }

    float gainExponent (float size) noexcept
    {
        return 1.0f - 0.5f * size;
    }

    int activeTapCount (float density) noexcept
    {
        // The bounds also hold a Density outside 0..1 to 4 to 16 taps.
        const auto count = juce::jmax (juce::roundToInt (12.0f * density + 4.0f), 4);
        return juce::jmin (count, numTaps);
    }

    double tailLengthSeconds (int activeTaps, float size) noexcept
    {
        // Clamped because k - 1 indexes the tables: a count of 0 uses the first tap.
        const auto k = (size_t) juce::jlimit (1, numTaps, activeTaps);
        const auto longest = juce::jmax (baseTapsL_ms[k - 1], baseTapsR_ms[k - 1]);
        return (double) ((longest * timeScale (size)) * 0.001f + 0.02f);
    }
}
