#pragma once

#include "core/EditorSize.h"
#include "core/ParameterState.h"
#include "core/Presets.h"
#include "dsp/EarlyReflectionEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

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
    void applyPreset (const Kestrane::Presets::Preset& preset);

    /** The five parameters, as the host, the editor and the saved state see them. */
    Kestrane::ParameterState parameters;

    /** The editor's size, saved with the project. */
    std::atomic<int> editorWidth { Kestrane::EditorSize::defaultWidth };
    std::atomic<int> editorHeight { Kestrane::EditorSize::defaultHeight };

    /** The input's level for the room picture: a peak follower, written on the audio thread. */
    std::atomic<float> inputLevel { 0.0f };

private:
    Kestrane::EarlyReflectionEngine engine;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGainSmoothed { 1.0f };

    // Hosts select and query programs, and save states, from threads of their
    // own at the same time.
    std::atomic<int> currentProgram { 0 };

    void updateInputLevel (const juce::AudioBuffer<float>& buffer, bool silent) noexcept;
    void followInputLevel (float peak) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestraneAudioProcessor)
};
