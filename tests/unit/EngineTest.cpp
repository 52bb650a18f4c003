/*
 * Checks the early-reflection engine from outside, through its output samples and its getters.
 * Compile-time assertions first fix how a settings object may be written. Apart from the clamping
 * test, which uses a bare engine, the tests build a PreparedEngine, pass it impulses, seeded noise
 * or silence, and compare the buffer that process() changed in place with a copy, a model or known
 * sample positions. Engine state such as tap weights, cutoff, delay lines and sleep carries over
 * from one process() call to the next, so the order of calls within a test matters. Each test
 * makes its own engines and shares none with the others.
 */
#include "TestSignals.h"
#include "core/Parameters.h"
#include "core/PluginProcessor.h"
#include "dsp/EarlyReflectionEngine.h"
#include "dsp/TapTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using Kestrane::EarlyReflectionEngine;

// RoomSettings is filled by name, every field given: a list that leaves one
// out, or one by position, does not compile (a new field cannot be forgotten).
namespace RoomSettingsFilling
{
    // The initialiser depends on the template parameter, so a list that does not compile makes the
    // concept false instead of stopping the build. That is what lets the negated assertions below
    // be written at all.
    template <typename Settings>
    concept byName = requires
    {
        Settings { .size = 0.0f, .amount = 0.0f, .density = 0.0f, .tone = 0.0f };
    };

    template <typename Settings>
    concept withoutTone = requires
    {
        Settings { .size = 0.0f, .amount = 0.0f, .density = 0.0f };
    };

    template <typename Settings>
    concept byPosition = requires
    {
        Settings { 0.0f, 0.0f, 0.0f, 0.0f };
    };

    // The positive case has to hold too: without it, a renamed field would make the two negated
    // concepts false for the wrong reason and they would still pass.
    static_assert (byName<Kestrane::RoomSettings>);
    static_assert (! withoutTone<Kestrane::RoomSettings>);
    static_assert (! byPosition<Kestrane::RoomSettings>);
    // Default construction would be another way to get settings with no field named, so it is
    // ruled out as well.
    static_assert (! std::is_default_constructible_v<Kestrane::RoomSettings>);
}

namespace
{
    /** Full-scale seeded noise. */
    juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
    {
        // The qualified name is needed: the three-argument function here hides the four-argument
        // one from unqualified lookup.
        return KestraneTest::noise (channels, samples, seed, 1.0f);
    }

    juce::AudioBuffer<float> impulse (int channels, int samples)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        // A new JUCE buffer has undefined contents, so it is cleared before the single 1.0 goes
        // into sample 0 of each channel.
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, 0, 1.0f);
        return buffer;
    }

    // Starts at sample 1 because sample 0 holds the dry impulse itself; the result is then the
    // arrival of the first reflection, or -1 if the rest of the channel is zero.
    int firstNonZeroAfterStart (const juce::AudioBuffer<float>& buffer, int channel)
    {
        for (int n = 1; n < buffer.getNumSamples(); ++n)
            if (buffer.getSample (channel, n) != 0.0f)
                return n;
        return -1;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                if (! std::isfinite (buffer.getSample (c, n)))
                    return false;
        return true;
    }

    // Settings go in before prepare(), and the tests count on them being in force from the first
    // sample: a tone of 0 must read 200 Hz at once, with no glide from the default.
    struct PreparedEngine
    {
        PreparedEngine (float size, float amount, float density, float tone, double rate = 48000.0)
        {
            engine.setParameters ({ .size = size, .amount = amount, .density = density, .tone = tone });
            engine.prepare (rate);
        }

        EarlyReflectionEngine engine;
    };
}

TEST (Engine, AmountZeroLeavesTheInputUntouched)
{
    PreparedEngine p (0.7f, 0.0f, 1.0f, 0.3f);
    auto input = noise (2, 4096, 1);
    auto output = input;
    // process() overwrites its argument, hence the separate copy. Comparing bytes is stricter than
    // comparing floats, since it also tells -0.0 from 0.0.
    p.engine.process (output);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (input.getReadPointer (c), output.getReadPointer (c), sizeof (float) * 4096), 0);
}

