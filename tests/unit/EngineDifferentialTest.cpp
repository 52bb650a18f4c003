#include "ReferenceEngine.h"
#include "dsp/EarlyReflectionEngine.h"

#include "dsp/SampleScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using Kestrane::EarlyReflectionEngine;

// The engine must render exactly the samples of the plain sample-by-sample
// rendering kept in ReferenceEngine: same bits, for every rate, layout, block
// size and automation path. Both get the same input and the same calls; every
// block is compared bit for bit and the first difference is reported.

using Kestrane::bitsOf;

namespace
{
    constexpr int randomBlocks = -1;

    struct Case
    {
        double rate;
        int channels;
        int blockSize;
    };

    std::string caseName (const testing::TestParamInfo<Case>& info)
    {
        const auto& c = info.param;
        return std::to_string ((int) c.rate) + "Hz_" + std::to_string (c.channels) + "ch_"
               + (c.blockSize == randomBlocks ? std::string ("random") : "block" + std::to_string (c.blockSize));
    }

    std::vector<Case> allCases()
    {
        std::vector<Case> cases;
        for (auto rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
            for (int channels : { 1, 2, 3 })
                for (int blockSize : { 0, 1, 7, 64, 512, 4096, randomBlocks })
                    cases.push_back ({ rate, channels, blockSize });
        return cases;
    }

    // Seeded noise at varying levels, clicks, and silent stretches so tails ring out.
    juce::AudioBuffer<float> makeInput (int channels, int samples, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int n = 0; n < samples; ++n)
        {
            const auto section = (n / 3000) % 4;
            for (int c = 0; c < channels; ++c)
            {
                auto x = random.nextFloat() * 2.0f - 1.0f;
                x = section == 3 ? 0.0f : (section == 2 ? x * 1.0e-3f : x * 0.6f);
                if (n % 4410 == 17)
                    x = c == 0 ? 1.0f : -0.8f;
                buffer.setSample (c, n, x);
            }
        }

        return buffer;
    }

    class Pair
    {
    public:
        void setParameters (float s, float a, float d, float t)
        {
            fast.setParameters ({ .size = s, .amount = a, .density = d, .tone = t });
            reference.setParameters ({ .size = s, .amount = a, .density = d, .tone = t });
        }

        void prepare (double rate)
        {
            fast.prepare (rate);
            reference.prepare (rate);
        }
        void reset()
        {
            fast.reset();
            reference.reset();
        }

        void process (juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b)
        {
            fast.process (a);
            reference.process (b);
        }

        EarlyReflectionEngine fast;
        ReferenceEngine reference;
    };

    // Returns "" when the blocks match bit for bit, else where and how they differ first.
    std::string firstDifference (const juce::AudioBuffer<float>& fast, const juce::AudioBuffer<float>& reference,
                                 int blockStart)
    {
        for (int c = 0; c < fast.getNumChannels(); ++c)
        {
            if (std::memcmp (fast.getReadPointer (c), reference.getReadPointer (c),
                             sizeof (float) * (size_t) fast.getNumSamples())
                == 0)
                continue;

            for (int n = 0; n < fast.getNumSamples(); ++n)
            {
                const auto f = fast.getSample (c, n), r = reference.getSample (c, n);
                if (bitsOf (f) != bitsOf (r))
                    return "channel " + std::to_string (c) + ", sample " + std::to_string (blockStart + n)
                           + ": engine " + juce::String (f, 9).toStdString() + ", reference " + juce::String (r, 9).toStdString();
            }
        }

        return {};
    }
}

struct SessionCounts
{
    int blocksAsleep = 0, wakes = 0;
};

// Renders the input through both engines with parameter moves, prepares and
// resets at random times and one non-finite burst (at nanBurstAt, if inside),
// comparing every block; stops at the first difference. Counts the blocks after
// which the engine slept and the times it woke.

