#include "dsp/TapTable.h"

#include <juce_core/juce_core.h>

namespace Kestrane::TapTable
{
    const std::array<float, numTaps> baseTapsL_ms { 3, 7, 11, 13, 17, 23, 29, 31, 37, 41, 47, 53, 59, 67, 71, 79 };
    const std::array<float, numTaps> baseTapsR_ms { 5, 7, 13, 17, 19, 23, 29, 37, 41, 43, 53, 59, 61, 67, 73, 79 };

    const std::array<float, numTaps> tapLevels { 0.5011872f, 0.4216965f, 0.3589219f, 0.3019952f,
                                                 0.2540973f, 0.2162718f, 0.1819701f, 0.1531087f,
                                                 0.1303167f, 0.1096478f, 0.09225714f, 0.07852356f,
                                                 0.06606934f, 0.05559042f, 0.04731512f, 0.03981072f };

    float dampingFactor (int tapIndex) noexcept
    {
        return 1.0f - ((float) tapIndex / 30.0f);
    }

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
        const auto count = juce::jmax (juce::roundToInt (12.0f * density + 4.0f), 4);
        return juce::jmin (count, numTaps);
    }

    double tailLengthSeconds (int activeTaps, float size) noexcept
    {
        const auto k = (size_t) juce::jlimit (1, numTaps, activeTaps);
        const auto longest = juce::jmax (baseTapsL_ms[k - 1], baseTapsR_ms[k - 1]);
        return (double) ((longest * timeScale (size)) * 0.001f + 0.02f);
    }
}
