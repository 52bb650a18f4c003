/*
 * Renders the room sample by sample: each input sample enters a delay line, sixteen filtered taps
 * are summed from it, and the sum passes through the allpass stages and a tone low-pass before it
 * is added to the dry signal. setParameters() only sets targets, which process() approaches
 * through ramps and, for Size, through a fade between two rooms. Both rooms read the same delay
 * line and share the tap coefficients, but each keeps its own gains and filter state. prepare()
 * has to run before process(), since it sizes the lines and creates the filter coefficients.
 */
#include "ReferenceEngine.h"
#include "dsp/SizeFade.h"

#include <cmath>
#include <cstring>

using Kestrane::SizeFade;

using namespace Kestrane::RoomDesign;

namespace
{
    // Channel 0 reads the left table, channel 1 the right; mono uses the left alone.
    const std::array<const std::array<float, Kestrane::TapTable::numTaps>*, 2> baseTaps {
        &Kestrane::TapTable::baseTapsL_ms, &Kestrane::TapTable::baseTapsR_ms
    };

    // Each line holds a single channel, so the pushes and pops use channel index 0 and stereo
    // needs a line per side.
    void prepareLine (juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>& line,
                      int maximumDelay, double sampleRate)
    {
        line.setMaximumDelayInSamples (maximumDelay);
        line.prepare ({ sampleRate, 512, 1 });
    }

    void prepareLine (juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>& line,
                      int maximumDelay, double sampleRate)
    {
        line.setMaximumDelayInSamples (maximumDelay);
        line.prepare ({ sampleRate, 512, 1 });
    }
}

//==============================================================================
void ReferenceEngine::setParameters (const Kestrane::RoomSettings& settings) noexcept
{
    const Kestrane::RoomSettings limited { .size = juce::jlimit (0.0f, 1.0f, (float) settings.size),
                                           .amount = juce::jlimit (0.0f, 1.0f, (float) settings.amount),
                                           .density = juce::jlimit (0.0f, 1.0f, (float) settings.density),
                                           .tone = juce::jlimit (0.0f, 1.0f, (float) settings.tone) };

    size.store (limited.size);
    // Only the wanted placement changes here. The sounding room keeps its taps until
    // startSizeFadeIfPending() compares the two during process().
    placement = Kestrane::TapPlacement::of (limited);

    density = limited.density;
    tone = limited.tone;
    amount = limited.amount;

    const auto count = Kestrane::TapTable::activeTapCount (density);
    activeTaps.store (count);

    // Taps switch on in index order: with a count of 5, taps 0 to 4 head for 1 and the rest for 0.
    for (int i = 0; i < numTaps; ++i)
        tapRamps[(size_t) i].setTargetValue (i < count ? 1.0f : 0.0f);

    amountSmoothed.setTargetValue (amount);
    toneSmoothed.setTargetValue (tone);
}

void ReferenceEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // A negative override means the engine's own length. The override is read only here, so a new
    // one takes effect at the next prepare().
    fadeLength = fadeLengthOverride >= 0 ? fadeLengthOverride : SizeFade::lengthForRate (sampleRate);

    for (auto& line : tapLines)
        prepareLine (line, (int) std::ceil (sampleRate * longestTapSeconds), sampleRate);

    // At least one sample, because renderSample() pops a stage before pushing to it: a delay of 0
    // would read a slot that the current sample has not filled yet.
    for (size_t k = 0; k < (size_t) numStages; ++k)
        allpassDelays[k] = juce::jmax (1, (int) std::round (sampleRate * allpassTimesSeconds[k]));

    // One capacity serves every stage, so the last time in the table has to be the longest.
    const auto allpassCapacity = (int) std::ceil (sampleRate * allpassTimesSeconds.back()) + 4;

    for (auto* lines : { &allpassLinesL, &allpassLinesR })
        for (auto& line : *lines)
            prepareLine (line, allpassCapacity, sampleRate);

    const auto cutoff = toneCutoffHz (tone);

    for (auto& filter : toneFilters)
    {
        // The coefficient objects are allocated here, which lets updateCoefficients() overwrite
        // them in place while audio runs.
        filter.coefficients = new juce::dsp::IIR::Coefficients<float> (toneLowPass (sampleRate, cutoff));
        filter.reset();
    }

    for (int i = 0; i < numTaps; ++i)
        tapFilterCoeff[i] = roundedExp (((cutoff * (i == 0 ? 1.0f : Kestrane::TapTable::dampingFactor (i))) * minusTwoPi)
                                        / (float) sampleRate);

    currentCutoffHz = cutoff;

    amountSmoothed.reset (sampleRate, amountRampSeconds);
    toneSmoothed.reset (sampleRate, toneRampSeconds);

    for (auto& ramp : tapRamps)
        ramp.reset (sampleRate, tapRampSeconds);

    amountSmoothed.setCurrentAndTargetValue (amount);
    toneSmoothed.setCurrentAndTargetValue (tone);

    for (auto& ramp : tapRamps)
        ramp.setCurrentAndTargetValue (ramp.getTargetValue());

    reset();
}

