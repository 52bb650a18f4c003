// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile host
// project would. Nothing may crash, and whatever got in must leave the
// processor in a state it can save, reload to the same bytes, and play.

#include "core/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }

    void checkSettings (KestraneAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto value = parameter->getValue();
            if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
                fail ("a parameter left its range");
        }

        if (! juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()))
            fail ("the current program is out of range");

        const auto width = processor.editorWidth.load(), height = processor.editorHeight.load();
        if (width < KestraneAudioProcessor::minimumEditorWidth || width > KestraneAudioProcessor::maximumEditorWidth
            || height < KestraneAudioProcessor::minimumEditorHeight || height > KestraneAudioProcessor::maximumEditorHeight)
            fail ("the editor size left its limits");
    }

    // At the lowest rate the plug-in runs at: the smallest delay lines, the most runs per second.
    void checkPlays (KestraneAudioProcessor& processor)
    {
        processor.prepareToPlay (8000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        for (int n = 0; n < 64; ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, n == 0 ? 1.0f : 0.0f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 64; ++n)
                if (! std::isfinite (buffer.getSample (c, n)))
                    fail ("the loaded state plays non-finite samples");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: libFuzzer never returns to tear it down.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    KestraneAudioProcessor processor;
    processor.setStateInformation (data, (int) size);
    checkSettings (processor);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    KestraneAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    reloaded.getStateInformation (savedAgain);

    if (saved != savedAgain)
    {
        std::fprintf (stderr, "first save:\n%s\nsecond save:\n%s\n",
                      juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString().toRawUTF8(),
                      juce::AudioProcessor::getXmlFromBinary (savedAgain.getData(), (int) savedAgain.getSize())->toString().toRawUTF8());
        fail ("saving, loading and saving again changed the state");
    }

    checkPlays (reloaded);
    return 0;
}
