#pragma once

#include "dsp/RoomDesign.h"
#include "dsp/RoomSettings.h"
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
    void setParameters (const Kestrane::RoomSettings&) noexcept;

    /** Sizes every line for the sample rate, computes delays and coefficients, then resets. */
    void prepare (double newSampleRate);

    /** Clears all signal state and snaps every ramp to its target. */
    void reset() noexcept;

    /** Adds the room to channels 0 and 1 of the buffer (channel 0 alone for mono). */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Renders with a fade of this many samples between the rooms of two Sizes
        instead of the engine's own; 0 applies each new Size at once (a jump). */
    void setSizeFadeLength (int samples) noexcept { fadeLengthOverride = samples; }

    float getSize() const noexcept { return size.load(); }
    float getSoundingSize() const noexcept { return rooms[(size_t) sounding].placement.size; }
    bool isSizeFading() const noexcept { return fading; }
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

    /** The taps of one Size: their gains and their filters' state. */
    struct Room
    {
        Kestrane::TapPlacement placement { 0.0f };
        std::array<float, numTaps> gains {};
        float filterState[2][numTaps] {};
    };

    float toneCutoffHz (float toneValue) const noexcept;
    void updateCoefficients (float cutoffHz) noexcept;
    static void tune (Room& room, Kestrane::TapPlacement where) noexcept;
    void startSizeFadeIfPending() noexcept;
    float tapSum (int channel, Room& room, const std::array<float, numTaps>& weights) noexcept;
    void renderSample (int channel, float* samples, int index, const std::array<float, numTaps>& weights,
                       float wetGain) noexcept;
    void clearSignalState() noexcept;

    std::array<TapLine, 2> tapLines;
    std::array<AllpassLine, numStages> allpassLinesL;
    std::array<AllpassLine, numStages> allpassLinesR;
    std::array<int, numStages> allpassDelays {};
    std::array<Room, 2> rooms;
    int sounding = 0;
    bool fading = false;
    int fadePosition = 0, fadeLength = 1, fadeLengthOverride = -1;
    float tapFilterCoeff[numTaps] {};
    std::array<juce::SmoothedValue<float>, numTaps> tapRamps;
    std::array<juce::dsp::IIR::Filter<float>, 2> toneFilters;
    double sampleRate = 44100.0;
    std::atomic<float> size { Kestrane::defaultRoom.size };
    std::atomic<int> activeTaps { Kestrane::TapTable::activeTapCount (Kestrane::defaultRoom.density) };
    Kestrane::TapPlacement placement = Kestrane::TapPlacement::of (Kestrane::defaultRoom);
    float amount = Kestrane::defaultRoom.amount;
    float density = Kestrane::defaultRoom.density;
    float tone = Kestrane::defaultRoom.tone;
    float currentCutoffHz = 0.0f;
    juce::SmoothedValue<float> amountSmoothed;
    juce::SmoothedValue<float> toneSmoothed;
};
