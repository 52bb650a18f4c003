#pragma once

#include "core/Parameters.h"
#include "core/Programs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Kestrane
{
    /** The plug-in's parameters: the framework's parameter tree, which the host
        and the saved state see, and each parameter by its type for the code
        that shows, moves or reads it.
    */
    class ParameterState
    {
    public:
        explicit ParameterState (juce::AudioProcessor& owner);
        ~ParameterState();

        static constexpr int numParameters = (int) Kestrane::numParameters;

        /** The host's parameters and the tree the saved state reads and writes. */
        juce::AudioProcessorValueTreeState& tree() noexcept { return *parameterTree; }

        /** Each parameter by name. */
        const PerParameter<juce::AudioParameterFloat*>& typed() const noexcept { return typedParameters; }

        juce::AudioParameterFloat& size() const noexcept { return *typedParameters.size; }
        juce::AudioParameterFloat& amount() const noexcept { return *typedParameters.amount; }
        juce::AudioParameterFloat& density() const noexcept { return *typedParameters.density; }
        juce::AudioParameterFloat& tone() const noexcept { return *typedParameters.tone; }
        juce::AudioParameterFloat& outputGain() const noexcept { return *typedParameters.outputGain; }

        /** The normalised positions a program gives the parameters. */
        PerParameter<float> positionsFor (const Programs::Program& program) const;

        /** The plain values, as the audio thread and the room picture read them
            (the output gain in dB).
        */
        using Values = PerParameter<float>;

        Values current() const noexcept;

    private:
        std::unique_ptr<juce::AudioProcessorValueTreeState> parameterTree;
        PerParameter<juce::AudioParameterFloat*> typedParameters {};

        // The tree's own copies of the plain values. They are what the tree
        // hands to the saved state, and what the sound has always been made
        // from: the parameter objects' values can differ from them in the last
        // bit, after a round trip through the normalised range.
        PerParameter<const std::atomic<float>*> plainValues {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterState)
    };
}