static SessionCounts expectBitForBit (const Case& c, Kestrane::LaneSet lanes, const juce::AudioBuffer<float>& input,
                                      int nanBurstAt, double secondsBetweenMoves)
{
    juce::Random random ((juce::int64) c.rate * 10 + c.channels * 100 + c.blockSize);
    const auto total = input.getNumSamples();
    SessionCounts counts;

    Pair engines;
    engines.fast.useLanes (lanes);
    engines.setParameters (0.35f, 0.45f, 0.5f, 0.82f);
    engines.prepare (c.rate);

    int nextMove = 0, block = 0;

    for (int start = 0; start < total; ++block)
    {
        // Parameter moves land between blocks, at irregular times whatever the block size.
        if (start >= nextMove)
        {
            nextMove = start + random.nextInt (juce::jmax (2, (int) (c.rate * secondsBetweenMoves)));
            const auto what = random.nextInt (100);

            if (what < 2)
                engines.prepare (c.rate);
            else if (what < 4)
                engines.reset();
            else
                engines.setParameters (random.nextFloat(), random.nextBool() ? random.nextFloat() : (float) random.nextInt (2),
                                       random.nextFloat(), random.nextFloat());
        }

        auto length = c.blockSize == randomBlocks ? random.nextInt (700) : c.blockSize;

        // Zero-length blocks are a sequence of their own: they must change nothing.
        if (c.blockSize == 0)
            length = block % 2 == 0 ? 0 : 1 + random.nextInt (300);

        length = juce::jmin (length, total - start);

        juce::AudioBuffer<float> fast (c.channels, length), reference (c.channels, length);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            fast.copyFrom (ch, 0, input, ch, start, length);
            reference.copyFrom (ch, 0, input, ch, start, length);
        }

        // One burst of non-finite input: both must poison and recover on the same samples.
        if (start <= nanBurstAt && nanBurstAt < start + length)
            for (auto* b : { &fast, &reference })
            {
                b->setSample (0, nanBurstAt - start, std::numeric_limits<float>::quiet_NaN());
                b->setSample (c.channels - 1, nanBurstAt - start, std::numeric_limits<float>::infinity());
            }

        const auto wasAsleep = engines.fast.isAsleep();
        engines.process (fast, reference);

        if (length > 0)
        {
            counts.blocksAsleep += engines.fast.isAsleep() ? 1 : 0;
            counts.wakes += wasAsleep && ! engines.fast.isAsleep() ? 1 : 0;
        }

        auto difference = firstDifference (fast, reference, start);

        if (bitsOf (engines.fast.getCurrentCutoffHz()) != bitsOf (engines.reference.getCurrentCutoffHz()))
            difference += " tone cutoff " + std::to_string (engines.fast.getCurrentCutoffHz()) + " against "
                          + std::to_string (engines.reference.getCurrentCutoffHz());

        for (int i = 0; i < Kestrane::TapTable::numTaps; ++i)
            if (bitsOf (engines.fast.getTapWeight (i)) != bitsOf (engines.reference.getTapWeight (i)))
                difference += " tap " + std::to_string (i) + " weight";

        if (! difference.empty())
        {
            ADD_FAILURE() << difference << " (block " << block << " of " << length << " samples)";
            return counts;
        }

        start += length;

        if (c.blockSize == 0 && length == 0 && start >= total)
            break;
    }

    return counts;
}

// Renders 1.2 s of the input through both engines with parameter moves,
// prepares and resets at random times and one non-finite burst, comparing
// every block; stops at the first difference.
static void expectBitForBitThroughAutomationResetsAndNaN (const Case& c, Kestrane::LaneSet lanes)
{
    const auto total = (int) (c.rate * 1.2);
    expectBitForBit (c, lanes, makeInput (c.channels, total, 7 + c.channels), total / 2, 0.08);
}

class EngineMatchesReference : public testing::TestWithParam<Case>
{
};

TEST_P (EngineMatchesReference, BitForBitThroughAutomationResetsAndNaN)
{
    expectBitForBitThroughAutomationResetsAndNaN (GetParam(), Kestrane::LaneSets::preferred());
}

INSTANTIATE_TEST_SUITE_P (RatesLayoutsBlocks, EngineMatchesReference, testing::ValuesIn (allCases()), caseName);

