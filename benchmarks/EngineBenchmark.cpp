// The engine alone, against the plain sample-by-sample rendering the tests keep
// as its oracle, on the same buffers at 48 kHz stereo. The engine renders the
// same bits; these figures show what the order of the work buys.

#include "ReferenceEngine.h"
#include "dsp/EarlyReflectionEngine.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> noise (int samples)
    {
        juce::Random random (2);
        juce::AudioBuffer<float> buffer (2, samples);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < samples; ++n)
                buffer.setSample (c, n, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }

    // heaviest: sixteen taps at the largest size, Tone always gliding from one end to the other.
    template <typename Engine>
    void renderEngine (benchmark::State& state, bool heaviest)
    {
        const auto blockSize = (int) state.range (0);
        Engine engine;
        const auto size = heaviest ? 1.0f : 0.35f, density = heaviest ? 1.0f : 0.5f;
        engine.setParameters (size, 0.45f, density, 0.82f);
        engine.prepare (sampleRate);

        const auto input = noise (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto toneFlip = juce::jmax (1, 4800 / blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (heaviest && block % toneFlip == 0)
                engine.setParameters (size, 0.45f, density, (block / toneFlip) % 2 == 0 ? 1.0f : 0.0f);
            ++block;

            buffer.makeCopyOf (input, true);
            engine.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto frames = (double) state.iterations() * blockSize;
        state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    }

    void engineDefault (benchmark::State& state)      { renderEngine<EarlyReflectionEngine> (state, false); }
    void engineHeaviest (benchmark::State& state)     { renderEngine<EarlyReflectionEngine> (state, true); }
    void referenceDefault (benchmark::State& state)   { renderEngine<ReferenceEngine> (state, false); }
    void referenceHeaviest (benchmark::State& state)  { renderEngine<ReferenceEngine> (state, true); }
}

BENCHMARK (engineDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineHeaviest)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceHeaviest)->Arg (32)->Arg (64)->Arg (512);
