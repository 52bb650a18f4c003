// processBlock at 48 kHz stereo, against the framework's own reverb on the same
// buffers. Reported per stereo frame, and as a real-time factor (seconds of
// audio per CPU second).

#include "core/PluginProcessor.h"
#include "dsp/TapLanes.h"

#include <juce_dsp/juce_dsp.h>

#include "BenchmarkSignals.h"

using namespace KestraneBenchmark;

namespace
{

    void report (benchmark::State& state, int blockSize)
    {
        reportFrames (state, (double) state.iterations() * blockSize);
    }

    void setPlain (KestraneAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.tree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    enum class Load
    {
        defaultProgram,
        sixteenTaps,
        heaviest
    };

    /** A processor on the given lane set (engines take the set they are created with). */
    struct ProcessorOnLanes
    {
        explicit ProcessorOnLanes (Kestrane::LaneSet lanes)
        {
            const auto previous = Kestrane::LaneSets::limitTo (lanes);
            processor = std::make_unique<KestraneAudioProcessor>();
            Kestrane::LaneSets::limitTo (previous);
        }

        std::unique_ptr<KestraneAudioProcessor> processor;
    };

    // sixteenTaps: all sixteen taps at the largest size, steady; heaviest: the
    // same with Tone always gliding and Output Gain always ramping. silent: a
    // second of sound, then silence for as long as the room takes to die away;
    // the silence after that is measured.
    void processBlock (benchmark::State& state, Load load, bool silent = false,
                       Kestrane::LaneSet lanes = Kestrane::LaneSets::preferred())
    {
        if (! Kestrane::LaneSets::isAvailable (lanes))
            return state.SkipWithError ("this processor cannot run it");

        const auto blockSize = (int) state.range (0);
        ProcessorOnLanes onLanes (lanes);
        auto& processor = *onLanes.processor;
        const auto heaviest = load == Load::heaviest;

        if (load != Load::defaultProgram)
        {
            setPlain (processor, "density", 1.0f);
            setPlain (processor, "size", 1.0f);
        }

        processor.prepareToPlay (sampleRate, blockSize);
        const auto input = noiseBlock (blockSize, 1);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto toneFlip = juce::jmax (1, 2400 / blockSize), gainFlip = juce::jmax (1, 720 / blockSize);
        int block = 0;

        if (silent)
        {
            for (int done = 0; done < (int) sampleRate; done += blockSize)
            {
                buffer.makeCopyOf (input, true);
                processor.processBlock (buffer, midi);
            }

            for (int done = 0; done < 10 * (int) sampleRate; done += blockSize)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
            }

            for (auto _ : state)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                benchmark::DoNotOptimize (buffer.getReadPointer (0));
            }

            return report (state, blockSize);
        }

        for (auto _ : state)
        {
            if (heaviest)
            {
                if (block % toneFlip == 0)
                    setPlain (processor, "tone", (block / toneFlip) % 2 == 0 ? 1.0f : 0.0f);
                if (block % gainFlip == 0)
                    setPlain (processor, "outputGain", (block / gainFlip) % 2 == 0 ? -24.0f : 12.0f);
                ++block;
            }

            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        report (state, blockSize);
    }

    void kestraneDefault (benchmark::State& state) { processBlock (state, Load::defaultProgram); }
    void kestraneHeaviest (benchmark::State& state) { processBlock (state, Load::heaviest); }

    // The steady sixteen-tap case and silence on each lane set, side by side.
    void kestraneSixteenTaps (benchmark::State& state, Kestrane::LaneSet lanes) { processBlock (state, Load::sixteenTaps, false, lanes); }
    void kestraneSilent (benchmark::State& state, Kestrane::LaneSet lanes) { processBlock (state, Load::sixteenTaps, true, lanes); }

    void juceReverb (benchmark::State& state, bool silent)
    {
        const auto blockSize = (int) state.range (0);
        juce::dsp::Reverb reverb;
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        const auto input = noiseBlock (blockSize, 1);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
            if (silent)
                buffer.clear();
            else
                buffer.makeCopyOf (input, true);
            juce::dsp::AudioBlock<float> audio (buffer);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        report (state, blockSize);
    }
}

BENCHMARK (kestraneDefault)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK (kestraneHeaviest)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSixteenTaps, sse2, Kestrane::LaneSet::sse2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSixteenTaps, avx2, Kestrane::LaneSet::avx2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSixteenTaps, avx512, Kestrane::LaneSet::avx512)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSilent, sse2, Kestrane::LaneSet::sse2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSilent, avx2, Kestrane::LaneSet::avx2)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (kestraneSilent, avx512, Kestrane::LaneSet::avx512)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (juceReverb, playing, false)->Arg (32)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (juceReverb, silent, true)->Arg (32)->Arg (64)->Arg (512);

int renderForProfiling (const std::string& engineName, const std::string& caseName, int blocks, const std::string& lanesName);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // KestraneBenchmarks --profile engine|reference default|sizeMoving|sixteenTaps|heaviest BLOCKS [portable|SSE2|AVX2|AVX512]
    // renders BLOCKS blocks of 512 frames (the engine on the widest lane set unless one is named).
    if ((argc == 5 || argc == 6) && std::string (argv[1]) == "--profile")
        return renderForProfiling (argv[2], argv[3], std::atoi (argv[4]), argc == 6 ? argv[5] : "");

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
