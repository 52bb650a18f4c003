#include "dsp/LaneSets.h"
#include "dsp/Lanes4.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Every lane type must give, lane by lane, the bits of the scalar expression it
// stands for; the portable type is what an ARM build ships, so it is held to
// the SSE2 type here on every operation and on the tap kernel built from them.

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    // Ordinary values of every size, and the ones arithmetic gets wrong first
    // (for the comparison with SSE2, which an ARM build has not).
    [[maybe_unused]] std::vector<float> awkwardValues()
    {
        std::vector<float> values { 0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 3.0e38f, -3.0e38f,
                                    std::numeric_limits<float>::denorm_min(), -1.0e-40f,
                                    std::numeric_limits<float>::min(), std::numeric_limits<float>::epsilon(),
                                    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN() };
        juce::Random random (11);

        while (values.size() < 64)
            values.push_back ((random.nextFloat() * 2.0f - 1.0f) * std::pow (10.0f, (float) random.nextInt ({ -30, 30 })));

        return values;
    }

    template <typename Vec>
    std::vector<float> lanesOf (Vec v)
    {
        std::vector<float> out ((size_t) Vec::width);
        v.store (out.data());
        return out;
    }

    void expectSameBits (const std::vector<float>& a, const std::vector<float>& b, const std::string& what)
    {
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ (bitsOf (a[i]), bitsOf (b[i])) << what << ", lane " << i << ": " << a[i] << " against " << b[i];
    }
}

#if KESTRANE_HAS_SSE2_LANES
TEST (Lanes4, PortableAndSse2AgreeOnEveryOperation)
{
    using Lanes4::Portable;
    using Lanes4::Sse2;
    const auto values = awkwardValues();

    // Every value meets every other in every lane position.
    for (size_t first = 0; first + 4 <= values.size(); ++first)
        for (size_t second = 0; second + 4 <= values.size(); second += 3)
        {
            const auto* a = values.data() + first;
            const auto* b = values.data() + second;
            const auto name = "values " + std::to_string (first) + " and " + std::to_string (second);
            SCOPED_TRACE (name);

            expectSameBits (lanesOf (Portable::load (a)), lanesOf (Sse2::load (a)), "load");
            expectSameBits (lanesOf (Portable::load (a) + Portable::load (b)), lanesOf (Sse2::load (a) + Sse2::load (b)), "+");
            expectSameBits (lanesOf (Portable::load (a) - Portable::load (b)), lanesOf (Sse2::load (a) - Sse2::load (b)), "-");
            expectSameBits (lanesOf (Portable::load (a) * Portable::load (b)), lanesOf (Sse2::load (a) * Sse2::load (b)), "*");
            expectSameBits (lanesOf (Portable::broadcast (a[0])), lanesOf (Sse2::broadcast (a[0])), "broadcast");

            // And each is the scalar expression, lane by lane.
            const auto sums = lanesOf (Sse2::load (a) * Sse2::load (b) + Sse2::load (b));
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ (bitsOf (sums[i]), bitsOf (a[i] * b[i] + b[i])) << "lane " << i;
        }

    expectSameBits (lanesOf (Portable::zero()), lanesOf (Sse2::zero()), "zero");
    EXPECT_EQ (bitsOf (lanesOf (Sse2::zero())[2]), 0u) << "positive zero";

    // Transposing: row r, lane c goes to row c, lane r, on both.
    Portable portableRows[4];
    Sse2 sseRows[4];
    for (int r = 0; r < 4; ++r)
    {
        portableRows[r] = Portable::load (values.data() + 4 * r);
        sseRows[r] = Sse2::load (values.data() + 4 * r);
    }

    Portable::transpose (portableRows);
    Sse2::transpose (sseRows);

    for (int r = 0; r < 4; ++r)
    {
        expectSameBits (lanesOf (portableRows[r]), lanesOf (sseRows[r]), "transpose row " + std::to_string (r));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (bitsOf (lanesOf (sseRows[r])[(size_t) c]), bitsOf (values[(size_t) (4 * c + r)]));
    }
}
#endif

// The tap kernel on each lane set against the portable one: awkward segment
// bounds, ramps moving or not, filter state carried in and out.
TEST (TapLanes, EveryLaneSetRendersThePortableBits)
{
    constexpr int numTaps = TapSegment::numTaps, history = 600, length = 300;
    juce::Random random (5);

    std::vector<std::vector<float>> lines ((size_t) numTaps, std::vector<float> (history + length));
    for (auto& line : lines)
        for (auto& x : line)
            x = random.nextFloat() * 2.0f - 1.0f;

    const float* reads[numTaps];
    float fractions[numTaps], tapInput[numTaps], tapFeedback[numTaps], gains[numTaps], initialState[numTaps];
    std::vector<float> weights ((size_t) (length * numTaps));

    for (int i = 0; i < numTaps; ++i)
    {
        reads[i] = lines[(size_t) i].data() + 1 + random.nextInt (history - 1);
        fractions[i] = random.nextFloat();
        tapFeedback[i] = random.nextFloat();
        tapInput[i] = 1.0f - tapFeedback[i];
        gains[i] = random.nextFloat();
        initialState[i] = random.nextFloat() - 0.5f;
    }

    for (auto& w : weights)
        w = random.nextFloat();

    struct Bounds
    {
        int from, to, stride;
    };
    const Bounds cases[] = { { 0, 256, 16 }, { 0, 256, 0 }, { 3, 250, 16 }, { 5, 6, 0 }, { 7, 7, 16 }, { 1, 299, 0 } };

    for (auto set : Kestrane::LaneSets::all)
    {
        if (! Kestrane::LaneSets::isAvailable (set))
            continue;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (Kestrane::LaneSets::getName (set)) + " from " + std::to_string (c.from)
                          + " to " + std::to_string (c.to) + ", stride " + std::to_string (c.stride));

            std::vector<float> expectedOut ((size_t) length, -1.0f), actualOut ((size_t) length, -1.0f);
            std::vector<float> expectedState (initialState, initialState + numTaps), actualState = expectedState;

            TapLanes<Lanes4::Portable>::renderScalar ({ reads, fractions, tapInput, tapFeedback, gains, weights.data(), c.stride,
                                                        expectedState.data(), expectedOut.data(), c.from, c.to },
                                                      c.from);
            Kestrane::LaneSets::tapRenderer (set) ({ reads, fractions, tapInput, tapFeedback, gains, weights.data(), c.stride,
                                                     actualState.data(), actualOut.data(), c.from, c.to });

            expectSameBits (actualOut, expectedOut, "output");
            expectSameBits (actualState, expectedState, "filter state");
        }
    }
}