// Size 0, Amount 1, 48 kHz: the first tap sits at 3 ms x 0.3 = 43.2 samples and
// reads 0.8 of the impulse at sample 43 and 0.2 at sample 44. Until the second
// tap (100.8 samples) and the first allpass echo (240 samples), the output is
// that split through the tap's low-pass, its gain, the four allpass feed-forward
// gains and the tone low-pass, which a model in double precision reproduces.
TEST (Engine, FirstReflectionOfAnImpulseMatchesTheModel)
{
    const double fs = 48000.0;
    const float tone = 1.0f;
    PreparedEngine p (0.0f, 1.0f, 0.0f, tone, fs);
    // The buffer ends at sample 99, just before the second tap would begin to contribute at sample
    // 100, so the model needs one tap only.
    auto buffer = impulse (1, 100);
    p.engine.process (buffer);

    // Even at full amount the dry impulse comes through at its own sample with its exact value;
    // reflections are added to it.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    for (int n = 1; n < 43; ++n)
        ASSERT_EQ (buffer.getSample (0, n), 0.0f) << "sample " << n;

    // Tone maps exponentially to cutoff: 0 gives 200 Hz and 1 gives 200 x 80 = 16000 Hz. The cap
    // of 0.45 x 48000 = 21600 Hz does not bite here.
    const double cutoff = std::min (200.0 * std::pow (80.0, (double) tone), fs * 0.45);
    const double a = std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / fs);
    const double tapGain = Kestrane::TapTable::tapLevels[0];
    // Four negative gains multiply to a positive 0.10725, so the reflection keeps the sign of the
    // impulse.
    const double allpass = (-0.5) * (-0.55) * (-0.6) * (-0.65);
    // Coefficients of a first-order low-pass by the bilinear transform. At 16 kHz and 48 kHz, c =
    // tan(60 degrees) = 1.732, so b0 is about 0.634 and a1 about 0.268.
    const double c = std::tan (juce::MathConstants<double>::pi * cutoff / fs);
    const double b0 = c / (c + 1.0), a1 = (c - 1.0) / (c + 1.0);

    double tapState = 0.0, toneIn = 0.0, toneOut = 0.0;

    for (int n = 43; n < 100; ++n)
    {
        const double v = n == 43 ? 0.8 : (n == 44 ? 0.2 : 0.0);
        // One-pole smoothing with a = exp(-2 pi / 3), about 0.123: the 0.8 read at sample 43
        // leaves a state of about 0.70, which then decays through the following samples.
        tapState = (1.0 - a) * v + a * tapState;
        const double u = tapState * tapGain * allpass;
        // toneIn still holds the previous input here, so it may be updated only after this line.
        toneOut = b0 * u + b0 * toneIn - a1 * toneOut;
        toneIn = u;
        EXPECT_NEAR (buffer.getSample (0, n), toneOut, 1.0e-6) << "sample " << n;
    }

    EXPECT_NE (buffer.getSample (0, 43), 0.0f);
}

TEST (Engine, MonoUsesTheLeftTableAndChannelsAreIndependent)
{
    PreparedEngine stereo (0.0f, 1.0f, 1.0f, 0.8f);
    PreparedEngine mono (0.0f, 1.0f, 1.0f, 0.8f);
    auto stereoBuffer = impulse (2, 2048);
    auto monoBuffer = impulse (1, 2048);
    stereo.engine.process (stereoBuffer);
    mono.engine.process (monoBuffer);

    // At 48 kHz, 3 ms x 0.3 is 43.2 samples and 5 ms x 0.3 is 72, so different arrivals show that
    // the right channel has its own tap times.
    EXPECT_EQ (firstNonZeroAfterStart (stereoBuffer, 0), 43);  // 3 ms x 0.3
    EXPECT_EQ (firstNonZeroAfterStart (stereoBuffer, 1), 72);  // 5 ms x 0.3
    EXPECT_EQ (firstNonZeroAfterStart (monoBuffer, 0), 43);
    // Identical bytes over the whole left channel also show that the right channel does not leak
    // into it.
    EXPECT_EQ (std::memcmp (monoBuffer.getReadPointer (0), stereoBuffer.getReadPointer (0), sizeof (float) * 2048), 0);
}

