#include "dsp/SampleScan.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Kestrane::SampleScan;

namespace
{
    // Lengths and positions on both sides of the 32-sample chunks and 16-wide
    // lanes the scans work in, where a mistake in the chunking would show.
    constexpr int lengths[] = { 0, 1, 15, 16, 17, 31, 32, 33, 64, 100 };

    std::vector<float> silence (int length)
    {
        return std::vector<float> ((size_t) length, 0.0f);
    }
}

// Only a positive zero is silence: a negative zero or the smallest denormal is
// a sample the engine must not skip.
TEST (SampleScan, SilenceIsOnlyPositiveZerosAtEitherEnd)
{
    const float sounds[] = { 1.0f, -0.0f, std::numeric_limits<float>::denorm_min() };

    for (const auto length : lengths)
    {
        auto samples = silence (length);
        EXPECT_EQ (firstNonSilent (samples.data(), length), length) << "silence of " << length;
        EXPECT_EQ (silentTailLength (samples.data(), length), length) << "silence of " << length;

        for (int at = 0; at < length; ++at)
            for (const auto sound : sounds)
            {
                samples = silence (length);
                samples[(size_t) at] = sound;
                EXPECT_EQ (firstNonSilent (samples.data(), length), at) << sound << " at " << at << " of " << length;
                EXPECT_EQ (silentTailLength (samples.data(), length), length - at - 1) << sound << " at " << at << " of " << length;

                samples.back() = 1.0f;  // a later sound changes the tail, not the first sound
                EXPECT_EQ (firstNonSilent (samples.data(), length), at) << "and a sound at the end";
                EXPECT_EQ (silentTailLength (samples.data(), length), 0) << "and a sound at the end";
            }
    }
}

TEST (SampleScan, AllFiniteFindsAnyNaNOrInfinity)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (const auto length : lengths)
    {
        std::vector<float> samples ((size_t) length, std::numeric_limits<float>::max());
        EXPECT_TRUE (allFinite (samples.data(), length)) << "largest finite samples, " << length;

        for (int at = 0; at < length; ++at)
            for (const auto value : bad)
            {
                auto broken = samples;
                broken[(size_t) at] = value;
                EXPECT_FALSE (allFinite (broken.data(), length)) << value << " at " << at << " of " << length;
            }
    }
}
