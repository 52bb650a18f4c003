#include "ReferenceEngine.h"
#include "TestSignals.h"
#include "dsp/EarlyReflectionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using Kestrane::EarlyReflectionEngine;

// Size moves without a sound of its own. A room is linear: a sine in gives
// sines out at the same frequency, so whatever of the wet part (output less
// input) passes a steep high-pass far above the sine was made by the movement
// itself. The plain rendering with each new Size applied at once (a fade of
// no length, the jump) is the yardstick for the level: the fade must neither
// add noise nor hollow the room out.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int randomBlocks = -1;
    constexpr double settleSeconds = 0.5, afterSeconds = 0.4;

    /** Size from `from` to `to` over `seconds` (0: at once), starting settleSeconds in. */
    struct Move
    {
        const char* name;
        float from, to;
        double seconds;

        // A fade's two rooms hear a sine through delays tens of milliseconds
        // apart once each fade covers a large step of Size, as in a fast sweep:
        // where their phases oppose, the middle of the fade cancels for a
        // moment. A single frequency shows this; a room full of them (the
        // noise) does not, and stays checked window by window in every case.
        bool toneWindowsChecked;

        float sizeAt (int sample) const
        {
            const auto t = sample / rate - settleSeconds;
            if (t < 0.0)
                return from;
            if (seconds <= 0.0)
                return to;
            return from + (to - from) * (float) juce::jmin (1.0, t / seconds);
        }

        // Heard from its start until the last fade has run (with time to spare).
        int moveStart() const { return (int) (settleSeconds * rate); }
        int moveEnd() const { return (int) ((settleSeconds + seconds + 0.1) * rate); }
        int total() const { return moveEnd() + (int) (afterSeconds * rate); }
    };

    juce::AudioBuffer<float> sine (int samples, double hz)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < samples; ++n)
                buffer.setSample (c, n, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate));
        return buffer;
    }

    /** Amount, Density and Tone at their tops; Size set before every block as automation would. */
    template <typename Engine>
    juce::AudioBuffer<float> wetPart (Engine& engine, const juce::AudioBuffer<float>& input, const Move& move, int blocks)
    {
        engine.setParameters ({ .size = move.from, .amount = 1.0f, .density = 1.0f, .tone = 1.0f });
        engine.prepare (rate);

        auto output = input;
        juce::Random random (blocks + 3);

        for (int start = 0, block = 0; start < output.getNumSamples(); ++block)
        {
            // Random sizes with an empty block between every two.
            auto length = blocks == randomBlocks ? (block % 2 == 0 ? 0 : 1 + random.nextInt (700)) : blocks;
            length = juce::jmin (length, output.getNumSamples() - start);

            engine.setParameters ({ .size = move.sizeAt (start), .amount = 1.0f, .density = 1.0f, .tone = 1.0f });
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, length);
            engine.process (view);
            start += length;
        }

        for (int c = 0; c < 2; ++c)
            output.addFrom (c, 0, input, c, 0, input.getNumSamples(), -1.0f);

        return output;
    }

    double rms (const juce::AudioBuffer<float>& buffer, int from, int to)
    {
        auto sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = from; n < to; ++n)
                sum += juce::square ((double) buffer.getSample (c, n));
        return std::sqrt (sum / (buffer.getNumChannels() * juce::jmax (1, to - from)));
    }

    double decibels (double ratio) { return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-12)); }

    /** What of the wet part lies above 3 kHz (twice high-passed there), relative to the whole wet level. */
    double noiseAboveThreeKilohertz (const juce::AudioBuffer<float>& wet, int from, int to)
    {
        auto filtered = wet;
        const auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 3000.0);

        for (int c = 0; c < 2; ++c)
        {
            juce::dsp::IIR::Filter<float> first (highPass), second (highPass);
            auto* samples = filtered.getWritePointer (c);
            for (int n = 0; n < filtered.getNumSamples(); ++n)
                samples[n] = second.processSample (first.processSample (samples[n]));
        }

        return decibels (rms (filtered, from, to) / rms (wet, from, to));
    }

    /** The wet level of one rendering against another, over a stretch and at its worst in 50 ms windows. */
    struct LevelChange
    {
        double whole = 0.0, worstWindow = 0.0;
    };

    LevelChange levelAgainst (const juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& yardstick, int from, int to)
    {
        LevelChange change;
        change.whole = decibels (rms (wet, from, to) / rms (yardstick, from, to));

        const auto window = (int) (0.05 * rate);
        for (int start = from; start + window <= to; start += window / 5)
            change.worstWindow = juce::jmin (change.worstWindow,
                                             decibels (rms (wet, start, start + window) / rms (yardstick, start, start + window)));
        return change;
    }

    std::string blocksName (int blocks)
    {
        return blocks == randomBlocks ? std::string ("random blocks") : "blocks of " + std::to_string (blocks);
    }
}

