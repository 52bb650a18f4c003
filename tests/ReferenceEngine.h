#pragma once

#include "dsp/RoomDesign.h"
#include "dsp/TapTable.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The room written the plain way, one sample at a time through
    juce::dsp::DelayLine reads, ramps and IIR filters.

    It is slow and obviously right, so it stays here as the oracle: the
    plug-in's EarlyReflectionEngine must render exactly the same samples.
*/
class ReferenceEngine
{
public:
    ReferenceEngine() = default;

    /** Takes raw Size, Amount, Density and Tone; each is limited to 0..1. */
    void setParameters (float newSize, float newAmount, float newDensity, float newTone) noexcept;

    /** Sizes every line for the sample rate, computes delays and coefficients, then resets. */
    void prepare (double newSampleRate);

    /** Clears all signal state and snaps every ramp to its target. */
    void reset() noexcept;

    /** Adds the room to channels 0 and 1 of the buffer (channel 0 alone for mono). */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getSize() const noexcept { return size.load(); }
    int getActiveTaps() const noexcept { return activeTaps.load(); }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Delay of allpass stage k in samples, and the tone cutoff the filters were last computed for. */
    int getAllpassDelay (int stage) const noexcept { return allpassDelays[(size_t) stage]; }
    float getCurrentCutoffHz() const noexcept { return currentCutoffHz; }

    /** The on/off weight tap i had on the last rendered sample. */
    float getTapWeight (int tap) const noexcept { return tapRamps[(size_t) tap].getCurrentValue(); }

    static constexpr int numStages = Kestrane::RoomDesign::numAllpassStages;

private:
    using TapLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    using AllpassLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;
    static constexpr int numTaps = Kestrane::TapTable::numTaps;

    float toneCutoffHz (float toneValue) const noexcept;
    void updateCoefficients (float cutoffHz) noexcept;
    void renderSample (int channel, float* samples, int index, float scale,
                       const std::array<float, numTaps>& gains,
                       const std::array<float, numTaps>& weights, float wetGain) noexcept;
    void clearSignalState() noexcept;

    std::array<TapLine, 2> tapLines;
    std::array<AllpassLine, numStages> allpassLinesL;
    std::array<AllpassLine, numStages> allpassLinesR;
    std::array<int, numStages> allpassDelays {};
    float tapFilterState[2][numTaps] {};
    float tapFilterCoeff[numTaps] {};
    std::array<juce::SmoothedValue<float>, numTaps> tapRamps;
    std::array<juce::dsp::IIR::Filter<float>, 2> toneFilters;
    double sampleRate = 44100.0;
    std::atomic<float> size { 0.35f };
    std::atomic<int> activeTaps { 10 };
    float amount = 0.45f;
    float density = 0.5f;
    float tone = 0.82f;
    float currentCutoffHz = 0.0f;
    juce::SmoothedValue<float> amountSmoothed;
    juce::SmoothedValue<float> toneSmoothed;
};
