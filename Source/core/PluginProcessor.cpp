/*
 * Connects the host to the reflection engine, the programs and the saved state. A program change
 * or a restored state moves the parameters; processBlock then reads their plain values once per
 * block, meters the input, runs the engine and applies the smoothed output gain. The session,
 * which holds the program number, is saved and restored together with the parameter tree.
 */
#include "core/PluginProcessor.h"

#include "core/SavedState.h"
#include "dsp/RoomDesign.h"

#include <array>
#include <limits>

namespace
{
    constexpr int numPrograms = Kestrane::Programs::numPrograms;

    float outputGainFor (float decibels) noexcept
    {
        return juce::Decibels::decibelsToGain (decibels);
    }
}

//==============================================================================
KestraneAudioProcessor::KestraneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this)
{
    // The parameters, built in the initialiser list, start at the first program's values rather
    // than at the table's defaults.
    applyProgram (Kestrane::Programs::bank[0]);
}

KestraneAudioProcessor::~KestraneAudioProcessor() = default;

const juce::String KestraneAudioProcessor::getName() const { return "Kestrane"; }
bool KestraneAudioProcessor::acceptsMidi() const { return false; }
bool KestraneAudioProcessor::producesMidi() const { return false; }
bool KestraneAudioProcessor::isMidiEffect() const { return false; }
bool KestraneAudioProcessor::hasEditor() const { return true; }

bool KestraneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.size() == 0 || output.size() == 0)
        return false;

    // Mono in with stereo out is refused here, which leaves the last line to test one side for
    // both.
    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
int KestraneAudioProcessor::getNumPrograms() { return numPrograms; }
int KestraneAudioProcessor::getCurrentProgram() { return session.getProgram(); }

void KestraneAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return;

    // Recorded before the parameters move, so that a host asking for the program while it is being
    // notified gets the new number.
    session.setProgram (index);
    applyProgram (Kestrane::Programs::bank[(size_t) index]);
}

const juce::String KestraneAudioProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return {};

    return Kestrane::Programs::bank[(size_t) index].name;
}

void KestraneAudioProcessor::changeProgramName (int, const juce::String&) {}

void KestraneAudioProcessor::applyProgram (const Kestrane::Programs::Program& program)
{
    Kestrane::forEachParameter ([] (juce::AudioParameterFloat* parameter, float position)
                                { parameter->setValueNotifyingHost (position); },
                                parameters.typed(), parameters.positionsFor (program));
}

//==============================================================================
void KestraneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so the session's entries go into the saved tree and not the live one.
    auto state = parameters.tree().copyState();
    session.writeTo (state);
    Kestrane::SavedState::write (state, destData);
}

void KestraneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = Kestrane::SavedState::read (data, sizeInBytes, parameters.tree().state.getType());

    // Data that gives no valid state leaves the parameters and the session as they were.
    if (! state.isValid())
        return;

    session.readFrom (state);
    parameters.tree().replaceState (state);
}

//==============================================================================
void KestraneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    outputGainSmoothed.reset (sampleRate, Kestrane::RoomDesign::outputGainRampSeconds);
    const auto values = parameters.current();
    // Jumps straight to the gain in force, so playback does not open with a ramp.
    outputGainSmoothed.setCurrentAndTargetValue (outputGainFor (values.outputGain));

    engine.setParameters ({ .size = values.size, .amount = values.amount, .density = values.density, .tone = values.tone });
    engine.prepare (sampleRate);
}

void KestraneAudioProcessor::releaseResources()
{
    engine.reset();
}

void KestraneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Must come before the search for sound below: leftover data in an output with no input would
    // count as sound. With the layouts accepted above, inputs and outputs match and nothing is
    // cleared.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // One look for sound serves the meter and the engine: on a silent block
    // (a track that stopped, most of a session's tracks) it is the only pass
    // over the audio.
    const auto firstSounding = Kestrane::EarlyReflectionEngine::firstSoundingSample (buffer);
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    // Metered before the engine works on the buffer in place. A first sounding sample equal to the
    // block's length means that there is none.
    inputLevel.measure (buffer, numInputs, firstSounding == buffer.getNumSamples());

    const auto values = parameters.current();
    engine.setParameters ({ .size = values.size, .amount = values.amount, .density = values.density, .tone = values.tone });
    engine.process (buffer, firstSounding);

    // The target moves once a block and the ramp spreads the change over samples, since a jump in
    // gain would click. It comes after the engine, so it trims the finished mix and leaves the
    // meter alone.
    outputGainSmoothed.setTargetValue (outputGainFor (values.outputGain));
    outputGainSmoothed.applyGain (buffer, buffer.getNumSamples());
}

double KestraneAudioProcessor::getTailLengthSeconds() const
{
    return engine.tailSeconds();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller owns the new processor.
    return new KestraneAudioProcessor();
}
