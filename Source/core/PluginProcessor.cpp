#include "core/PluginProcessor.h"

#include "core/Parameters.h"
#include "core/SavedState.h"
#include "dsp/RoomDesign.h"
#include "dsp/TapTable.h"

#include <array>
#include <limits>

namespace
{
    // The version the build gives the plug-in, as hosts read it.
    constexpr const char* pluginVersion = JucePlugin_VersionString;
    constexpr int numPrograms = (int) std::tuple_size_v<decltype (Kestrane::Presets::bank)>;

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
    applyPreset (Kestrane::Presets::bank[0]);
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

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
int KestraneAudioProcessor::getNumPrograms() { return numPrograms; }
int KestraneAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void KestraneAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return;

    currentProgram = index;
    applyPreset (Kestrane::Presets::bank[(size_t) index]);
}

const juce::String KestraneAudioProcessor::getProgramName (int index)
{
    if (! juce::isPositiveAndBelow (index, numPrograms))
        return {};

    return Kestrane::Presets::bank[(size_t) index].name;
}

void KestraneAudioProcessor::changeProgramName (int, const juce::String&) {}

void KestraneAudioProcessor::applyPreset (const Kestrane::Presets::Preset& preset)
{
    const auto positions = parameters.positionsFor (preset);

    for (size_t i = 0; i < positions.size(); ++i)
        parameters.all()[i]->setValueNotifyingHost (positions[i]);
}

//==============================================================================
void KestraneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.tree().copyState();

    state.setProperty ("editorWidth", editorWidth.load(), nullptr);
    state.setProperty ("editorHeight", editorHeight.load(), nullptr);
    state.setProperty ("pluginVersion", pluginVersion, nullptr);
    state.setProperty ("currentProgram", currentProgram.load(), nullptr);

    Kestrane::SavedState::write (state, destData);
}

void KestraneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = Kestrane::SavedState::read (data, sizeInBytes, parameters.tree().state.getType());

    if (! state.isValid())
        return;

    const int width = state.getProperty ("editorWidth", editorWidth.load());
    const int height = state.getProperty ("editorHeight", editorHeight.load());
    using namespace Kestrane::EditorSize;
    editorWidth.store (juce::jlimit (minimumWidth, maximumWidth, width));
    editorHeight.store (juce::jlimit (minimumHeight, maximumHeight, height));

    const int program = state.getProperty ("currentProgram", currentProgram.load());
    if (juce::isPositiveAndBelow (program, numPrograms))
        currentProgram = program;

    parameters.tree().replaceState (state);
}

//==============================================================================
void KestraneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    outputGainSmoothed.reset (sampleRate, Kestrane::RoomDesign::outputGainRampSeconds);
    const auto values = parameters.current();
    outputGainSmoothed.setCurrentAndTargetValue (outputGainFor (values.outputGainDb));

    engine.setParameters ({ values.size, values.amount, values.density, values.tone });
    engine.prepare (sampleRate);
}

void KestraneAudioProcessor::releaseResources()
{
    engine.reset();
}

void KestraneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // One look for sound serves the meter and the engine: on a silent block
    // (a track that stopped, most of a session's tracks) it is the only pass
    // over the audio.
    const auto firstSounding = Kestrane::EarlyReflectionEngine::firstSoundingSample (buffer);
    updateInputLevel (buffer, firstSounding == buffer.getNumSamples());

    const auto values = parameters.current();
    engine.setParameters ({ values.size, values.amount, values.density, values.tone });
    engine.process (buffer, firstSounding);

    outputGainSmoothed.setTargetValue (outputGainFor (values.outputGainDb));
    outputGainSmoothed.applyGain (buffer, buffer.getNumSamples());
}

void KestraneAudioProcessor::updateInputLevel (const juce::AudioBuffer<float>& buffer, bool silent) noexcept
{
    // The inputs are channels 0 and 1 at most (mono or stereo); silent, they
    // hold positive zeros only, whose peak is zero.
    if (silent)
    {
        followInputLevel (0.0f);
        return;
    }

    // Eight running maxima side by side, combined at the end: the same peak as
    // one running maximum (a NaN never wins a comparison either way), but the
    // compiler keeps them in one vector register, so that metering a silent
    // block costs little next to the sleeping engine.
    constexpr int lanes = 8;
    std::array<float, lanes> peaks {};
    const auto numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numSamples = buffer.getNumSamples();

    const auto takeLarger = [] (float& peak, float sample) noexcept
    {
        const auto magnitude = std::abs (sample);
        peak = magnitude > peak ? magnitude : peak;
    };

    for (int channel = 0; channel < numInputs; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        int n = 0;

        for (; n + lanes <= numSamples; n += lanes)
            for (int lane = 0; lane < lanes; ++lane)
                takeLarger (peaks[(size_t) lane], samples[n + lane]);

        for (; n < numSamples; ++n)
            takeLarger (peaks[0], samples[n]);
    }

    auto peak = 0.0f;
    for (auto lanePeak : peaks)
        takeLarger (peak, lanePeak);

    followInputLevel (peak);
}

void KestraneAudioProcessor::followInputLevel (float peak) noexcept
{
    // An infinite sample would make the follower infinite, and the next decay
    // (infinity minus infinity) NaN for good: count it as the largest finite level.
    peak = juce::jmin (peak, std::numeric_limits<float>::max());

    const auto level = inputLevel.load (std::memory_order_relaxed);
    const auto coefficient = peak > level ? 0.4f : 0.04f;
    inputLevel.store (level + (peak - level) * coefficient, std::memory_order_relaxed);
}

// The tap table's tail ends 20 ms after the last active tap; the allpass
// stages are still ringing then, often at only -10 to -20 dB. A host that
// stops processing at the reported tail would cut that off audibly, so the
// report also covers the stages' ring time.
double KestraneAudioProcessor::getTailLengthSeconds() const
{
    return Kestrane::TapTable::tailLengthSeconds (engine.getActiveTaps(), engine.getSize())
           + Kestrane::EarlyReflectionEngine::diffusionRingSeconds();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KestraneAudioProcessor();
}
