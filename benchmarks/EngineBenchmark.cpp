// The engine alone, against the plain sample-by-sample rendering the tests keep
// as its oracle, on the same buffers at 48 kHz stereo. The engine renders the
// same bits; these figures show what the order of the work buys.

#include "ReferenceEngine.h"
#include "dsp/EarlyReflectionEngine.h"

#include "BenchmarkSignals.h"

using Kestrane::EarlyReflectionEngine;

using namespace KestraneBenchmark;

namespace
{

    // heaviest: sixteen taps at the largest size; gliding: Tone always moving from one end to the other;
    // size moving: a new Size every block, so that the rooms of two sizes are always fading.
    using Kestrane::LaneSet;

    template <typename Engine>
    struct EngineRun
    {
        EngineRun (int blockSizeToUse, bool heaviestCase, bool glidingCase, LaneSet lanes = Kestrane::LaneSets::preferred(),
                   bool sizeMovingCase = false)
            : blockSize (blockSizeToUse),
              heaviest (heaviestCase),
              gliding (glidingCase),
              sizeMoving (sizeMovingCase),
              input (noiseBlock (blockSize, 2)),
              buffer (2, blockSize)
        {
            if constexpr (std::is_same_v<Engine, EarlyReflectionEngine>)
                engine.useLanes (lanes);

            engine.setParameters ({ .size = size(), .amount = 0.45f, .density = density(), .tone = 0.82f });
            engine.prepare (sampleRate);
        }

        float size() const
        {
            const auto still = heaviest ? 1.0f : 0.35f;
            return sizeMoving ? still - 0.3f * (float) (block % 100) / 100.0f : still;
        }
        float density() const { return heaviest ? 1.0f : 0.5f; }

        void renderBlock()
        {
            const auto toneFlip = juce::jmax (1, 4800 / blockSize);

            if (gliding && block % toneFlip == 0)
                engine.setParameters ({ .size = size(), .amount = 0.45f, .density = density(), .tone = (block / toneFlip) % 2 == 0 ? 1.0f : 0.0f });
            else if (sizeMoving)
                engine.setParameters ({ .size = size(), .amount = 0.45f, .density = density(), .tone = 0.82f });
            ++block;

            buffer.makeCopyOf (input, true);
            engine.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        void renderSilentBlock()
        {
            buffer.clear();
            engine.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const int blockSize;
        const bool heaviest, gliding, sizeMoving;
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

    // Silent input once the room has died away (denormals flushed, as the
    // processor renders): what an idle track costs. The room had a second of
    // sound first, then silence until it slept.
    void renderSilentEngine (benchmark::State& state, bool heaviest)
    {
        const juce::ScopedNoDenormals noDenormals;
        EngineRun<EarlyReflectionEngine> run ((int) state.range (0), heaviest, false);

        for (int done = 0; done < (int) sampleRate; done += run.blockSize)
            run.renderBlock();

        for (int done = 0; done < 30 * (int) sampleRate && ! run.engine.isAsleep(); done += run.blockSize)
            run.renderSilentBlock();

        for (auto _ : state)
            run.renderSilentBlock();

        state.counters["asleep"] = run.engine.isAsleep() ? 1.0 : 0.0;
        reportFrames (state, (double) state.iterations() * run.blockSize);
    }

    // The sixteen taps on each lane set, side by side.
    void engineSixteenTapsOn (benchmark::State& state, LaneSet lanes)
    {
        if (! Kestrane::LaneSets::isAvailable (lanes))
            return state.SkipWithError ("this processor cannot run it");

        EngineRun<EarlyReflectionEngine> run ((int) state.range (0), true, false, lanes);

        for (auto _ : state)
            run.renderBlock();

        reportFrames (state, (double) state.iterations() * run.blockSize);
    }

    // Size moving against Size still, side by side: the still case renders one room, the moving one two.
    void engineSizeMovingOrStill (benchmark::State& state, bool heaviest, bool moving)
    {
        EngineRun<EarlyReflectionEngine> run ((int) state.range (0), heaviest, false, Kestrane::LaneSets::preferred(), moving);

        for (auto _ : state)
            run.renderBlock();

        state.counters["fading"] = run.engine.isSizeFading() ? 1.0 : 0.0;
        reportFrames (state, (double) state.iterations() * run.blockSize);
    }

    void engineDefault (benchmark::State& state) { renderEngine<EarlyReflectionEngine> (state, false, false); }
    void engineSixteenTaps (benchmark::State& state) { renderEngine<EarlyReflectionEngine> (state, true, false); }
    void engineHeaviest (benchmark::State& state) { renderEngine<EarlyReflectionEngine> (state, true, true); }
    void engineSilentDefault (benchmark::State& state) { renderSilentEngine (state, false); }
    void engineSilentSixteenTaps (benchmark::State& state) { renderSilentEngine (state, true); }
    void referenceDefault (benchmark::State& state) { renderEngine<ReferenceEngine> (state, false, false); }
    void referenceSixteenTaps (benchmark::State& state) { renderEngine<ReferenceEngine> (state, true, false); }
    void referenceHeaviest (benchmark::State& state) { renderEngine<ReferenceEngine> (state, true, true); }
}

BENCHMARK (engineDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSizeMovingOrStill, defaultStill, false, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSizeMovingOrStill, defaultMoving, false, true)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSizeMovingOrStill, sixteenTapsStill, true, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSizeMovingOrStill, sixteenTapsMoving, true, true)->Arg (64)->Arg (512);
BENCHMARK (engineSixteenTaps)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineHeaviest)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineSilentDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (engineSilentSixteenTaps)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSixteenTapsOn, portable, LaneSet::portable)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSixteenTapsOn, sse2, LaneSet::sse2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSixteenTapsOn, avx2, LaneSet::avx2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineSixteenTapsOn, avx512, LaneSet::avx512)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceSixteenTaps)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (referenceHeaviest)->Arg (32)->Arg (64)->Arg (512);

// A fixed amount of audio, for instruction counts under callgrind and cycle
// counts under perf stat (the benchmark library's own calibration runs would
// blur them): see docs/speed.md. The cases: default settings (Size moving, or
// still), sixteen taps at the largest size (Tone gliding, or still).
int renderForProfiling (const std::string& engineName, const std::string& caseName, int blocks, const std::string& lanesName)
{
    const auto heaviest = caseName == "heaviest" || caseName == "sixteenTaps";
    const auto gliding = caseName == "heaviest";
    const auto sizeMoving = caseName == "sizeMoving";

    auto renderAll = [&] (auto& run)
    { for (int b = 0; b < blocks; ++b) run.renderBlock(); };
    auto lanes = Kestrane::LaneSets::preferred();

    for (auto set : Kestrane::LaneSets::all)
        if (lanesName == Kestrane::LaneSets::getName (set) && Kestrane::LaneSets::isAvailable (set))
            lanes = set;

    if (engineName == "engine")
    {
        EngineRun<EarlyReflectionEngine> run (512, heaviest, gliding, lanes, sizeMoving);
        renderAll (run);
    }
    else if (engineName == "reference")
    {
        EngineRun<ReferenceEngine> run (512, heaviest, gliding, lanes, sizeMoving);
        renderAll (run);
    }
    else
    {
        return 1;
    }

    return 0;
}
