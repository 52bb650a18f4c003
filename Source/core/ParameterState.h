#pragma once

#include "core/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace Kestrane
{
    /** The five parameters of the plug-in: the framework's parameter tree,
        which the host and the saved state see, and each parameter by its type
        for the code that shows, moves or reads it.
    */
    class ParameterState
    {
    public:
        explicit ParameterState (juce::AudioProcessor& owner);
        ~ParameterState();

        static constexpr int numParameters = 5;

        /** The host's parameters and the tree the saved state reads and writes. */
        juce::AudioProcessorValueTreeState& tree() noexcept { return *parameterTree; }

        juce::AudioParameterFloat& size() const noexcept { return *typed[0]; }
        juce::AudioParameterFloat& amount() const noexcept { return *typed[1]; }
        juce::AudioParameterFloat& density() const noexcept { return *typed[2]; }
        juce::AudioParameterFloat& tone() const noexcept { return *typed[3]; }
        juce::AudioParameterFloat& outputGain() const noexcept { return *typed[4]; }

        /** All five in layout order: Size, Amount, Density, Tone, Output Gain. */
        const std::array<juce::AudioParameterFloat*, numParameters>& all() const noexcept { return typed; }

        /** The normalised positions a program gives the five, in layout order. */
        std::array<float, numParameters> positionsFor (const Presets::Preset& program) const;

        /** The plain values, as the audio thread and the room picture read them. */
        struct Values
        {
            float size, amount, density, tone, outputGainDb;
        };

        Values current() const noexcept;

    private:
        std::unique_ptr<juce::AudioProcessorValueTreeState> parameterTree;
        std::array<juce::AudioParameterFloat*, numParameters> typed {};

        // The tree's own copies of the plain values. They are what the tree
        // hands to the saved state, and what the sound has always been made
        // from: the parameter objects' values can differ from them in the last
        // bit, after a round trip through the normalised range.
        std::array<const std::atomic<float>*, numParameters> plainValues {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterState)
    };
}
