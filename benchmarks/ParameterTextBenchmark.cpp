// Reading typed text on the message thread: what a host's parameter field or
// the value box costs for a normal text and for a megabyte pasted by accident.
// While it reads, the host's window does not redraw.

#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::String textOfLength (int characters)
    {
        return characters <= 8 ? juce::String ("7.27 kHz") : juce::String::repeatedString ("7", characters) + " kHz";
    }

    void readTypedText (benchmark::State& state)
    {
        KestraneAudioProcessor processor;
        auto* tone = processor.parameters.tree().getParameter ("tone");
        const auto text = textOfLength ((int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (tone->getValueForText (text));

        state.counters["ms_per_text"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (readTypedText)->Arg (8)->Arg (1 << 10)->Arg (1 << 20)->Unit (benchmark::kMillisecond);
