// processBlock at 48 kHz stereo, against the framework's own reverb on the same
// buffers. Reported per stereo frame, and as a real-time factor (seconds of
// audio per CPU second).

#include "core/PluginProcessor.h"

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
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // heaviest: all sixteen taps, Tone always gliding and Output Gain always ramping.
    void processBlock (benchmark::State& state, bool heaviest)
    {
        const auto blockSize = (int) state.range (0);
        KestraneAudioProcessor processor;

        if (heaviest)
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

    void kestraneDefault (benchmark::State& state)   { processBlock (state, false); }
    void kestraneHeaviest (benchmark::State& state)  { processBlock (state, true); }

    void juceReverb (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        juce::dsp::Reverb reverb;
        reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        const auto input = noiseBlock (blockSize, 1);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (auto _ : state)
        {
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
BENCHMARK (juceReverb)->Arg (32)->Arg (64)->Arg (512);

int renderForProfiling (const std::string& engineName, bool heaviest, int blocks);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // KestraneBenchmarks --profile engine|reference default|heaviest BLOCKS renders BLOCKS blocks of 512 frames.
    if (argc == 5 && std::string (argv[1]) == "--profile")
        return renderForProfiling (argv[2], std::string (argv[3]) == "heaviest", std::atoi (argv[4]));

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
