// The engine alone, against the plain sample-by-sample rendering the tests keep
// as its oracle, on the same buffers at 48 kHz stereo. The engine renders the
// same bits; these figures show what the order of the work buys.

#include "ReferenceEngine.h"
#include "dsp/EarlyReflectionEngine.h"

#include "BenchmarkSignals.h"

using namespace KestraneBenchmark;

namespace
{

    // heaviest: sixteen taps at the largest size; gliding: Tone always moving from one end to the other.
    template <typename Engine>
    struct EngineRun
    {
        EngineRun (int blockSizeToUse, bool heaviestCase, bool glidingCase)
            : blockSize (blockSizeToUse), heaviest (heaviestCase), gliding (glidingCase),
              input (noiseBlock (blockSize, 2)), buffer (2, blockSize)
        {
            engine.setParameters (size(), 0.45f, density(), 0.82f);
            engine.prepare (sampleRate);
        }

        float size() const     { return heaviest ? 1.0f : 0.35f; }
        float density() const  { return heaviest ? 1.0f : 0.5f; }

        void renderBlock()
        {
            const auto toneFlip = juce::jmax (1, 4800 / blockSize);

            if (gliding && block % toneFlip == 0)
                engine.setParameters (size(), 0.45f, density(), (block / toneFlip) % 2 == 0 ? 1.0f : 0.0f);
            ++block;

            buffer.makeCopyOf (input, true);
            engine.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const int blockSize;
        const bool heaviest, gliding;
        const juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> buffer;
        Engine engine;
        int block = 0;
    };

    template <typename Engine>
    void renderEngine (benchmark::State& state, bool heaviest, bool gliding)
    {
        EngineRun<Engine> run ((int) state.range (0), heaviest, gliding);

        for (auto _ : state)
            run.renderBlock();

        reportFrames (state, (double) state.iterations() * run.blockSize);
    }

    void engineDefault (benchmark::State& state)       { renderEngine<EarlyReflectionEngine> (state, false, false); }
    void engineSixteenTaps (benchmark::State& state)   { renderEngine<EarlyReflectionEngine> (state, true, false); }
    void engineHeaviest (benchmark::State& state)      { renderEngine<EarlyReflectionEngine> (state, true, true); }
    void referenceDefault (benchmark::State& state)    { renderEngine<ReferenceEngine> (state, false, false); }
    void referenceSixteenTaps (benchmark::State& state){ renderEngine<ReferenceEngine> (state, true, false); }
    void referenceHeaviest (benchmark::State& state)   { renderEngine<ReferenceEngine> (state, true, true); }
}

BENCHMARK (engineDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineSixteenTaps)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineHeaviest)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceSixteenTaps)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceHeaviest)->Arg (32)->Arg (64)->Arg (512);

// A fixed amount of audio, for instruction counts under callgrind (the
// benchmark library's own calibration runs would blur them): see the README.
int renderForProfiling (const std::string& engineName, bool heaviest, int blocks)
{
    auto renderAll = [&] (auto& run) { for (int b = 0; b < blocks; ++b) run.renderBlock(); };

    if (engineName == "engine")
    {
        EngineRun<EarlyReflectionEngine> run (512, heaviest, heaviest);
        renderAll (run);
    }
    else if (engineName == "reference")
    {
        EngineRun<ReferenceEngine> run (512, heaviest, heaviest);
        renderAll (run);
    }
    else
    {
        return 1;
    }

    return 0;
}
