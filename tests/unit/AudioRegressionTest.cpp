#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <iostream>

// Golden renders of a scripted session. They pin the sound down bit for bit on
// this compiler and these flags. When the sound changes on purpose, regenerate
// them with
//     KESTRANE_REGENERATE_GOLDEN=1 ./build/tests/KestraneTests --gtest_filter='AudioRegression*'
// and commit the new files in tests/data with the change that explains them.

using namespace KestraneTest;

namespace
{
    struct Case
    {
        double rate;
        int channels;
    };

    // Seeded noise with clicks, in blocks of varying size, with parameter moves
    // between blocks: every ramp, a density change across tap counts, a size jump.
    juce::AudioBuffer<float> renderSession (const Case& c)
    {
        KestraneAudioProcessor processor;
        useLayout (processor, c.channels);
        processor.setCurrentProgram (1);
        processor.prepareToPlay (c.rate, 512);

        const int total = (int) (c.rate * 0.4);
        auto buffer = noise (c.channels, total, 42, 0.3f);
        for (int n = 0; n < total; n += 4000)
            for (int ch = 0; ch < c.channels; ++ch)
                buffer.setSample (ch, n, 0.9f);

        struct Move
        {
            int atBlock;
            const char* id;
            float value;
        };
        const Move moves[] = { { 3, "amount", 0.9f }, { 6, "density", 1.0f }, { 9, "tone", 0.1f }, { 12, "size", 0.8f }, { 15, "outputGain", -9.0f }, { 18, "density", 0.1f }, { 21, "tone", 0.95f }, { 24, "size", 0.2f }, { 27, "outputGain", 4.0f } };

        const int blockSizes[] = { 256, 31, 512, 100, 7, 480 };
        juce::MidiBuffer midi;
        int block = 0;

        for (int start = 0; start < total; ++block)
        {
            for (const auto& m : moves)
                if (m.atBlock == block)
                    setPlain (processor, m.id, m.value);

            const auto length = juce::jmin (blockSizes[block % 6], total - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), c.channels, start, length);
            processor.processBlock (view, midi);
            start += length;
        }

        return buffer;
    }

    juce::File goldenFile (const Case& c)
    {
        return juce::File (KESTRANE_TEST_DATA_DIR)
            .getChildFile ("session-" + juce::String ((int) c.rate) + "-" + juce::String (c.channels) + "ch.f32");
    }
}

namespace
{
    /** How far a rendering is from the golden one: where it first differs and by how much at most. */
    struct Change
    {
        bool sameLength = true;
        juce::int64 firstFrame = -1;  // -1: bit for bit the same
        int firstChannel = 0;
        float largest = 0.0f;

        juce::String describe (int channels, const float* expected, const float* actual) const
        {
            if (! sameLength)
                return "a different length";
            if (firstFrame < 0)
                return "no change";
            const auto i = (size_t) firstFrame * (size_t) channels + (size_t) firstChannel;
            return "first difference at frame " + juce::String (firstFrame) + ", channel " + juce::String (firstChannel) + " ("
                   + juce::String (actual[i], 9) + " instead of " + juce::String (expected[i], 9) + "), largest difference "
                   + juce::String (largest, 9) + " (" + juce::String (juce::Decibels::gainToDecibels (largest, -300.0f), 1) + " dBFS)";
        }
    };

    Change compare (const juce::MemoryBlock& golden, const juce::MemoryBlock& rendered, int channels)
    {
        Change change;
        change.sameLength = golden.getSize() == rendered.getSize();
        if (! change.sameLength)
            return change;

        const auto* expected = static_cast<const float*> (golden.getData());
        const auto* actual = static_cast<const float*> (rendered.getData());

        for (size_t i = 0; i < golden.getSize() / sizeof (float); ++i)
        {
            if (std::memcmp (expected + i, actual + i, sizeof (float)) == 0)
                continue;

            if (change.firstFrame < 0)
            {
                change.firstFrame = (juce::int64) (i / (size_t) channels);
                change.firstChannel = (int) (i % (size_t) channels);
            }

            change.largest = juce::jmax (change.largest, std::abs (actual[i] - expected[i]));
        }

        return change;
    }
}

// KESTRANE_REGENERATE_GOLDEN=1 writes the renders anew (only on purpose) and
// prints how much the sound changed against the old ones.
TEST (AudioRegression, ScriptedSessionMatchesTheGoldenRender)
{
    const Case cases[] = { { 44100.0, 1 }, { 44100.0, 2 }, { 48000.0, 1 }, { 48000.0, 2 } };
    const bool regenerate = juce::SystemStats::getEnvironmentVariable ("KESTRANE_REGENERATE_GOLDEN", {}).isNotEmpty();

    for (const auto& c : cases)
    {
        const auto file = goldenFile (c);
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto rendered = renderSession (c);

        // Stored interleaved, little-endian float32.
        juce::MemoryBlock bytes;
        for (int n = 0; n < rendered.getNumSamples(); ++n)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const auto value = rendered.getSample (ch, n);
                bytes.append (&value, sizeof (value));
            }

        juce::MemoryBlock golden;
        const bool hadGolden = file.loadFileAsData (golden);
        const auto change = compare (golden, bytes, c.channels);
        const auto description = change.describe (c.channels, static_cast<const float*> (golden.getData()),
                                                  static_cast<const float*> (bytes.getData()));

        if (regenerate)
        {
            std::cout << file.getFileName() << ": " << (hadGolden ? description : juce::String ("new")) << std::endl;
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            continue;
        }

        EXPECT_TRUE (hadGolden) << "missing " << file.getFullPathName();
        EXPECT_TRUE (change.sameLength && change.firstFrame < 0) << description;
    }
}
