#pragma once

#include "TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

namespace KestraneBenchmark
{
    inline constexpr double sampleRate = 48000.0;

    /** A stereo block of seeded noise at -12 dBFS. */
    inline juce::AudioBuffer<float> noiseBlock (int samples, juce::int64 seed)
    {
        return KestraneTest::noise (2, samples, seed, 0.25f);
    }

    /** Nanoseconds per stereo frame and the real-time factor, from the frames rendered. */
    inline void reportFrames (benchmark::State& state, double frames)
    {
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    }
}
