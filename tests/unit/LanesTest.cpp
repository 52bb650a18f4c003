#include "dsp/Lanes.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapLanes.h"

#include <juce_core/juce_core.h>

#include "dsp/SampleScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Kestrane::TapLanes;
using Kestrane::TapRenderFunction;
using Kestrane::TapSegment;

// Every lane type must give, lane by lane, the bits of the scalar expression it
// stands for; the portable type is the plain-float path every build keeps, so
// the SSE2 and NEON types are held to it here on every operation and on the tap
// kernel built from them.

using Kestrane::bitsOf;

namespace
{
    // Ordinary values of every size, and the ones arithmetic gets wrong first
    // (for the comparison with the build's four-wide vector type).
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

namespace
{
    // Every value meets every other in every lane position, through every
    // operation and the transpose, on the portable type and on Vec.
    template <typename Vec>
    void expectPortableBitsOnEveryOperation()
    {
        using Kestrane::Lanes::Portable;
        const auto values = awkwardValues();

        for (size_t first = 0; first + 4 <= values.size(); ++first)
            for (size_t second = 0; second + 4 <= values.size(); second += 3)
            {
                const auto* a = values.data() + first;
                const auto* b = values.data() + second;
                const auto name = "values " + std::to_string (first) + " and " + std::to_string (second);
                SCOPED_TRACE (name);

                expectSameBits (lanesOf (Portable::load (a)), lanesOf (Vec::load (a)), "load");
                expectSameBits (lanesOf (Portable::load (a) + Portable::load (b)), lanesOf (Vec::load (a) + Vec::load (b)), "+");
                expectSameBits (lanesOf (Portable::load (a) - Portable::load (b)), lanesOf (Vec::load (a) - Vec::load (b)), "-");
                expectSameBits (lanesOf (Portable::load (a) * Portable::load (b)), lanesOf (Vec::load (a) * Vec::load (b)), "*");
                expectSameBits (lanesOf (Portable::broadcast (a[0])), lanesOf (Vec::broadcast (a[0])), "broadcast");
                expectSameBits (lanesOf (Portable::load (a).magnitude()), lanesOf (Vec::load (a).magnitude()), "magnitude");
                expectSameBits (lanesOf (Portable::larger (Portable::load (a), Portable::load (b))),
                                lanesOf (Vec::larger (Vec::load (a), Vec::load (b))), "larger");

                // And each is the scalar expression, lane by lane, never a fused multiply-add.
                const auto sums = lanesOf (Vec::load (a) * Vec::load (b) + Vec::load (b));
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_EQ (bitsOf (sums[i]), bitsOf (a[i] * b[i] + b[i])) << "lane " << i;
            }

        expectSameBits (lanesOf (Portable::zero()), lanesOf (Vec::zero()), "zero");
        EXPECT_EQ (bitsOf (lanesOf (Vec::zero())[2]), 0u) << "positive zero";

        // Transposing: row r, lane c goes to row c, lane r, on both.
        Portable portableRows[4];
        Vec rows[4];
        for (int r = 0; r < 4; ++r)
        {
            portableRows[r] = Portable::load (values.data() + 4 * r);
            rows[r] = Vec::load (values.data() + 4 * r);
        }

        Portable::transpose (portableRows);
        Vec::transpose (rows);

        for (int r = 0; r < 4; ++r)
        {
            expectSameBits (lanesOf (portableRows[r]), lanesOf (rows[r]), "transpose row " + std::to_string (r));
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ (bitsOf (lanesOf (rows[r])[(size_t) c]), bitsOf (values[(size_t) (4 * c + r)]));
        }
    }
}

#if KESTRANE_HAS_SSE2_LANES
TEST (Lanes, PortableAndSse2AgreeOnEveryOperation)
{
    expectPortableBitsOnEveryOperation<Kestrane::Lanes::Sse2>();
}
#endif

#if KESTRANE_HAS_NEON_LANES
TEST (Lanes, PortableAndNeonAgreeOnEveryOperation)
{
    expectPortableBitsOnEveryOperation<Kestrane::Lanes::Neon>();
}
#endif

// A build whose instruction set check went wrong would quietly run the
// portable lanes: each architecture's four-wide set must be there and chosen.
TEST (LaneSets, EachArchitectureStartsOnItsOwnVectorSet)
{
    using Kestrane::LaneSet;
    namespace LaneSets = Kestrane::LaneSets;

#if defined(__aarch64__)
    EXPECT_TRUE (LaneSets::isAvailable (LaneSet::neon));
    EXPECT_FALSE (LaneSets::isAvailable (LaneSet::sse2));
    EXPECT_EQ (LaneSets::preferred(), LaneSet::neon) << LaneSets::getName (LaneSets::preferred());
#elif defined(__x86_64__)
    EXPECT_TRUE (LaneSets::isAvailable (LaneSet::sse2));
    EXPECT_FALSE (LaneSets::isAvailable (LaneSet::neon));
    EXPECT_GE (LaneSets::preferred(), LaneSet::sse2) << LaneSets::getName (LaneSets::preferred());
#endif

    // Limited to the portable set, a new engine takes it on any processor.
    const auto previous = LaneSets::limitTo (LaneSet::portable);
    EXPECT_EQ (LaneSets::preferred(), LaneSet::portable);
    LaneSets::limitTo (previous);
}

// The damping's exponentials on each lane set against the one-by-one function
// (each path's halfway test and long double included): every STRIDE-th float the damping can
// be given (each tap's share of 10 Hz at 192 kHz up to 0.45 of any rate), then
// the edges: both zeros, the ends, either side of where x / ln 2 rounds to the
// next whole number, and arguments far outside the damping's.
TEST (LaneSets, DampingExponentialsGiveTheOneByOneBitsOnEveryLaneSet)
{
    namespace RoomDesign = Kestrane::RoomDesign;
    constexpr int numTaps = TapSegment::numTaps;
    constexpr uint32_t stride = 11;

    std::vector<float> arguments;
    const auto nearest = RoomDesign::minusTwoPi * 10.0f / 192000.0f;
    const auto farthest = RoomDesign::minusTwoPi * (float) RoomDesign::highestCutoffOfSampleRate;

    for (auto bits = bitsOf (nearest); bits <= bitsOf (farthest); bits += stride)
        arguments.push_back (Kestrane::fromBits (bits));

    for (float edge : { 0.0f, -0.0f, nearest, farthest, std::numeric_limits<float>::denorm_min(), -1.0e-30f, 1.0f, -700.0f, 700.0f })
        arguments.push_back (edge);

    for (int k = -12; k <= 12; ++k)
    {
        const auto boundary = (float) ((k + 0.5) * 0.69314718055994530942);
        arguments.insert (arguments.end(), { std::nextafter (boundary, -1000.0f), boundary, std::nextafter (boundary, 1000.0f) });
    }

    while (arguments.size() % numTaps != 0)
        arguments.push_back (farthest);

    for (auto set : Kestrane::LaneSets::all)
    {
        if (! Kestrane::LaneSets::isAvailable (set))
            continue;

        const auto exponentials = Kestrane::LaneSets::dampingExponentials (set);
        uint64_t differing = 0;

        for (size_t start = 0; start < arguments.size(); start += numTaps)
        {
            float x[numTaps];
            float lanes[numTaps];
            std::copy_n (arguments.begin() + (std::ptrdiff_t) start, numTaps, x);
            exponentials (x, lanes);

            for (int i = 0; i < numTaps; ++i)
            {
                const auto one = RoomDesign::roundedExp (x[i]);

                if (bitsOf (lanes[i]) != bitsOf (one) && differing++ < 5)
                    ADD_FAILURE() << Kestrane::LaneSets::getName (set) << std::hexfloat << ": exp (" << x[i] << ") is "
                                  << lanes[i] << " in lanes, " << one << " one by one";
            }
        }

        EXPECT_EQ (differing, 0u) << Kestrane::LaneSets::getName (set) << ", of " << arguments.size() << " arguments";
    }
}

// The tap kernel on each lane set against the portable one: awkward segment
// bounds, ramps moving or not (or standing with taps on and off), coefficients
// holding or changing from sample to sample, filter state carried in and out,
// one channel, two, or the four of two rooms going through together (each
// must come out as it would alone). Segments of one, two and a few sixteens
// with every tap on or off hold where the staggered taps start and stop.
TEST (TapLanes, EveryLaneSetRendersThePortableBits)
{
    constexpr int numTaps = TapSegment::numTaps, history = 600, length = 300;
    juce::Random random (5);

    struct ChannelData
    {
        std::vector<std::vector<float>> lines;
        const float* reads[numTaps];
        float fractions[numTaps], gains[numTaps], initialState[numTaps];
    };

    ChannelData channels[TapSegment::maxChannels];

    for (auto& channel : channels)
    {
        // Room for what a kernel may address (never read) beyond the samples it reads.
        channel.lines.assign ((size_t) numTaps, std::vector<float> (history + length + TapSegment::readMargin));
        for (auto& line : channel.lines)
            for (auto& x : line)
                x = random.nextFloat() * 2.0f - 1.0f;

        for (int i = 0; i < numTaps; ++i)
        {
            channel.reads[i] = channel.lines[(size_t) i].data() + 1 + TapSegment::readMargin
                               + random.nextInt (history - 1 - TapSegment::readMargin);
            channel.fractions[i] = random.nextFloat();
            channel.gains[i] = random.nextFloat();
            channel.initialState[i] = random.nextFloat() - 0.5f;
        }
    }

    // One set of coefficients for the whole segment, and one per sample (as while Tone glides).
    float tapInput[numTaps], tapFeedback[numTaps];
    std::vector<std::vector<float>> inputRows ((size_t) length), feedbackRows ((size_t) length);
    std::vector<const float*> inputAt ((size_t) length), feedbackAt ((size_t) length);

    for (int i = 0; i < numTaps; ++i)
    {
        tapFeedback[i] = random.nextFloat();
        tapInput[i] = 1.0f - tapFeedback[i];
    }

    for (size_t n = 0; n < (size_t) length; ++n)
    {
        for (int i = 0; i < numTaps; ++i)
        {
            feedbackRows[n].push_back (random.nextFloat());
            inputRows[n].push_back (1.0f - feedbackRows[n].back());
        }

        inputAt[n] = inputRows[n].data();
        feedbackAt[n] = feedbackRows[n].data();
    }

    std::vector<float> weights ((size_t) (length * numTaps));

    for (auto& w : weights)
        w = random.nextFloat();

    // No ramp moving: every tap fully on, or some on and the rest off. The
    // kernels then fold the weights into the gains.
    const std::vector<float> fullyOn ((size_t) (length * numTaps), 1.0f);
    std::vector<float> onAndOff ((size_t) (length * numTaps), 1.0f);

    for (size_t i = 10; i < onAndOff.size(); i += numTaps)
        std::fill (onAndOff.begin() + (long) i, onAndOff.begin() + (long) i + 6, 0.0f);

    struct Bounds
    {
        int from, to, stride;
        const std::vector<float>& weights;
        bool coefficientsMove;
    };
    const Bounds cases[] = { { 0, 256, 16, weights, false }, { 0, 256, 0, weights, false }, { 3, 250, 16, weights, false }, { 5, 6, 0, weights, false }, { 7, 7, 16, weights, false }, { 1, 299, 0, weights, false }, { 0, 256, 0, fullyOn, false }, { 3, 299, 0, fullyOn, false }, { 2, 250, 16, fullyOn, false }, { 0, 256, 0, onAndOff, false }, { 5, 21, 0, fullyOn, false }, { 2, 34, 0, onAndOff, false }, { 9, 60, 0, onAndOff, false }, { 1, 298, 0, onAndOff, true }, { 0, 299, 16, weights, true }, { 4, 37, 0, fullyOn, true } };

    struct Rendered
    {
        std::vector<float> out, state;
    };

    // Renders channels first .. first + count - 1 of the data above.
    const auto render = [&] (TapRenderFunction renderer, int first, int count, const Bounds& c)
    {
        std::vector<Rendered> rendered ((size_t) count);
        TapSegment segment { {}, count, tapInput, tapFeedback, c.weights.data(), c.stride, c.from, c.to };

        if (c.coefficientsMove)
        {
            segment.tapInputAt = inputAt.data();
            segment.tapFeedbackAt = feedbackAt.data();
        }

        for (int k = 0; k < count; ++k)
        {
            auto& data = channels[first + k];
            auto& result = rendered[(size_t) k];
            result.out.assign ((size_t) length, -1.0f);
            result.state.assign (data.initialState, data.initialState + numTaps);
            segment.channels[k] = { data.reads, data.fractions, data.gains, result.state.data(), result.out.data() };
        }

        renderer (segment);
        return rendered;
    };

    const auto scalar = [] (const TapSegment& segment) noexcept
    { TapLanes<Kestrane::Lanes::Portable>::renderScalar (segment, segment.from); };

    for (auto set : Kestrane::LaneSets::all)
    {
        if (! Kestrane::LaneSets::isAvailable (set))
            continue;

        for (const auto& c : cases)
            for (int numChannels : { 1, 2, 4 })
            {
                SCOPED_TRACE (std::string (Kestrane::LaneSets::getName (set)) + " from " + std::to_string (c.from) + " to "
                              + std::to_string (c.to) + ", stride " + std::to_string (c.stride)
                              + (&c.weights == &fullyOn ? ", every tap fully on, " : (&c.weights == &onAndOff ? ", taps on and off, " : ", "))
                              + (c.coefficientsMove ? "coefficients changing, " : "") + std::to_string (numChannels) + " channel(s)");

                const auto actual = render (Kestrane::LaneSets::tapRenderer (set), 0, numChannels, c);

                for (int k = 0; k < numChannels; ++k)
                {
                    const auto expected = render (scalar, k, 1, c)[0];
                    expectSameBits (actual[(size_t) k].out, expected.out, "output of channel " + std::to_string (k));
                    expectSameBits (actual[(size_t) k].state, expected.state, "filter state of channel " + std::to_string (k));
                }
            }
    }
}