void ReferenceEngine::reset() noexcept
{
    clearSignalState();

    amountSmoothed.setCurrentAndTargetValue (amount);
    toneSmoothed.setCurrentAndTargetValue (tone);

    const auto count = activeTaps.load();

    for (int i = 0; i < numTaps; ++i)
        tapRamps[(size_t) i].setCurrentAndTargetValue (i < count ? 1.0f : 0.0f);

    // Zero marks the coefficients as out of date, so the first sample processed computes them
    // afresh from the tone in force.
    currentCutoffHz = 0.0f;

    sounding = 0;
    fading = false;
    // Room 0 takes the newest placement directly, so a Size set before a reset is heard at once,
    // without a fade. Room 1 may keep old values, as it is tuned again before it sounds.
    tune (rooms[0], placement);
}

void ReferenceEngine::clearSignalState() noexcept
{
    for (auto& line : tapLines)
        line.reset();

    for (auto* lines : { &allpassLinesL, &allpassLinesR })
        for (auto& line : *lines)
            line.reset();

    for (auto& room : rooms)
        for (auto& channelState : room.filterState)
            std::fill (std::begin (channelState), std::end (channelState), 0.0f);

    for (auto& filter : toneFilters)
        filter.reset();
}

//==============================================================================
float ReferenceEngine::toneCutoffHz (float toneValue) const noexcept
{
    return juce::jlimit (lowestCutoffHz, (float) (sampleRate * highestCutoffOfSampleRate), toneLawHz (toneValue));
}

void ReferenceEngine::updateCoefficients (float cutoffHz) noexcept
{
    const auto lowPass = toneLowPass (sampleRate, cutoffHz);

    // Assigned into the existing objects: same size, so no allocation.
    for (auto& filter : toneFilters)
        *filter.coefficients = lowPass;

    const auto fs = (float) sampleRate;

    for (int i = 0; i < numTaps; ++i)
    {
        const auto damped = i == 0 ? cutoffHz : cutoffHz * Kestrane::TapTable::dampingFactor (i);
        // The product is grouped as in prepare(), so the same cutoff gives exactly the same float
        // in both places.
        tapFilterCoeff[i] = roundedExp ((damped * minusTwoPi) / fs);
    }

    currentCutoffHz = cutoffHz;
}

void ReferenceEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    std::array<float*, 2> channels { buffer.getWritePointer (0),
                                     numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    std::array<float, numTaps> weights {};

    for (int n = 0; n < numSamples; ++n)
    {
        // Every ramp advances once per sample, outside the channel loop, so both channels get the
        // same values and the ramps last equally long in mono and stereo.
        const auto wetGain = amountSmoothed.getNextValue();
        const auto smoothedTone = toneSmoothed.getNextValue();

        for (size_t i = 0; i < (size_t) numTaps; ++i)
            weights[i] = tapRamps[i].getNextValue();

        const auto cutoff = toneCutoffHz (smoothedTone);

        // The change is measured relative to the last computed cutoff: from 1000 Hz to 1010 Hz it
        // is 0.01. The test for zero comes first and so also prevents a division by zero after a
        // reset.
        if (currentCutoffHz <= 0.0f || std::abs (cutoff - currentCutoffHz) / currentCutoffHz > cutoffRefreshStep)
            updateCoefficients (cutoff);

        startSizeFadeIfPending();

        for (int c = 0; c < numChannels; ++c)
            renderSample (c, channels[(size_t) c], n, weights, wetGain);

        // The position moves on after all channels have used it. With a length of 4, positions 0
        // to 3 are rendered, then the incoming room becomes the sounding one.
        if (fading && ++fadePosition == fadeLength)
        {
            sounding = 1 - sounding;
            fading = false;
        }
    }

    // A NaN or infinity (from the input, or an overflow) would stay in the lines
    // and filters for good. Any of it shows in this block's output, so one scan
    // of the output tells whether the room has to start again from silence.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = channels[(size_t) c];
        auto probe = 0.0f;

        // A finite sample times zero is zero, while an infinity or NaN gives NaN, which then stays
        // in the sum. The negated comparison below is true for NaN, so one check covers the whole
        // channel.
        for (int n = 0; n < numSamples; ++n)
            probe += samples[n] * 0.0f;

        if (! (probe == 0.0f))
        {
            // This clears the lines and filters of both channels, so the scan can stop. Ramps,
            // placements and a running fade are kept.
            clearSignalState();
            break;
        }
    }
}