TEST (Engine, ChannelsAboveTwoAreLeftAlone)
{
    PreparedEngine p (0.5f, 1.0f, 1.0f, 0.5f);
    auto input = noise (3, 1024, 2);
    auto output = input;
    p.engine.process (output);

    EXPECT_EQ (std::memcmp (input.getReadPointer (2), output.getReadPointer (2), sizeof (float) * 1024), 0);
    // Channel 0 must change, or an engine that did nothing would pass the check above.
    EXPECT_NE (std::memcmp (input.getReadPointer (0), output.getReadPointer (0), sizeof (float) * 1024), 0);
}

TEST (Engine, AllpassDelaysFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int delays[4];
    };
    // The delays match 5, 7, 11 and 13 ms rounded to whole samples: at 44.1 kHz, 5 ms is 220.5 and
    // gives 221. At 100 Hz they would be 0.5 to 1.3 samples, and each stage still gets a delay of
    // 1.
    const Case cases[] = { { 8000.0, { 40, 56, 88, 104 } },
                           { 44100.0, { 221, 309, 485, 573 } },
                           { 48000.0, { 240, 336, 528, 624 } },
                           { 100.0, { 1, 1, 1, 1 } } };

    for (const auto& c : cases)
    {
        PreparedEngine p (0.35f, 0.45f, 0.5f, 0.82f, c.rate);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (p.engine.getAllpassDelay (k), c.delays[k]) << c.rate << " Hz, stage " << k;
    }
}

// Density changes the count at once; each tap that changes state fades linearly
// over 50 ms (2400 samples at 48 kHz), the others stay where they are.
TEST (Engine, DensityFadesTapsOverFiftyMilliseconds)
{
    PreparedEngine p (0.0f, 1.0f, 1.0f, 1.0f);
    juce::AudioBuffer<float> block (2, 600);
    block.clear();

    p.engine.setParameters ({ .size = 0.0f, .amount = 1.0f, .density = 0.0f, .tone = 1.0f });
    EXPECT_EQ (p.engine.getActiveTaps(), 4) << "the count changes at once";

    for (int done = 600; done <= 2400; done += 600)
    {
        // Weights move only as samples are rendered: after the first 600 samples, taps 4 to 15
        // stand at 1 - 600/2400 = 0.75.
        p.engine.process (block);
        for (int tap = 0; tap < 16; ++tap)
            EXPECT_NEAR (p.engine.getTapWeight (tap), tap < 4 ? 1.0f : 1.0f - (float) done / 2400.0f, 1.0e-4f)
                << "tap " << tap << " after " << done << " samples";
    }

    p.engine.setParameters ({ .size = 0.0f, .amount = 1.0f, .density = 1.0f, .tone = 1.0f });
    p.engine.process (block);
    EXPECT_NEAR (p.engine.getTapWeight (15), 0.25f, 1.0e-4f) << "and back in over 50 ms";
    // Tap 3 is among the four that stay on at density 0, so it never faded and must be exactly 1.
    EXPECT_EQ (p.engine.getTapWeight (3), 1.0f);
}

