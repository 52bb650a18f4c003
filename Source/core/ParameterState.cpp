#include "core/ParameterState.h"

#include "core/Parameters.h"

namespace Kestrane
{
    namespace
    {
        constexpr const char* layoutOrder[] = { Parameters::sizeId, Parameters::amountId, Parameters::densityId,
                                                Parameters::toneId, Parameters::outputGainId };
    }

    ParameterState::ParameterState (juce::AudioProcessor& owner)
        : parameterTree (std::make_unique<juce::AudioProcessorValueTreeState> (owner, nullptr, "Parameters",
                                                                               Parameters::createLayout()))
    {
        static_assert (std::size (layoutOrder) == numParameters);

        for (size_t i = 0; i < typed.size(); ++i)
        {
            typed[i] = dynamic_cast<juce::AudioParameterFloat*> (parameterTree->getParameter (layoutOrder[i]));
            plainValues[i] = parameterTree->getRawParameterValue (layoutOrder[i]);
            jassert (typed[i] != nullptr && plainValues[i] != nullptr);
        }
    }

    ParameterState::~ParameterState()
    {
        // The tree runs a timer on the message thread, and a host may destroy
        // the plug-in on a thread of its own (LV2 hosts do) while that timer is
        // due. Taking the tree down while the message thread is held between
        // two messages means its timer can neither fire during the teardown
        // nor touch the tree afterwards.
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

        if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
        {
            const juce::MessageManagerLock messageThreadHeld;
            parameterTree.reset();
        }
        else
        {
            parameterTree.reset();
        }
    }

    std::array<float, ParameterState::numParameters> ParameterState::positionsFor (const Presets::Preset& program) const
    {
        // Size, Amount, Density and Tone are stored as positions; the output gain in dB.
        return { juce::jlimit (0.0f, 1.0f, program.size),
                 juce::jlimit (0.0f, 1.0f, program.amount),
                 juce::jlimit (0.0f, 1.0f, program.density),
                 juce::jlimit (0.0f, 1.0f, program.tone),
                 outputGain().getNormalisableRange().convertTo0to1 (program.outputGainDb) };
    }

    ParameterState::Values ParameterState::current() const noexcept
    {
        return { plainValues[0]->load(), plainValues[1]->load(), plainValues[2]->load(),
                 plainValues[3]->load(), plainValues[4]->load() };
    }
}