// Tone glides are where the filters change mid-block; hold a long glide under
// small odd blocks and check the cutoff really moved many times along the way.
TEST (EngineMatchesReferenceGliding, ToneSweepsBackAndForth)
{
    Pair engines;
    engines.setParameters (1.0f, 1.0f, 1.0f, 0.0f);
    engines.prepare (44100.0);

    const auto input = makeInput (2, 44100, 3);
    int updates = 0;
    auto lastCutoff = engines.fast.getCurrentCutoffHz();

    for (int start = 0, block = 0; start + 37 <= input.getNumSamples(); start += 37, ++block)
    {
        if (block % 40 == 0)
            engines.setParameters (1.0f, 1.0f, 1.0f, (block / 40) % 2 == 0 ? 1.0f : 0.0f);

        juce::AudioBuffer<float> fast (2, 37), reference (2, 37);
        for (int ch = 0; ch < 2; ++ch)
        {
            fast.copyFrom (ch, 0, input, ch, start, 37);
            reference.copyFrom (ch, 0, input, ch, start, 37);
        }

        engines.process (fast, reference);
        ASSERT_EQ (firstDifference (fast, reference, start), "") << "block " << block;

        if (engines.fast.getCurrentCutoffHz() != lastCutoff)
            ++updates;
        lastCutoff = engines.fast.getCurrentCutoffHz();
    }

    EXPECT_GT (updates, 100);
}

// The tests above run the lane set this processor prefers; each other one the
// build has (the portable set is what an ARM build runs) must give the same bits.
class EachLaneSetMatchesReference : public testing::TestWithParam<Kestrane::LaneSet>
{
};

TEST_P (EachLaneSetMatchesReference, BitForBitThroughAutomationResetsAndNaN)
{
    if (! Kestrane::LaneSets::isAvailable (GetParam()))
        GTEST_SKIP() << "this processor cannot run " << Kestrane::LaneSets::getName (GetParam());

    const Case cases[] = { { 48000.0, 2, randomBlocks }, { 44100.0, 1, 7 }, { 96000.0, 2, 64 }, { 8000.0, 3, 512 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.rate) + " Hz, " + std::to_string (c.channels) + " channels, blocks of "
                      + std::to_string (c.blockSize));
        expectBitForBitThroughAutomationResetsAndNaN (c, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P (LaneSets, EachLaneSetMatchesReference, testing::ValuesIn (Kestrane::LaneSets::all),
                          [] (const auto& laneSet)
                          { return std::string (Kestrane::LaneSets::getName (laneSet.param)); });

// Long silences: the engine falls asleep once the room has died away, moves
// only its ramps while parameters move and glide, and wakes on the first sound,
// wherever it falls in a block; a non-finite burst just before a silence
// clears the room, which then sleeps at once. Bit for bit throughout, with
// denormals flushed as the processor renders (without that, a decay never
// reaches exact zero).
class EngineSleepsBitForBit : public testing::TestWithParam<Case>
{
};

TEST_P (EngineSleepsBitForBit, ThroughLongSilencesMovesGlidesWakingAndNaN)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto& c = GetParam();
    const auto at = [&] (double seconds)
    { return (int) (seconds * c.rate); };

    juce::Random random (c.channels);
    juce::AudioBuffer<float> input (c.channels, at (7.0));
    input.clear();

    const auto addNoise = [&] (int from, int to)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int n = from; n < to; ++n)
                input.setSample (ch, n, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    };

    addNoise (0, at (0.3));
    // Sound and silences longer than the longest block, so that each change falls in a block of its own.
    addNoise (at (5.3) + 37, at (5.9));                     // after five seconds of silence, from an odd sample on
    input.setSample (c.channels - 1, at (6.5) + 13, 0.7f);  // a lone click, one channel only
    const auto nanBurstAt = at (5.9) - 1;                   // the last sound before the next silence

    const auto counts = expectBitForBit (c, Kestrane::LaneSets::preferred(), input, nanBurstAt, 0.15);

    if (! HasFailure())
    {
        EXPECT_GT (counts.blocksAsleep, 0) << "the engine never fell asleep";
        EXPECT_GE (counts.wakes, 2) << "the engine did not wake for the sound after the silences";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesLayoutsBlocks, EngineSleepsBitForBit, testing::ValuesIn (allCases()), caseName);