TEST (Engine, ToneGlidesOverAHundredMillisecondsInStepsAboveOnePercent)
{
    const double fs = 48000.0;
    PreparedEngine p (0.3f, 0.5f, 0.5f, 0.0f, fs);
    // Blocks of one sample let the test see each coefficient refresh; a longer block could hide
    // several of them.
    juce::AudioBuffer<float> one (2, 1);
    one.clear();

    // The first rendered sample sets the cutoff, so the glide below starts from a known 200 Hz.
    p.engine.process (one);
    EXPECT_FLOAT_EQ (p.engine.getCurrentCutoffHz(), 200.0f);

    p.engine.setParameters ({ .size = 0.3f, .amount = 0.5f, .density = 0.5f, .tone = 1.0f });
    std::vector<float> refreshes { p.engine.getCurrentCutoffHz() };

    for (int n = 0; n < 4800; ++n)
    {
        one.clear();
        p.engine.process (one);
        if (p.engine.getCurrentCutoffHz() != refreshes.back())
            refreshes.push_back (p.engine.getCurrentCutoffHz());
    }

    // The glide reaches 16 kHz at sample 4800; the last refresh lies within 1 % of it.
    EXPECT_GT (refreshes.back(), 16000.0f / 1.01f);
    // A remainder of 1 % or less triggers no refresh, so the cutoff may come to rest anywhere from
    // just above 15842 Hz up to 16000 Hz.
    EXPECT_LE (refreshes.back(), 16000.0f);
    const auto settled = p.engine.getCurrentCutoffHz();
    for (int n = 0; n < 480; ++n)
        p.engine.process (one);
    EXPECT_EQ (p.engine.getCurrentCutoffHz(), settled) << "no refresh once the glide is over";

    for (size_t i = 1; i < refreshes.size(); ++i)
    {
        const auto step = (refreshes[i] - refreshes[i - 1]) / refreshes[i - 1];
        EXPECT_GT (step, 0.01f);
        EXPECT_LT (step, 0.03f);
    }

    // ln 80 / ln 1.01 is about 440 steps of exactly 1 %; each refresh overshoots a little.
    EXPECT_GT (refreshes.size(), 300u);
    // The list also holds the starting 200 Hz, so about 440 steps make 441 entries, just under
    // this limit.
    EXPECT_LT (refreshes.size(), 445u);
}

TEST (Engine, ResetKeepsSettingsAndClearsSignal)
{
    PreparedEngine p (0.8f, 1.0f, 0.25f, 0.6f);
    auto loud = noise (2, 2048, 3);
    p.engine.process (loud);
    p.engine.reset();

    EXPECT_FLOAT_EQ (p.engine.getSize(), 0.8f);
    // Density 0.25 gives 7 taps, in line with 4 + 12 x density, which also yields the 4, 10 and 16
    // expected elsewhere.
    EXPECT_EQ (p.engine.getActiveTaps(), 7);
    EXPECT_EQ (p.engine.getCurrentCutoffHz(), 0.0f) << "fresh coefficients on the next sample";

    juce::AudioBuffer<float> silence (2, 16384);
    // With silent input, whatever comes out must stem from stored state, so exact zero proves the
    // delays and filters were emptied.
    silence.clear();
    p.engine.process (silence);
    EXPECT_EQ (silence.getMagnitude (0, 16384), 0.0f) << "no echo of the audio before the reset";
    EXPECT_GT (p.engine.getCurrentCutoffHz(), 0.0f);
}

TEST (Engine, SettingsAreClamped)
{
    // prepare() is not called: defaults and clamping must work on a newly built engine.
    EarlyReflectionEngine engine;
    EXPECT_FLOAT_EQ (engine.getSize(), 0.35f);
    EXPECT_EQ (engine.getActiveTaps(), 10);

    engine.setParameters ({ .size = 7.0f, .amount = -1.0f, .density = 3.0f, .tone = 2.0f });
    EXPECT_FLOAT_EQ (engine.getSize(), 1.0f);
    EXPECT_EQ (engine.getActiveTaps(), 16);

    engine.setParameters ({ .size = -7.0f, .amount = 2.0f, .density = -3.0f, .tone = -2.0f });
    EXPECT_FLOAT_EQ (engine.getSize(), 0.0f);
    EXPECT_EQ (engine.getActiveTaps(), 4);
}

