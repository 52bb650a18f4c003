/*
 * Runs sound through the whole processor and checks the result: reported latency and tail, output
 * gain, input level, mono rendering, and freedom from echoes and clicks. Settings made before
 * prepareToPlay hold from the first sample, while those made afterwards are picked up by the next
 * processBlock and approached gradually. The order of setting, preparing and processing therefore
 * decides whether a test sees a ramp. Processing works in place, so a test that needs its input
 * later copies it or makes it again.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using Kestrane::EarlyReflectionEngine;

using namespace KestraneTest;

namespace
{
    // A processor that is ready to run, with a MIDI buffer that stays empty and only serves as the
    // argument processBlock requires.
    struct Chain
    {
        explicit Chain (double rate = 48000.0, int channels = 2)
        {
            // The layout has to be set before prepareToPlay, because the processor is prepared for
            // the channels it has at that moment.
            useLayout (processor, channels);
            processor.prepareToPlay (rate, 512);
        }

        KestraneAudioProcessor processor;
        juce::MidiBuffer midi;
    };

    // Steps are taken within each channel over [from, to). The first one reaches back to the
    // sample before `from`, so a jump exactly at the boundary counts: from 24000 it compares 24000
    // with 23999. Starting at 1 or later keeps n - 1 inside the buffer.
    float largestStep (const juce::AudioBuffer<float>& buffer, int from, int to)
    {
        auto largest = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = juce::jmax (1, from); n < to; ++n)
                largest = juce::jmax (largest, std::abs (buffer.getSample (c, n) - buffer.getSample (c, n - 1)));
        return largest;
    }
}

// The tail is the tap table's (last active tap plus 20 ms) plus the ring time
// of the allpass stages: sum over stages of delay * ln(1e-3) / ln(gain).
constexpr double diffusionRing = 0.48792054;

TEST (SignalChain, LatencyZeroAndTailFollowsSizeAndDensity)
{
    KestraneAudioProcessor processor;
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.073535 + diffusionRing, 1.0e-6) << "initial engine state before any prepare";

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    setPlain (processor, "size", 1.0f);
    setPlain (processor, "density", 1.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);  // a block of no samples still hands over the settings
    // By the sum described above, the last tap lies at 237 ms and 20 ms are added; with the ring
    // that makes about 0.745 s.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.257 + diffusionRing, 1.0e-6);

    setPlain (processor, "size", 0.0f);
    setPlain (processor, "density", 0.0f);
    processor.processBlock (empty, midi);
    // No sample has run since prepareToPlay, and the shorter tail is reported at once.
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.0251 + diffusionRing, 1.0e-6);
}

// A host may stop calling the plug-in once the reported tail has passed after
// the input fell silent: by then the room must be 60 dB down, or the host
// cuts it off audibly.
TEST (SignalChain, TheRoomIsSixtyDecibelsDownWhenTheTailEnds)
{
    struct Case
    {
        float size, density, tone;
    };
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 0.35f, 0.5f, 0.82f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, 0.5f }, { 0.6f, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("size " + std::to_string (c.size) + ", density " + std::to_string (c.density) + ", tone " + std::to_string (c.tone));
        KestraneAudioProcessor processor;
        setPlain (processor, "amount", 100.0f);
        // These three are positions from 0 to 1, not plain values. They are set before
        // prepareToPlay, so the room has them from the first sample.
        processor.parameters.tree().getParameter ("size")->setValueNotifyingHost (c.size);
        processor.parameters.tree().getParameter ("density")->setValueNotifyingHost (c.density);
        processor.parameters.tree().getParameter ("tone")->setValueNotifyingHost (c.tone);
        processor.prepareToPlay (48000.0, 512);

        // A quarter of a second of noise in a buffer of two seconds. The 257 ms tail with its ring
        // ends near sample 47756, which leaves about a second to measure.
        const int sound = 12000, total = 96000;
        auto buffer = noise (2, total, 17, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.clear (ch, sound, total - sound);
        processInBlocks (processor, buffer, 512);

        const auto tailEnd = sound + (int) (48000.0 * processor.getTailLengthSeconds());
        EXPECT_LT (tailEnd, total);
        // EXPECT_LT carries on after a failure, and a tail that reaches the end of the buffer
        // leaves no stretch for getMagnitude, so the case stops here.
        if (tailEnd >= total)
            continue;
        const auto left = buffer.getMagnitude (0, tailEnd, total - tailEnd), right = buffer.getMagnitude (1, tailEnd, total - tailEnd);
        // 0.001 of full scale is -60 dB.
        EXPECT_LT (juce::jmax (left, right), 1.0e-3f) << "size " << c.size << ", density " << c.density << ", tone " << c.tone;
    }
}

TEST (SignalChain, OutputGainFallsAlongAStraightLineInDecibels)
{
    const double rate = 48000.0;
    KestraneAudioProcessor processor;
    // With no wet part and an input of ones, every output sample is the gain itself.
    setPlain (processor, "amount", 0.0f);
    processor.prepareToPlay (rate, 512);

    juce::AudioBuffer<float> buffer (2, 2000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 2000);

    // Set after prepareToPlay on purpose: set earlier, the gain would start at its target and
    // there would be no ramp to check.
    setPlain (processor, "outputGain", -24.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto steps = (int) std::floor (0.03 * rate);
    // The ramp lasts 0.03 s, and 0.03 * 48000 has to survive the floor as 1440 for the line below
    // to fit.
    ASSERT_EQ (steps, 1440);

    for (int n = 0; n < 2000; ++n)
    {
        ASSERT_EQ (buffer.getSample (0, n), buffer.getSample (1, n)) << "both channels share one gain at " << n;
        // The first sample has already taken one step, hence n + 1: sample 0 is at -24 / 1440,
        // about -0.017 dB, sample 719 at -12 dB and sample 1439 at the full -24 dB.
        const auto expectedDb = n < steps ? -24.0 * (n + 1) / steps : -24.0;
        ASSERT_NEAR (juce::Decibels::gainToDecibels ((double) buffer.getSample (0, n)), expectedDb, 1.0e-3) << "sample " << n;
    }
}

TEST (SignalChain, UnityGainAndNoAmountPassTheInputBitForBit)
{
    KestraneAudioProcessor processor;
    setPlain (processor, "amount", 0.0f);
    processor.prepareToPlay (44100.0, 256);

    auto input = noise (2, 1024, 7);
    input.setSample (0, 10, 1.0e-40f);  // a denormal comes out flushed
    // Copied while the denormal is still in place, so the processor receives it; the input then
    // gets a zero there and serves as the expected result.
    auto output = input;
    processInBlocks (processor, output, 256);

    input.setSample (0, 10, 0.0f);
    // Comparing bytes also tells -0.0 from 0.0, which a comparison of floats would not.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (input.getReadPointer (c), output.getReadPointer (c), sizeof (float) * 1024), 0);
}

TEST (SignalChain, InputLevelFollowsPeaksFastAndFallsSlowly)
{
    Chain chain;
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // A negative peak in the second channel, so the level has to look at magnitudes and at both
    // channels.
    block.setSample (1, 5, -1.0f);
    chain.processor.processBlock (block, chain.midi);
    // One block with a peak of 1 lifts the level from 0 to 0.4, and each block without a peak then
    // multiplies it by 0.96: 0.4 * 0.96 = 0.384.
    EXPECT_FLOAT_EQ (chain.processor.getInputLevel().getLevel(), 0.4f);

    block.clear();
    chain.processor.processBlock (block, chain.midi);
    EXPECT_FLOAT_EQ (chain.processor.getInputLevel().getLevel(), 0.384f);

    // NaN never raises the level; infinity must not leave it NaN once it decays.
    block.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    chain.processor.processBlock (block, chain.midi);
    EXPECT_FLOAT_EQ (chain.processor.getInputLevel().getLevel(), 0.384f * 0.96f);

    block.clear();
    block.setSample (0, 0, std::numeric_limits<float>::infinity());
    chain.processor.processBlock (block, chain.midi);
    block.clear();
    for (int i = 0; i < 3; ++i)
    {
        chain.processor.processBlock (block, chain.midi);
        // isfinite refuses both infinity and NaN, so the level must have recovered by the first
        // silent block.
        EXPECT_TRUE (std::isfinite (chain.processor.getInputLevel().getLevel()));
    }
}

// NaNs after the peak, however the meter groups the samples, leave the peak as it was.
TEST (SignalChain, InputLevelKeepsAPeakThatNaNsFollow)
{
    // 64 divides evenly into groups of 8, 16 or 32, while 7 and 100 leave samples over.
    for (const auto blockLength : { 7, 64, 100 })
    {
        Chain chain;
        juce::AudioBuffer<float> block (2, blockLength);
        block.clear();
        block.setSample (1, 2, -1.0f);

        // Every ordered comparison with NaN is false, so a running maximum with its operands the
        // wrong way round would take the NaN and lose the peak at sample 2.
        for (int i = 3; i < blockLength; ++i)
            block.setSample (1, i, std::numeric_limits<float>::quiet_NaN());

        chain.processor.processBlock (block, chain.midi);
        EXPECT_FLOAT_EQ (chain.processor.getInputLevel().getLevel(), 0.4f) << blockLength << " samples";
    }
}

TEST (SignalChain, NewSampleRateLeavesNoEchoAndNoGainRamp)
{
    Chain chain (48000.0);
    setPlain (chain.processor, "amount", 1.0f);
    auto loud = noise (2, 4096, 8, 1.0f);
    chain.processor.processBlock (loud, chain.midi);

    setPlain (chain.processor, "outputGain", -12.0f);
    // One call has to do two things: empty the room of the noise just played, and put the gain at
    // -12 dB without a ramp.
    chain.processor.prepareToPlay (44100.0, 512);

    // Half a second at the new rate, longer than the latest tap at 237 ms, so an echo left over
    // from any tap would fall inside it.
    juce::AudioBuffer<float> silence (2, 22050);
    silence.clear();
    chain.processor.processBlock (silence, chain.midi);
    EXPECT_EQ (silence.getMagnitude (0, 22050), 0.0f);

    juce::AudioBuffer<float> ones (2, 8);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 8);
    // Amount goes to 0 and the processor is prepared again, so that the output gain alone shapes
    // the ones.
    setPlain (chain.processor, "amount", 0.0f);
    chain.processor.prepareToPlay (44100.0, 512);
    chain.processor.processBlock (ones, chain.midi);
    // A ramp starting from 0 dB would leave the first sample near 1; at -12 dB it is about 0.251.
    EXPECT_NEAR (ones.getSample (0, 0), juce::Decibels::decibelsToGain (-12.0f), 1.0e-6f) << "no ramp after prepare";
}

// The engine alone, given the same settings and input, is the reference. The output gain stays at
// its 0 dB default, so the processor must add nothing and the bytes must agree.
TEST (SignalChain, MonoLayoutRendersOneChannel)
{
    Chain mono (48000.0, 1);
    auto buffer = noise (1, 2048, 9);
    auto input = buffer;
    mono.processor.processBlock (buffer, mono.midi);

    EarlyReflectionEngine engine;
    auto& tree = mono.processor.parameters.tree();
    // The raw values are the parameters' plain values, which is the form the engine's settings
    // take here.
    const auto raw = [&tree] (const char* id)
    { return tree.getRawParameterValue (id)->load(); };
    engine.setParameters ({ .size = raw ("size"), .amount = raw ("amount"), .density = raw ("density"), .tone = raw ("tone") });
    engine.prepare (48000.0);
    engine.process (input);
    EXPECT_EQ (std::memcmp (input.getReadPointer (0), buffer.getReadPointer (0), sizeof (float) * 2048), 0);
}

// A click is a step the signal itself does not make. The bound: the largest
// sample-to-sample step of the steady wet part (output less input) at either setting, with 25 % to
// spare for the wet level in between. Size too: the old room fades out while
// the new one fades in.
TEST (SignalChain, ParameterStepsDoNotClick)
{
    const double rate = 48000.0;
    const int settle = 24000, after = 12000;

    struct Step
    {
        const char* id;
        float from, to;
    };
    const Step steps[] = { { "amount", 0.0f, 1.0f }, { "amount", 1.0f, 0.0f }, { "density", 0.0f, 1.0f }, { "density", 1.0f, 0.0f }, { "tone", 0.0f, 1.0f }, { "tone", 1.0f, 0.0f }, { "outputGain", -24.0f, 12.0f }, { "outputGain", 12.0f, -24.0f }, { "size", 0.0f, 1.0f }, { "size", 1.0f, 0.0f } };

    // Plays a sine with `first` set, changes to `second` halfway through the rendering's course
    // and hands back two largest steps of the wet part: one from the second half of the settling
    // time, when the room has filled, and one from everything after the change.
    auto render = [&] (const char* id, float first, float second, float& steadyStep, float& changeStep)
    {
        KestraneAudioProcessor processor;
        setPlain (processor, "amount", 1.0f);
        setPlain (processor, "size", 0.5f);
        // Comes after the two general settings so that it wins when `id` is itself "amount" or
        // "size".
        setPlain (processor, id, first);
        processor.prepareToPlay (rate, 512);

        auto buffer = sine (2, settle + after, 440.0, rate, 0.25f);
        // Head and tail are views of the one buffer, not copies, so afterwards it holds the whole
        // rendering and the join at `settle` can be examined.
        juce::AudioBuffer<float> head (buffer.getArrayOfWritePointers(), 2, 0, settle);
        processInBlocks (processor, head, 512);
        setPlain (processor, id, second);
        juce::AudioBuffer<float> tail (buffer.getArrayOfWritePointers(), 2, settle, after);
        processInBlocks (processor, tail, 512);

        // The wet part alone: the dry sine's own steps would hide a click in it.
        const auto dry = sine (2, settle + after, 440.0, rate, 0.25f);
        // The output gain scales the dry sine as well, so in those cases part of the sine remains
        // after the subtraction.
        for (int c = 0; c < 2; ++c)
            buffer.addFrom (c, 0, dry, c, 0, settle + after, -1.0f);

        steadyStep = largestStep (buffer, settle / 2, settle);
        changeStep = largestStep (buffer, settle, settle + after);
    };

    for (const auto& s : steps)
    {
        float steadyBefore = 0, steadyAfter = 0, unused = 0, change = 0;
        // With the same value twice nothing changes, so this measures a steady rendering over the
        // very samples in which the third call makes its change.
        render (s.id, s.from, s.from, unused, steadyBefore);
        render (s.id, s.to, s.to, unused, steadyAfter);
        render (s.id, s.from, s.to, unused, change);

        // The larger of the two counts, because one end may be almost silent: at amount 0 there is
        // no wet part, and a bound taken from it would refuse any change.
        const auto bound = 1.25f * juce::jmax (steadyBefore, steadyAfter);
        EXPECT_LE (change, bound) << s.id << " " << s.from << " -> " << s.to;
    }
}
