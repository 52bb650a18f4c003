#pragma once

#include "core/InputLevelMeter.h"
#include "core/ParameterState.h"
#include "core/Programs.h"
#include "core/SessionState.h"
#include "dsp/EarlyReflectionEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The object a host instantiates: identity, buses, parameters, programs,
    saved state and the audio callbacks around the reflection engine.
*/
class KestraneAudioProcessor : public juce::AudioProcessor
{
public:
    KestraneAudioProcessor();
    ~KestraneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Moves the five parameters to a program's values, notifying the host. */
    void applyProgram (const Kestrane::Programs::Program& program);

    /** The five parameters, as the host, the editor and the saved state see them. */
    Kestrane::ParameterState parameters;

    /** The editor's size and the current program, saved with the project. */
    Kestrane::SessionState session;

    /** The input's level, which the room picture shows. */
    const Kestrane::InputLevelMeter& getInputLevel() const noexcept { return inputLevel; }

private:
    Kestrane::EarlyReflectionEngine engine;
    Kestrane::InputLevelMeter inputLevel;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGainSmoothed { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneAudioProcessor)
};