// One NaN or infinity from the host must not silence or poison the room for good.
TEST (Engine, RecoversFromNonFiniteInput)
{
    PreparedEngine p (0.0f, 1.0f, 1.0f, 0.8f);
    auto before = noise (2, 512, 4);
    p.engine.process (before);

    auto bad = noise (2, 512, 5);
    bad.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 300, std::numeric_limits<float>::infinity());
    bad.setSample (0, 500, -std::numeric_limits<float>::infinity());
    // A NaN that entered a feedback path would circulate for good, as arithmetic on it gives NaN
    // again; the blocks that follow would show it.
    p.engine.process (bad);

    for (int block = 0; block < 8; ++block)
    {
        auto input = noise (2, 512, 6 + block);
        auto output = input;
        p.engine.process (output);
        ASSERT_TRUE (allFinite (output)) << "block " << block << " after the bad one";

        // The room comes back: the output differs from the dry input again.
        EXPECT_NE (std::memcmp (input.getReadPointer (0), output.getReadPointer (0), sizeof (float) * 512), 0);
    }
}

TEST (Engine, EmptyBuffersAreIgnored)
{
    PreparedEngine p (0.5f, 0.5f, 0.5f, 0.5f);
    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, 64);
    p.engine.process (noSamples);
    p.engine.process (noChannels);
    // The cutoff stays 0 until a sample has been rendered, so it serves as the sign that both
    // calls returned early.
    EXPECT_EQ (p.engine.getCurrentCutoffHz(), 0.0f) << "nothing was rendered";
}

// Silence costs nothing only if the room really falls asleep once it has died
// away. For each factory program at 48 kHz, after a second of sound, blocks of
// silence (denormals flushed, as the processor renders) until the engine sleeps;
// the time it takes is printed. Asleep, silence passes untouched; the first
// sample that is not silent, in the middle of a block, wakes it.
TEST (Engine, FallsAsleepInSilenceAndWakesOnTheFirstSound)
{
    const juce::ScopedNoDenormals noDenormals;
    const double fs = 48000.0;
    const int blockSize = 512;
    // Serves only as a source of program settings; the audio runs through the separate engine
    // below.
    KestraneAudioProcessor programs;

    const auto plain = [&] (const char* id)
    {
        // Parameters store a normalised 0 to 1 value, which is converted to the plain range the
        // engine settings use.
        for (auto* parameter : programs.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged->convertFrom0to1 (ranged->getValue());

        // ADD_FAILURE is used because the ASSERT macros return void, which a lambda returning
        // float cannot do.
        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    };

    for (int program = 0; program < programs.getNumPrograms(); ++program)
    {
        // The program must be selected before plain() reads the parameters, or the values would
        // belong to the previous one.
        programs.setCurrentProgram (program);
        const auto name = programs.getProgramName (program).toStdString();
        SCOPED_TRACE (name);

        const auto& ids = Kestrane::Parameters::table;
        PreparedEngine p (plain (ids.size.id), plain (ids.amount.id), plain (ids.density.id), plain (ids.tone.id), fs);
        auto sound = noise (2, (int) fs, 9);
        p.engine.process (sound);
        // If the engine were already asleep, the loop below would end at once and prove nothing.
        ASSERT_FALSE (p.engine.isAsleep());

        juce::AudioBuffer<float> block (2, blockSize);
        int silentSamples = 0;

        while (! p.engine.isAsleep() && silentSamples < (int) fs * 20)
        {
            // The last call left the ringing room in this block; without clearing, it would be fed
            // back in as new sound.
            block.clear();
            p.engine.process (block);
            silentSamples += blockSize;
        }

        ASSERT_TRUE (p.engine.isAsleep()) << "still awake after 20 s of silence";
        std::cout << "[ asleep   ] " << name << ": after " << juce::String (silentSamples / fs, 2) << " s of silence" << std::endl;

        block.clear();
        p.engine.process (block);
        EXPECT_TRUE (p.engine.isAsleep());
        EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f);

        block.clear();
        block.setSample (1, 300, 0.5f);
        p.engine.process (block);
        EXPECT_FALSE (p.engine.isAsleep()) << "a single sample wakes the room";
        // The dry sample passes at its own position, and reflections of it can only arrive later,
        // so the value is exactly 0.5.
        EXPECT_EQ (block.getSample (1, 300), 0.5f) << "the room had nothing of it yet";
    }
}
