#include "ProcessorHarness.h"

#include <gtest/gtest.h>

// Golden renders of a scripted session. They pin the sound down bit for bit on
// this compiler and these flags. When the sound changes on purpose, regenerate
// them with
//     KESTRANE_REGENERATE_GOLDEN=1 ./build/tests/KestraneTests --gtest_filter='AudioRegression*'
// and commit the new files in tests/data with the change that explains them.

using namespace KestraneTest;

namespace
{
    struct Case { double rate; int channels; };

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

        struct Move { int atBlock; const char* id; float value; };
        const Move moves[] = { { 3, "amount", 0.9f }, { 6, "density", 1.0f }, { 9, "tone", 0.1f },
                               { 12, "size", 0.8f }, { 15, "outputGain", -9.0f }, { 18, "density", 0.1f },
                               { 21, "tone", 0.95f }, { 24, "size", 0.2f }, { 27, "outputGain", 4.0f } };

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

TEST (AudioRegression, ScriptedSessionMatchesTheGoldenRender)
{
    const Case cases[] = { { 44100.0, 1 }, { 44100.0, 2 }, { 48000.0, 1 }, { 48000.0, 2 } };
    const bool regenerate = juce::SystemStats::getEnvironmentVariable ("KESTRANE_REGENERATE_GOLDEN", {}).isNotEmpty();

    for (const auto& c : cases)
    {
        const auto rendered = renderSession (c);
        const auto file = goldenFile (c);

        // Stored interleaved, little-endian float32.
        juce::MemoryBlock bytes;
        for (int n = 0; n < rendered.getNumSamples(); ++n)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                const auto value = rendered.getSample (ch, n);
                bytes.append (&value, sizeof (value));
            }

        if (regenerate)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            continue;
        }

        juce::MemoryBlock golden;
        ASSERT_TRUE (file.loadFileAsData (golden)) << "missing " << file.getFullPathName();
        ASSERT_EQ (golden.getSize(), bytes.getSize()) << file.getFileName();

        const auto* expected = static_cast<const float*> (golden.getData());
        const auto* actual = static_cast<const float*> (bytes.getData());
        const auto count = golden.getSize() / sizeof (float);

        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ (std::memcmp (expected + i, actual + i, sizeof (float)), 0)
                << file.getFileName() << ": first difference at frame " << i / (size_t) c.channels
                << ", channel " << i % (size_t) c.channels << ": " << actual[i] << " instead of " << expected[i];
    }
}
