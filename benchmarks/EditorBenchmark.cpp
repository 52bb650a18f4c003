// Drawing costs on the message thread: one frame of the room picture at the
// default and the largest editor size, and one repaint of the whole editor.
// A frame comes with each refresh of a 60 Hz display, every 16.7 ms; these
// figures say how much of that it takes.

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/RoomPicture.h"

#include <benchmark/benchmark.h>

namespace
{
    void roomPictureFrame (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        const auto scale = (float) state.range (2);
        KestraneAudioProcessor processor;
        RoomPicture picture (processor.parameters, processor.getInputLevel());
        picture.setSize (width, height);
        juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);

        for (auto _ : state)
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            picture.paintEntireComponent (g, false);
            benchmark::ClobberMemory();
        }

        state.counters["ms_per_frame"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void editorRepaint (benchmark::State& state)
    {
        const auto width = (int) state.range (0), height = (int) state.range (1);
        KestraneAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (width, height);
        juce::Image target (juce::Image::ARGB, width, height, true);

        for (auto _ : state)
        {
            juce::Graphics g (target);
            editor->paintEntireComponent (g, false);
            benchmark::ClobberMemory();
        }

        state.counters["ms_per_frame"] = benchmark::Counter ((double) state.iterations() * 1.0e-3,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

// Room picture areas of the default (760 x 380) and the largest (1200 x 800)
// editor, on a plain screen and on a 2x one.
BENCHMARK (roomPictureFrame)->Args ({ 704, 184, 1 })->Args ({ 1144, 320, 1 })->Args ({ 704, 184, 2 })->Args ({ 1144, 320, 2 })->Unit (benchmark::kMicrosecond);
BENCHMARK (editorRepaint)->Args ({ 760, 380 })->Args ({ 1200, 800 })->Unit (benchmark::kMicrosecond);