TEST (SizeFade, MovesAddNoNoiseAndKeepTheRoomsLevel)
{
    const Move moves[] = { { "slowly", 0.3f, 0.7f, 2.0, true }, { "quickly", 0.3f, 0.7f, 0.5, false }, { "jump up", 0.0f, 1.0f, 0.0, true }, { "jump down", 1.0f, 0.0f, 0.0, true } };

    for (const auto& move : moves)
    {
        const auto tone = sine (move.total(), 300.0);
        const auto noise = KestraneTest::noise (2, move.total(), 5);

        for (int blocks : { 1, 64, 512, randomBlocks })
        {
            SCOPED_TRACE (std::string ("Size ") + move.name + ", " + blocksName (blocks));
            const auto from = move.moveStart(), to = move.moveEnd();

            EarlyReflectionEngine engine;
            ReferenceEngine jumping;
            jumping.setSizeFadeLength (0);

            const auto wetTone = wetPart (engine, tone, move, blocks);
            const auto jumpTone = wetPart (jumping, tone, move, blocks);
            const auto wetNoise = wetPart (engine, noise, move, blocks);
            const auto jumpNoise = wetPart (jumping, noise, move, blocks);

            const auto noiseFading = noiseAboveThreeKilohertz (wetTone, from, to);
            const auto noiseJumping = noiseAboveThreeKilohertz (jumpTone, from, to);
            const auto toneLevel = levelAgainst (wetTone, jumpTone, from, to);
            const auto noiseLevel = levelAgainst (wetNoise, jumpNoise, from, to);

            std::cout << "[ size move  ] " << move.name << ", " << blocksName (blocks) << ": above 3 kHz "
                      << juce::String (noiseFading, 1) << " dB fading, " << juce::String (noiseJumping, 1)
                      << " dB jumping; wet level against jumping " << juce::String (toneLevel.whole, 2) << " dB (sine), "
                      << juce::String (noiseLevel.whole, 2) << " dB (noise), worst 50 ms "
                      << juce::String (toneLevel.worstWindow, 2) << " dB (sine), " << juce::String (noiseLevel.worstWindow, 2) << " dB (noise)\n";

            EXPECT_LE (noiseFading, -75.0);
            EXPECT_LE (std::abs (toneLevel.whole), 1.0);
            EXPECT_LE (std::abs (noiseLevel.whole), 1.0);
            EXPECT_GE (noiseLevel.worstWindow, -3.0);

            if (move.toneWindowsChecked)
            {
                EXPECT_GE (toneLevel.worstWindow, -3.0);
            }
        }
    }
}

// However Size moved, once the fades have run the taps are exactly those of
// the last value: after a silence the room answers an impulse bit for bit as
// a room set to that value from the start does.
TEST (SizeFade, TheLastValueArrives)
{
    const juce::ScopedNoDenormals noDenormals;
    juce::Random random (17);

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto blocks = 1 + random.nextInt (400);
        auto last = 0.35f;

        EarlyReflectionEngine moved, setOnce;
        moved.setParameters ({ .size = last, .amount = 1.0f, .density = 1.0f, .tone = 0.8f });
        moved.prepare (rate);

        // Half a second of sound, then silence until the room has died away to exact zeros.
        auto input = KestraneTest::noise (2, (int) (10.0 * rate), round);
        input.clear ((int) (0.5 * rate), (int) (9.5 * rate));
        const auto stopMoving = random.nextInt (input.getNumSamples() - (int) (0.1 * rate));

        for (int start = 0; start < input.getNumSamples(); start += blocks)
        {
            // New values at random, mostly every block, until somewhere within the sound or the silence.
            if (start < stopMoving && random.nextInt (4) != 0)
                last = random.nextFloat();

            moved.setParameters ({ .size = last, .amount = 1.0f, .density = 1.0f, .tone = 0.8f });
            const auto length = juce::jmin (blocks, input.getNumSamples() - start);
            juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), 2, start, length);
            moved.process (view);
        }

        setOnce.setParameters ({ .size = last, .amount = 1.0f, .density = 1.0f, .tone = 0.8f });
        setOnce.prepare (rate);

        ASSERT_FALSE (moved.isSizeFading());
        ASSERT_EQ (moved.getSoundingSize(), last);
        ASSERT_TRUE (moved.isAsleep()) << "the room has not died away, so the impulse would not start from silence";

        auto a = KestraneTest::noise (2, 16000, 99), b = a;
        moved.process (a);
        setOnce.process (b);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * 16000), 0);
    }
}

