/*
 * Helpers that drive a KestraneAudioProcessor directly, as a host would. A test picks the bus
 * layout, sets parameters by plain value, then passes a generated signal through processBlock
 * piece by piece, and the result replaces the input in the same buffer.
 */
#pragma once

#include "TestSignals.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace KestraneTest
{
    /** Sets a parameter by plain value, as a host or a knob would. */
    inline void setPlain (KestraneAudioProcessor& processor, const char* id, float plainValue)
    {
        /* The id must belong to an existing parameter, because the result is used unchecked. */
        auto* parameter = processor.parameters.tree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double rate, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < samples; ++n)
                buffer.setSample (c, n, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * n / rate));
        return buffer;
    }

    /** Runs a whole buffer through processBlock in blocks of the given size. */
    inline void processInBlocks (KestraneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            /* The last block may be shorter: 1000 samples in blocks of 512 run as 512 and then
               488. The block size must be above zero, or start would not advance. */
            const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
            /* This view shares the buffer's memory, so nothing needs copying back. */
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processor.processBlock (view, midi);
        }
    }

    inline void useLayout (KestraneAudioProcessor& processor, int channels)
    {
        /* A count other than 1 selects stereo. */
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
    }
}
