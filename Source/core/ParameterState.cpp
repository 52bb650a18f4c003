#include "core/ParameterState.h"

namespace Kestrane
{
    ParameterState::ParameterState (juce::AudioProcessor& owner)
        : parameterTree (std::make_unique<juce::AudioProcessorValueTreeState> (owner, nullptr, "Parameters",
                                                                               Parameters::createLayout()))
    {
        forEachParameter (
            [this] (const Parameters::Description& description, juce::AudioParameterFloat*& typed, const std::atomic<float>*& plain)
            {
                typed = dynamic_cast<juce::AudioParameterFloat*> (parameterTree->getParameter (description.id));
                plain = parameterTree->getRawParameterValue (description.id);
                jassert (typed != nullptr && plain != nullptr);
            },
            Parameters::table, typedParameters, plainValues);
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

    PerParameter<float> ParameterState::positionsFor (const Programs::Program& program) const
    {
        PerParameter<float> positions {};

        forEachParameter (
            [] (const Parameters::Description& description, const juce::AudioParameterFloat* parameter, float programValue, float& position)
            {
                position = description.programValue == Parameters::ProgramValue::position
                               ? juce::jlimit (0.0f, 1.0f, programValue)
                               : parameter->getNormalisableRange().convertTo0to1 (programValue);
            },
            Parameters::table, typedParameters, program.values, positions);

        return positions;
    }

    ParameterState::Values ParameterState::current() const noexcept
    {
        Values values {};
        forEachParameter ([] (const std::atomic<float>* plain, float& value)
                          { value = plain->load(); },
                          plainValues, values);
        return values;
    }
}