void ReferenceEngine::tune (Room& room, Kestrane::TapPlacement where) noexcept
{
    // The filter state is left alone; the caller either clears it or copies it from the other
    // room.
    room.placement = where;
    const auto exponent = Kestrane::TapTable::gainExponent (where.size);

    for (size_t i = 0; i < (size_t) numTaps; ++i)
        room.gains[i] = roundedPow (Kestrane::TapTable::tapLevels[i], exponent);
}

// A room whose taps sit elsewhere fades in as a second room, whose filters
// start where those of the sounding room are; one newer than that waits for
// the fade to end.
void ReferenceEngine::startSizeFadeIfPending() noexcept
{
    if (fading || ! placement.movesTapsFrom (rooms[(size_t) sounding].placement))
        return;

    auto& incoming = rooms[(size_t) (1 - sounding)];
    tune (incoming, placement);
    std::memcpy (incoming.filterState, rooms[(size_t) sounding].filterState, sizeof (incoming.filterState));

    // Without this branch a zero length would start a fade that never ends, since process()
    // increments the position before comparing it.
    if (fadeLength == 0)
    {
        sounding = 1 - sounding;
        return;
    }

    fading = true;
    fadePosition = 0;
}

// The sixteen taps of one room, read from the line with its read position held still.
float ReferenceEngine::tapSum (int channel, Room& room, const std::array<float, numTaps>& weights) noexcept
{
    const auto c = (size_t) channel;
    const auto fs = (float) sampleRate;
    const auto scale = Kestrane::TapTable::timeScale (room.placement.size);
    const auto& taps = *baseTaps[c];
    auto* filterState = room.filterState[c];
    auto acc = 0.0f;

    for (int i = 0; i < numTaps; ++i)
    {
        // Table times are in milliseconds: 10 ms at 48000 Hz and a scale of 1 is 480 samples.
        // Fractions are kept, as the line interpolates linearly.
        const auto delay = scale * ((taps[(size_t) i] * 0.001f) * fs);
        const auto v = tapLines[c].popSample (0, delay, false);
        const auto a = tapFilterCoeff[i];
        // A one-pole low-pass: with a = 0.25, an input of 1 and a state of 0, the result is 0.75.
        // It runs for silent taps too, so a tap that fades in has a current state. Since the state
        // advances here, each room may be summed only once per sample and channel.
        const auto s = (1.0f - a) * v + a * filterState[i];
        filterState[i] = s;
        acc = acc + (s * room.gains[(size_t) i]) * weights[(size_t) i];
    }

    return acc;
}

void ReferenceEngine::renderSample (int channel, float* samples, int index, const std::array<float, numTaps>& weights,
                                    float wetGain) noexcept
{
    const auto c = (size_t) channel;
    auto& line = tapLines[c];

    const auto x = samples[index];
    line.pushSample (0, x);

    auto acc = tapSum (channel, rooms[(size_t) sounding], weights);

    if (fading)
    {
        const auto incomingGain = SizeFade::incomingGain (fadePosition, fadeLength);
        const auto incoming = tapSum (channel, rooms[(size_t) (1 - sounding)], weights);
        acc = acc * SizeFade::outgoingGain (fadePosition, fadeLength) + incoming * incomingGain;
    }

    // The value is discarded; the call moves the read position one step to match the push above.
    // Without it, the tap delays would drift with every sample.
    line.popSample (0, 1.0f, true);

    auto& stages = channel == 0 ? allpassLinesL : allpassLinesR;
    auto u = acc;

    for (size_t k = 0; k < (size_t) numStages; ++k)
    {
        const auto delayed = stages[k].popSample (0, (float) allpassDelays[k], true);
        // With a gain of 0.5, an impulse of 1 into an empty stage gives -0.5 at once and stores
        // 0.75, which comes out after the stage's delay.
        const auto y = delayed - allpassGains[k] * u;
        stages[k].pushSample (0, u + allpassGains[k] * y);
        u = y;
    }

    const auto wet = toneFilters[c].processSample (u);
    // Amount scales only the wet part; the input saved in x passes at full level.
    samples[index] = wet * wetGain + x;
}
