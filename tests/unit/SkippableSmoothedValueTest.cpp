#include "dsp/SkippableSmoothedValue.h"

#include "dsp/FloatBits.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using Kestrane::bitsOf;
using Kestrane::SkippableSmoothedValue;

namespace
{
    // One unit of the last place between 0.5 and 1.
    constexpr float unitAtHalf = 0x1p-24f;

    struct Glide
    {
        const char* name;
        float from, to;
        int steps;
        bool skips;  // whether a glide this long should skip any samples at all
    };

    // Glides through binades either way, onto a power of two, with steps that
    // round halfway (from an odd start, so the first difference is not the
    // rest's), with a step too small to move the value, and below zero.
    const std::array<Glide, 10> glides { {
        { "up through every binade from zero", 0.0f, 1.0f, 4800, true },
        { "down through every binade to zero", 1.0f, 0.0f, 4800, true },
        { "down onto a power of two", 0.75f, 0.5f, 1000, true },
        // Steps of 1.4 units go down one unit at a time to 0.5 + 1 unit; the
        // next sum lies 0.4 units below 0.5, on the finer grid there.
        { "down past a power of two by less than a unit", 0.5f + 20 * unitAtHalf, 0.5f - 50 * unitAtHalf, 50, true },
        { "across one power of two", 0.3f, 0.7f, 441, true },
        { "halfway steps of 1.5 units from an odd start", 0.5f + 3 * unitAtHalf, 0.5f + 1503 * unitAtHalf, 1000, true },
        { "halfway steps of 2.5 units from an odd start", 0.5f + 7 * unitAtHalf, 0.5f + 2507 * unitAtHalf, 1000, true },
        { "halfway steps of half a unit from an odd start", 0.5f + 5 * unitAtHalf, 0.5f + 505 * unitAtHalf, 1000, true },
        { "steps too small to move the value", 0.9f, 0.9f + 100 * 2 * unitAtHalf, 4800, true },
        { "negative values, never skipped", -0.9f, -0.1f, 960, false },
    } };

    // Ranges around the value and limits on the stretch, taken in turn.
    constexpr std::array<float, 4> below { 1.0e-4f, 3.0e-3f, 0.5f, 0.0f };
    constexpr std::array<float, 3> above { 2.0e-3f, 1.0e-5f, 0.5f };
    constexpr std::array<int, 3> longest { 3, 17, 100000 };
}

// Skips stretches with every range and limit in turn and keeps an ordinary
// SmoothedValue stepping sample by sample beside it: after each stretch the
// two hold the same bits, and every value skipped lay within the range.
TEST (SkippableSmoothedValue, SkippingLandsOnTheBitsOfSteppingThrough)
{
    for (const auto& glide : glides)
    {
        SCOPED_TRACE (glide.name);

        juce::SmoothedValue<float> plain;
        SkippableSmoothedValue skippable;
        plain.reset ((double) glide.steps, 1.0);
        skippable.reset ((double) glide.steps, 1.0);
        plain.setCurrentAndTargetValue (glide.from);
        skippable.setCurrentAndTargetValue (glide.from);
        plain.setTargetValue (glide.to);
        skippable.setTargetValue (glide.to);

        auto skipped = 0;

        for (int n = 0, turn = 0; n < glide.steps + 10; ++turn)
        {
            const auto value = plain.getCurrentValue();
            const auto low = value - below[(size_t) turn % below.size()];
            const auto high = value + above[(size_t) turn % above.size()];
            const auto limit = longest[(size_t) turn % longest.size()];
            const auto stretch = skippable.stepsWithin (low, high, limit);

            ASSERT_LE (stretch, limit);

            if (stretch > 0)
            {
                for (int k = 0; k < stretch; ++k)
                {
                    const auto next = plain.getNextValue();
                    ASSERT_TRUE (next >= low && next <= high) << "sample " << n + k << ": " << next << " outside " << low << ".." << high;
                }

                skippable.stepOver (stretch);
                skipped += stretch;
                n += stretch;
            }
            else
            {
                ASSERT_EQ (bitsOf (skippable.getNextValue()), bitsOf (plain.getNextValue())) << "sample " << n;
                ++n;
            }

            ASSERT_EQ (bitsOf (skippable.getCurrentValue()), bitsOf (plain.getCurrentValue())) << "after sample " << n;
            ASSERT_EQ (skippable.isSmoothing(), plain.isSmoothing());
        }

        EXPECT_EQ (skipped > 0, glide.skips) << skipped << " samples skipped";
    }
}

// A new target gives a new step, so what the glide learnt of the old one goes;
// the same target again, as a host's block hands it, changes nothing.
TEST (SkippableSmoothedValue, ANewTargetForgetsTheOldStep)
{
    juce::SmoothedValue<float> plain;
    SkippableSmoothedValue skippable;

    plain.reset (1000.0, 1.0);
    skippable.reset (1000.0, 1.0);
    plain.setCurrentAndTargetValue (0.6f);
    skippable.setCurrentAndTargetValue (0.6f);

    const auto stepBoth = [&] (int count)
    {
        for (int n = 0; n < count; ++n)
            ASSERT_EQ (bitsOf (skippable.getNextValue()), bitsOf (plain.getNextValue()));
    };

    plain.setTargetValue (0.9f);
    skippable.setTargetValue (0.9f);
    stepBoth (5);
    ASSERT_GT (skippable.stepsWithin (0.0f, 1.0f, 10), 0);

    skippable.setTargetValue (0.9f);
    EXPECT_GT (skippable.stepsWithin (0.0f, 1.0f, 10), 0) << "the same target kept the step";

    plain.setTargetValue (0.61f);
    skippable.setTargetValue (0.61f);
    EXPECT_EQ (skippable.stepsWithin (0.0f, 1.0f, 10), 0) << "a new target's step is not yet known";

    stepBoth (2);
    const auto stretch = skippable.stepsWithin (0.0f, 1.0f, 10);
    ASSERT_GT (stretch, 0);
    skippable.stepOver (stretch);

    for (int n = 0; n < stretch; ++n)
        plain.getNextValue();

    EXPECT_EQ (bitsOf (skippable.getCurrentValue()), bitsOf (plain.getCurrentValue()));
}
