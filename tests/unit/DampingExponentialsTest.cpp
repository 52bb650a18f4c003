#include "dsp/LaneSets.h"
#include "dsp/TapTable.h"

#include "dsp/FloatBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

// A lane set's damping exponentials must be the C library's expf, bit for bit:
// the plain rendering takes its coefficients from expf. Each set that has a
// method of its own (the others call expf itself, as the plain floats do) is
// compared with it over every float the damping can give, and over a thin
// sample of all the others, where its method hands some lanes back to expf.

using Kestrane::bitsOf;
using Kestrane::fromBits;
using Kestrane::LaneSet;
using Kestrane::TapTable::numTaps;

namespace
{
    // damped cutoff * -2 pi / rate, from the highest cutoff (0.45 of the rate),
    // with a few ulps of margin, up to the lowest (20 Hz damped to 10 Hz) at
    // far beyond any real rate (8 MHz).
    const float mostNegativeArgument = -0.45f * 6.2831855f * 1.000001f;
    constexpr float leastNegativeArgument = -0x1p-17f;

    struct Comparison
    {
        uint64_t arguments = 0, differing = 0;
        std::ostringstream firstDifferences;

        // Sixteen arguments through the set, each held to the C library's expf.
        void compare (Kestrane::LaneSets::DampingExponentials exponentials, const float (&x)[numTaps])
        {
            float out[numTaps];
            exponentials (x, out);

            for (int i = 0; i < numTaps; ++i)
            {
                ++arguments;
                const auto expected = std::exp (x[i]);

                if (bitsOf (out[i]) != bitsOf (expected) && differing++ < 5)
                    firstDifferences << std::hexfloat << "  exp (" << x[i] << "): " << out[i] << ", the C library "
                                     << expected << "\n";
            }
        }
    };

    std::vector<LaneSet> setsWithAMethodOfTheirOwn()
    {
        std::vector<LaneSet> sets;

        for (auto set : Kestrane::LaneSets::all)
            if (Kestrane::LaneSets::isAvailable (set)
                && Kestrane::LaneSets::dampingExponentials (set) != Kestrane::LaneSets::dampingExponentials (LaneSet::portable))
                sets.push_back (set);

        return sets;
    }

    template <typename NextBits>
    Comparison compareSweep (LaneSet set, uint64_t count, NextBits&& bitsAt)
    {
        Comparison comparison;
        const auto exponentials = Kestrane::LaneSets::dampingExponentials (set);
        float x[numTaps];

        for (uint64_t n = 0; n < count; n += numTaps)
        {
            for (int i = 0; i < numTaps; ++i)
                x[i] = fromBits (bitsAt (n + (uint64_t) i));

            comparison.compare (exponentials, x);
        }

        return comparison;
    }
}

TEST (DampingExponentials, EverySetGivesTheCLibraryBitsOverEveryDampingArgument)
{
    // Negative floats grow in magnitude with their bits.
    const auto first = bitsOf (leastNegativeArgument), last = bitsOf (mostNegativeArgument);

    const auto sets = setsWithAMethodOfTheirOwn();

    if (sets.empty())
        GTEST_SKIP() << "every lane set here calls the C library's expf itself";

    for (auto set : sets)
    {
        const auto comparison = compareSweep (set, last - first + 1,
                                              [first, last] (uint64_t n)
                                              { return (uint32_t) std::min<uint64_t> (first + n, last); });
        EXPECT_EQ (comparison.differing, 0u) << Kestrane::LaneSets::getName (set) << ", of " << comparison.arguments
                                             << " arguments; the first:\n"
                                             << comparison.firstDifferences.str();
    }
}

TEST (DampingExponentials, EverySetGivesTheCLibraryBitsEverywhereElse)
{
    // Every 4099th bit pattern: both signs, zeros, denormals, the largest
    // arguments on either side of 88, infinities and NaNs.
    constexpr uint64_t stride = 4099;
    constexpr uint64_t count = (uint64_t { 1 } << 32) / stride;

    const auto sets = setsWithAMethodOfTheirOwn();

    if (sets.empty())
        GTEST_SKIP() << "every lane set here calls the C library's expf itself";

    for (auto set : sets)
    {
        const auto comparison = compareSweep (set, count, [] (uint64_t n)
                                              { return (uint32_t) (n * stride); });
        EXPECT_EQ (comparison.differing, 0u) << Kestrane::LaneSets::getName (set) << ", of " << comparison.arguments
                                             << " arguments; the first:\n"
                                             << comparison.firstDifferences.str();

        const float edges[numTaps] { 0.0f, -0.0f, 88.0f, -88.0f, 0x1.5fffffp+6f, -0x1.5fffffp+6f, 88.72283f, -103.97208f,
                                     -87.33655f, INFINITY, -INFINITY, NAN, -NAN, 1.0e-45f, -1.0e-45f, 1.0f };
        Comparison atTheEdges;
        atTheEdges.compare (Kestrane::LaneSets::dampingExponentials (set), edges);
        EXPECT_EQ (atTheEdges.differing, 0u) << Kestrane::LaneSets::getName (set) << ":\n"
                                             << atTheEdges.firstDifferences.str();
    }
}
