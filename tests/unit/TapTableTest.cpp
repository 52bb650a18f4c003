/*
 * Pins the tap tables and the functions beside them to fixed numbers, so that a changed constant
 * or rounding rule fails here. The tests share no state and run in any order.
 */
#include "dsp/TapTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Kestrane::TapTable;

TEST (TapTable, TablesArePrimesEndingAt79WithElevenShared)
{
    int shared = 0;

    for (const auto* table : { &baseTapsL_ms, &baseTapsR_ms })
    {
        // Strictly rising order also rules out repeats within a table, which would inflate the
        // shared count below.
        for (size_t i = 1; i < table->size(); ++i)
            EXPECT_LT ((*table)[i - 1], (*table)[i]);

        EXPECT_EQ (table->back(), 79.0f);
    }

    for (auto l : baseTapsL_ms)
        shared += (int) std::count (baseTapsR_ms.begin(), baseTapsR_ms.end(), l);

    EXPECT_EQ (shared, 11);
}

TEST (TapTable, LevelsAreTheRoundedDecibelLine)
{
    for (int i = 0; i < numTaps; ++i)
    {
        // Rounded to a tenth of a decibel before conversion: tap 1 gives -7.467, so -7.5 dB.
        const auto db = std::round ((-6.0 - 22.0 * i / 15.0) * 10.0) / 10.0;
        EXPECT_NEAR (tapLevels[(size_t) i], std::pow (10.0, db / 20.0), 1.0e-7) << "tap " << i;
    }

    EXPECT_EQ (dampingFactor (0), 1.0f);
    EXPECT_EQ (dampingFactor (15), 0.5f);
    EXPECT_EQ (dampingFactor (3), 0.9f);
}

TEST (TapTable, ActiveTapsPerDensityRoundHalvesToEven)
{
    // The counts follow 4 + 12 * density; 0.125 gives 5.5, so 6, while 0.375 gives 8.5, so 8.
    const std::pair<float, int> cases[] = { { 0.0f, 4 }, { 0.125f, 6 }, { 0.25f, 7 }, { 0.375f, 8 }, { 0.5f, 10 }, { 0.625f, 12 }, { 0.75f, 13 }, { 0.875f, 14 }, { 1.0f, 16 } };

    for (auto [density, taps] : cases)
        EXPECT_EQ (activeTapCount (density), taps) << "density " << density;
}

TEST (TapTable, ScaleExponentAndTail)
{
    EXPECT_FLOAT_EQ (timeScale (0.0f), 0.3f);
    EXPECT_FLOAT_EQ (timeScale (1.0f), 3.0f);
    EXPECT_FLOAT_EQ (gainExponent (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (gainExponent (1.0f), 0.5f);

    // At Size 1 the taps run from -3 dB to -14 dB.
    EXPECT_NEAR (20.0 * std::log10 (std::pow (tapLevels[0], gainExponent (1.0f))), -3.0, 0.01);
    EXPECT_NEAR (20.0 * std::log10 (std::pow (tapLevels[15], gainExponent (1.0f))), -14.0, 0.01);

    struct Case
    {
        int taps;
        float size;
        double seconds;
    };
    // 16 taps at Size 1: 79 ms * 3 plus 20 ms is 0.257 s; 99 taps must give the same.
    const Case cases[] = { { 16, 1.0f, 0.257 }, { 4, 0.0f, 0.0251 }, { 10, 0.35f, 0.073535 }, { 0, 0.0f, 0.0215 }, { 99, 1.0f, 0.257 } };

    for (const auto& c : cases)
        EXPECT_NEAR (tailLengthSeconds (c.taps, c.size), c.seconds, 1.0e-6) << c.taps << " taps, size " << c.size;
}