// A new room is one whose taps sit elsewhere: a new Size fades, while a new
// Amount, Density or Tone, which move no tap, never starts a fade.
TEST (SizeFade, OnlyWhatMovesATapStartsAFade)
{
    const juce::ScopedNoDenormals noDenormals;
    const Kestrane::RoomSettings start { .size = 0.4f, .amount = 0.5f, .density = 0.5f, .tone = 0.5f };
    const struct
    {
        const char* what;
        Kestrane::RoomSettings next;
        bool fades;
    } cases[] {
        { "the same settings", start, false },
        { "Amount", { .size = 0.4f, .amount = 1.0f, .density = 0.5f, .tone = 0.5f }, false },
        { "Density", { .size = 0.4f, .amount = 0.5f, .density = 1.0f, .tone = 0.5f }, false },
        { "Tone", { .size = 0.4f, .amount = 0.5f, .density = 0.5f, .tone = 1.0f }, false },
        { "Size", { .size = 0.41f, .amount = 0.5f, .density = 0.5f, .tone = 0.5f }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EarlyReflectionEngine engine;
        engine.setParameters (start);
        engine.prepare (rate);

        auto block = KestraneTest::noise (2, 64, 5);
        engine.process (block);
        engine.setParameters (c.next);
        engine.process (block);

        EXPECT_EQ (engine.isSizeFading(), c.fades);
    }
}

// A host may stop calling the plug-in once the reported tail has passed after
// the input stops. While Size fades, both rooms ring, so the tail is the longer
// one's, whichever way Size moved; a Size that waits for the fade to end counts
// too, since its room comes next.
TEST (SizeFade, TailIsTheLongerRoomsWhileAFadeRuns)
{
    using Kestrane::TapTable::tailLengthSeconds;

    const auto fadeLength = Kestrane::SizeFade::lengthForRate (rate);
    const auto tailOfSize = [] (float size)
    { return tailLengthSeconds (Kestrane::TapTable::numTaps, size) + EarlyReflectionEngine::diffusionRingSeconds(); };

    struct Step
    {
        float newSize;     // set before the samples run
        int samples;       // processed in one block
        float tailOfSize;  // whose room's tail is reported afterwards
    };
    struct Case
    {
        const char* name;
        float startSize;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "shrinking keeps the large room's tail until the fade ends",
          1.0f,
          { { 0.0f, 1, 1.0f }, { 0.0f, fadeLength / 2, 1.0f }, { 0.0f, fadeLength, 0.0f } } },
        { "growing reports the new room's tail at once", 0.0f, { { 1.0f, 1, 1.0f }, { 1.0f, fadeLength, 1.0f } } },
        { "a Size waiting for the fade counts, then each fade's rooms",
          1.0f,
          { { 0.0f, 1, 1.0f }, { 0.5f, fadeLength / 2, 1.0f }, { 0.5f, fadeLength / 2 + 1, 0.5f }, { 0.5f, fadeLength, 0.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EarlyReflectionEngine engine;
        engine.setParameters ({ .size = c.startSize, .amount = 1.0f, .density = 1.0f, .tone = 0.8f });
        engine.prepare (rate);
        EXPECT_DOUBLE_EQ (engine.tailSeconds(), tailOfSize (c.startSize)) << "before any fade";

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            engine.setParameters ({ .size = step.newSize, .amount = 1.0f, .density = 1.0f, .tone = 0.8f });
            auto block = KestraneTest::noise (2, step.samples, (int) i);
            engine.process (block);
            EXPECT_DOUBLE_EQ (engine.tailSeconds(), tailOfSize (step.tailOfSize)) << "after step " << i;
        }
    }
}
