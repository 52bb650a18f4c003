#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace KestraneTest
{
    /** Seeded white noise, uniform in [-level, level): the same samples for the
        same seed on every machine, so tests and benchmarks can be repeated. */
    inline juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed, float level = 0.5f)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                buffer.setSample (c, n, level * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }
}
