#include "dsp/ToneGlide.h"

#include <gtest/gtest.h>

#include <vector>

using Kestrane::ToneGlide;
namespace RoomDesign = Kestrane::RoomDesign;

namespace
{
    constexpr double rate = 48000.0;
    const int rampSamples = (int) (RoomDesign::toneRampSeconds * rate);

    struct NewCutoff
    {
        int sample;  // counted from the first sample after the snap
        float hz;

        bool operator== (const NewCutoff& other) const { return sample == other.sample && hz == other.hz; }
    };

    /** Snaps to `from`, asks for `to`, and runs `total` samples in blocks of `blockSize`: the new cutoffs asked for. */
    std::vector<NewCutoff> glide (float from, float to, int total, int blockSize, double sampleRate = rate)
    {
        ToneGlide tone;
        tone.prepare (sampleRate);
        tone.snapTo (from);
        tone.setTarget (to);

        std::vector<NewCutoff> asked;

        for (int start = 0; start < total; start += blockSize)
            tone.advance (juce::jmin (blockSize, total - start),
                          [&] (int n, float hz)
                          {
                              asked.push_back ({ start + n, hz });
                              EXPECT_EQ (tone.getFilterCutoffHz(), hz);
                          });

        return asked;
    }

    /** The same glide with the rule applied plainly at every sample: the cutoff of
        each tone, and new filters where it lies more than the step from theirs. */
    std::vector<NewCutoff> plainGlide (double sampleRate, float from, float to, int total)
    {
        juce::SmoothedValue<float> smoothed;
        smoothed.reset (sampleRate, RoomDesign::toneRampSeconds);
        smoothed.setCurrentAndTargetValue (from);
        smoothed.setTargetValue (to);

        std::vector<NewCutoff> asked;
        auto filterHz = 0.0f;

        for (int n = 0; n < total; ++n)
        {
            const auto cutoff = RoomDesign::toneCutoffHz (smoothed.getNextValue(), sampleRate);

            if (filterHz <= 0.0f || std::abs (cutoff - filterHz) / filterHz > RoomDesign::cutoffRefreshStep)
            {
                filterHz = cutoff;
                asked.push_back ({ n, cutoff });
            }
        }

        return asked;
    }
}

// After a snap the filters are computed once, at the first sample, and a
// settled glide asks for nothing more.
TEST (ToneGlide, ASnapAsksForTheCutoffOnceAtTheFirstSample)
{
    for (const auto tone : { 0.0f, 0.35f, 0.82f, 1.0f })
    {
        const auto asked = glide (tone, tone, 4 * rampSamples, 64);
        ASSERT_EQ (asked.size(), 1u) << tone;
        EXPECT_EQ (asked[0].sample, 0);
        EXPECT_EQ (asked[0].hz, RoomDesign::toneCutoffHz (tone, rate));
    }
}

// Gliding, the first cutoff lies within the step of the old Tone's (the glide
// has taken its first step by then); each new cutoff lies
// more than the refresh step from the one before; the last, asked for by the end
// of the ramp, lies within the step of the target's (a move smaller than the
// step asks for nothing new); and how the host splits the audio into blocks
// changes nothing.
TEST (ToneGlide, NewCutoffsStepByMoreThanTheRefreshStepToTheTarget)
{
    struct Case
    {
        float from, to;
        bool movesPastTheStep;
    };
    const Case cases[] = { { 0.0f, 1.0f, true }, { 1.0f, 0.0f, true }, { 0.82f, 0.8f, true }, { 0.5f, 0.501f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " to " + std::to_string (c.to));
        const auto asked = glide (c.from, c.to, 2 * rampSamples, 2 * rampSamples);

        ASSERT_GE (asked.size(), 1u);
        EXPECT_EQ (asked.front().sample, 0);
        const auto start = RoomDesign::toneCutoffHz (c.from, rate);
        EXPECT_LE (std::abs (asked.front().hz - start) / start, RoomDesign::cutoffRefreshStep);
        EXPECT_LE (asked.back().sample, rampSamples);

        const auto target = RoomDesign::toneCutoffHz (c.to, rate);
        EXPECT_LE (std::abs (target - asked.back().hz) / asked.back().hz, RoomDesign::cutoffRefreshStep);
        EXPECT_EQ (asked.size() > 1u, c.movesPastTheStep);

        for (size_t i = 1; i < asked.size(); ++i)
        {
            EXPECT_GT (asked[i].sample, asked[i - 1].sample);
            EXPECT_GT (std::abs (asked[i].hz - asked[i - 1].hz) / asked[i - 1].hz, RoomDesign::cutoffRefreshStep) << "at " << i;
        }

        for (const auto blockSize : { 1, 7, 64, 513 })
            EXPECT_TRUE (glide (c.from, c.to, 2 * rampSamples, blockSize) == asked) << "blocks of " << blockSize;
    }
}

// The glide skips the cutoff's test wherever the tone alone tells that it
// would fail; it must ask for the very cutoffs, at the very samples, that the
// test at every sample would, also where the cutoff stands at its upper limit
// (0.45 of the rate: below the law's 16 kHz at the lower rates).
TEST (ToneGlide, AsksForTheCutoffsThatTestingEverySampleWould)
{
    const std::pair<float, float> glides[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.3f, 0.31f }, { 0.97f, 0.2f }, { 0.6f, 0.95f } };

    for (const auto sampleRate : { 8000.0, 22050.0, 48000.0, 192000.0 })
    {
        for (const auto& [from, to] : glides)
        {
            SCOPED_TRACE (std::to_string ((int) sampleRate) + " Hz, " + std::to_string (from) + " to " + std::to_string (to));
            const auto total = (int) (2 * RoomDesign::toneRampSeconds * sampleRate);
            const auto asked = glide (from, to, total, 64, sampleRate);
            const auto plain = plainGlide (sampleRate, from, to, total);

            ASSERT_EQ (asked.size(), plain.size());

            for (size_t i = 0; i < asked.size(); ++i)
                EXPECT_TRUE (asked[i] == plain[i]) << "cutoff " << i << ": sample " << asked[i].sample << ", " << asked[i].hz
                                                   << " Hz; plainly sample " << plain[i].sample << ", " << plain[i].hz << " Hz";
        }
    }
}
