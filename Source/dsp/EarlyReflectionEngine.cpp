#include "dsp/EarlyReflectionEngine.h"
#include "dsp/RoomDesign.h"
#include "dsp/SampleScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kestrane
{
    namespace
    {
        // Channel 0 reads the left table, channel 1 the right; mono uses the left alone.
        const std::array<const std::array<float, TapTable::numTaps>*, 2> baseTaps {
            &TapTable::baseTapsL_ms, &TapTable::baseTapsR_ms
        };
    }

    using namespace RoomDesign;

    EarlyReflectionEngine::EarlyReflectionEngine() noexcept
    {
        useLanes (LaneSets::preferred());
    }

    void EarlyReflectionEngine::useLanes (LaneSet set) noexcept
    {
        renderTapSegment = LaneSets::tapRenderer (set);
        dampingExponentials = LaneSets::dampingExponentials (set);
    }

    namespace
    {
        bool sameBits (const RoomSettings& a, const RoomSettings& b) noexcept
        {
            return bitsOf (a.size) == bitsOf (b.size) && bitsOf (a.amount) == bitsOf (b.amount)
                   && bitsOf (a.density) == bitsOf (b.density) && bitsOf (a.tone) == bitsOf (b.tone);
        }
    }

    //==============================================================================
    void EarlyReflectionEngine::setParameters (const RoomSettings& settings) noexcept
    {
        // Hosts pass the same values block after block. Nothing here changes
        // anything a second time (each ramp ignores the target it already has),
        // and skipping it spares a silent block its two atomic stores.
        if (lastParameters.has_value() && sameBits (settings, *lastParameters))
            return;

        lastParameters = settings;

        const RoomSettings limited { .size = juce::jlimit (0.0f, 1.0f, (float) settings.size),
                                     .amount = juce::jlimit (0.0f, 1.0f, (float) settings.amount),
                                     .density = juce::jlimit (0.0f, 1.0f, (float) settings.density),
                                     .tone = juce::jlimit (0.0f, 1.0f, (float) settings.tone) };

        size.store (limited.size);
        placement = TapPlacement::of (limited);
        sizeFade.setTarget (placement);

        density = limited.density;
        tone = limited.tone;
        amount = limited.amount;

        const auto count = TapTable::activeTapCount (density);
        activeTaps.store (count);

        for (int i = 0; i < numTaps; ++i)
            tapRamps[(size_t) i].setTargetValue (i < count ? 1.0f : 0.0f);

        amountSmoothed.setTargetValue (amount);
        toneGlide.setTarget (tone);
    }

    void EarlyReflectionEngine::prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;

        // A tap may reach half a second back; reads are clamped there.
        const auto maximumTapDelay = juce::jmax (2, (int) std::ceil (sampleRate * longestTapSeconds));
        longestTapDelay = (float) maximumTapDelay;

        for (size_t k = 0; k < (size_t) numStages; ++k)
            allpassDelays[k] = juce::jmax (1, (int) std::round (sampleRate * allpassTimesSeconds[k]));

        // A stage reads only samples at least its own delay old, so a stretch no
        // longer than its delay goes through it in one pass. The first three stages
        // take a run in pieces of their shortest delay; the last, which goes with
        // the tone filter, takes the whole run, so a run is as long as its delay.
        runLength = juce::jmin (maxRunLength, allpassDelays[numStages - 1]);
        diffusionPieceLength = *std::min_element (allpassDelays.begin(), allpassDelays.end() - 1);

        for (auto& line : tapLines)
            line.allocate (maximumTapDelay + 2 + maxRunLength);

        for (auto& stages : allpassLines)
            for (size_t k = 0; k < (size_t) numStages; ++k)
                stages[k].allocate (allpassDelays[k] + maxRunLength);

        sizeFade.prepare (sampleRate);

        amountSmoothed.reset (sampleRate, amountRampSeconds);
        toneGlide.prepare (sampleRate);

        for (auto& ramp : tapRamps)
            ramp.reset (sampleRate, tapRampSeconds);

        reset();
    }

    void EarlyReflectionEngine::reset() noexcept
    {
        clearSignalState();

        amountSmoothed.setCurrentAndTargetValue (amount);

        const auto count = activeTaps.load();

        for (int i = 0; i < numTaps; ++i)
            tapRamps[(size_t) i].setCurrentAndTargetValue (i < count ? 1.0f : 0.0f);

        // Fresh coefficients on the next sample.
        toneGlide.snapTo (tone);

        // Nothing rings, so the newest Size can sound at once, without a fade.
        sizeFade.snapTo (placement);
        fadingRoomsSize.store (0.0f);
        sounding = 0;
        tuneRoom (soundingRoom(), sizeFade.getSounding());

        // Nothing rings: the first sound wakes the room.
        asleep = true;
    }

    void EarlyReflectionEngine::clearSignalState() noexcept
    {
        for (auto& line : tapLines)
            line.clear();

        for (auto& stages : allpassLines)
            for (auto& line : stages)
                line.clear();

        for (auto& room : rooms)
            for (auto& channelState : room.filterState)
                std::fill (std::begin (channelState), std::end (channelState), 0.0f);

        std::fill (std::begin (toneState), std::end (toneState), 0.0f);

        // Every line is zero all the way back.
        silentInputRun.fill (silentForGood);
    }

    // The tap table's tail ends 20 ms after the last active tap; the allpass
    // stages are still ringing then, often at only -10 to -20 dB. A host that
    // stops processing at the reported tail would cut that off audibly, so the
    // report also covers the stages' ring time.
    double EarlyReflectionEngine::tailSeconds() const noexcept
    {
        const auto taps = activeTaps.load();
        const auto newest = TapTable::tailLengthSeconds (taps, size.load());
        const auto fading = TapTable::tailLengthSeconds (taps, fadingRoomsSize.load());
        return juce::jmax (newest, fading) + diffusionRingSeconds();
    }

    double EarlyReflectionEngine::diffusionRingSeconds() noexcept
    {
        auto seconds = 0.0;

        for (size_t k = 0; k < (size_t) numStages; ++k)
            seconds += allpassTimesSeconds[k] * std::log (1.0e-3) / std::log ((double) allpassGains[k]);

        return seconds;
    }

    //==============================================================================
    void EarlyReflectionEngine::computeCoefficients (CoefficientSet& set, float cutoffHz) const noexcept
    {
        const auto [b0, b1, a1] = normalisedToneLowPass (sampleRate, cutoffHz);
        set.toneB0 = b0;
        set.toneB1 = b1;
        set.toneA1 = a1;

        const auto fs = (float) sampleRate;
        float exponents[numTaps];

        // Each tap's pole, exp (-2 pi cutoff / rate) at its share of the cutoff.
        for (int i = 0; i < numTaps; ++i)
            exponents[i] = ((cutoffHz * dampingFactors[(size_t) i]) * minusTwoPi) / fs;

        // roundedExp of each, in the lane set's vectors.
        dampingExponentials (exponents, set.tapFeedback);

        for (int i = 0; i < numTaps; ++i)
            set.tapInput[i] = 1.0f - set.tapFeedback[i];
    }

    void EarlyReflectionEngine::tuneRoom (TapRoom& room, TapPlacement where) const noexcept
    {
        const auto exponent = TapTable::gainExponent (where.size);

        for (size_t i = 0; i < (size_t) numTaps; ++i)
            room.gains[i] = roundedPow (TapTable::tapLevels[i], exponent);

        const auto scale = TapTable::timeScale (where.size);
        const auto fs = (float) sampleRate;

        for (size_t c = 0; c < 2; ++c)
        {
            const auto& taps = *baseTaps[c];

            for (size_t i = 0; i < (size_t) numTaps; ++i)
            {
                const auto wanted = scale * ((taps[i] * 0.001f) * fs);
                const auto delay = wanted >= 0.0f ? juce::jmin (wanted, longestTapDelay) : 0.0f;
                const auto whole = (int) std::floor (delay);
                room.reads[c].whole[i] = whole;
                room.reads[c].fraction[i] = delay - (float) whole;
            }
        }
    }

    // The incoming room starts with the filters of the room that sounds: both
    // filter the same input, so that is where the new ones would nearly be.
    void EarlyReflectionEngine::startPendingSizeFade() noexcept
    {
        if (! sizeFade.startIfPending())
            return;

        fadingRoomsSize.store (juce::jmax (sizeFade.getSounding().size, sizeFade.getIncoming().size));

        auto& incoming = incomingRoom();
        tuneRoom (incoming, sizeFade.getIncoming());
        std::memcpy (incoming.filterState, soundingRoom().filterState, sizeof (incoming.filterState));
    }

    void EarlyReflectionEngine::advanceSizeFade (int numSamples) noexcept
    {
        if (! sizeFade.advance (numSamples))
            return;

        sounding = 1 - sounding;
        fadingRoomsSize.store (0.0f);
    }

    // Asleep, the fades keep their time, so that a sound arriving in the middle
    // of one hears the same rooms as it would have with the engine awake.
    void EarlyReflectionEngine::skipSizeFades (int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            startPendingSizeFade();

            if (! sizeFade.isFading())
                return;

            const auto step = juce::jmin (numSamples - done, sizeFade.remaining());
            advanceSizeFade (step);
            done += step;
        }
    }

    //==============================================================================
    int EarlyReflectionEngine::firstSoundingSample (const juce::AudioBuffer<float>& buffer) noexcept
    {
        auto first = juce::jmax (0, buffer.getNumSamples());

        for (int c = 0; c < juce::jmin (buffer.getNumChannels(), 2); ++c)
            first = SampleScan::firstNonSilent (buffer.getReadPointer (c), first);

        return first;
    }

    void EarlyReflectionEngine::process (juce::AudioBuffer<float>& buffer) noexcept
    {
        process (buffer, asleep ? firstSoundingSample (buffer) : 0);
    }

    void EarlyReflectionEngine::process (juce::AudioBuffer<float>& buffer, int firstSounding) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);

        if (numSamples <= 0 || numChannels <= 0)
            return;

        // Asleep, the room adds exactly zero to a silent input: only the ramps and
        // coefficients move, up to the first sample that is not silent.
        auto first = 0;

        if (asleep)
        {
            jassert (firstSounding == firstSoundingSample (buffer));
            first = juce::jlimit (0, numSamples, firstSounding);
            skipControls (first);

            if (first == numSamples)
                return;

            asleep = false;
        }

        // Read before the input is overwritten: how much silence the tap lines will end with.
        std::array<int, 2> silentTail {};

        for (int c = 0; c < numChannels; ++c)
            silentTail[(size_t) c] = SampleScan::silentTailLength (buffer.getReadPointer (c, first), numSamples - first);

        for (int start = first; start < numSamples; start += runLength)
            renderRun (buffer, start, numChannels, juce::jmin (runLength, numSamples - start));

        for (int c = 0; c < numChannels; ++c)
        {
            auto& run = silentInputRun[(size_t) c];
            const auto tail = silentTail[(size_t) c];
            run = tail == numSamples - first ? juce::jmin (run + tail, silentForGood) : tail;
        }

        restartIfNotFinite (buffer, numChannels);
        asleep = isSilent (numChannels);
    }

    void EarlyReflectionEngine::renderRun (juce::AudioBuffer<float>& buffer, int start, int numChannels, int length) noexcept
    {
        const auto numSegments = advanceControls (length);

        renderTaps (buffer, start, numChannels, length, numSegments);

        const float* diffusedRun[2] {};

        for (int c = 0; c < numChannels; ++c)
            diffusedRun[c] = diffuse (c, length);

        filterToneAndMix (buffer, start, diffusedRun, numChannels, length, numSegments);

        clock += (uint32_t) length;
    }

    // A NaN or infinity (from the input, or an overflow) would stay in the lines
    // and filters for good. Any of it shows in this block's output, so one scan
    // of the output tells whether the room has to start again from silence.
    void EarlyReflectionEngine::restartIfNotFinite (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            if (! SampleScan::allFinite (buffer.getReadPointer (c), buffer.getNumSamples()))
            {
                clearSignalState();
                return;
            }
        }
    }

    //==============================================================================
    // Silent means that rendering a block of exact zeros would leave every line,
    // filter and output sample exactly zero: the tap lines hold zeros as far back
    // as any Size can read, and the tap filters, the allpass lines within their
    // delays and the tone filters hold zeros too. Only positive zeros count: the
    // rendering of a silent input then gives exactly the silent input back.
    bool EarlyReflectionEngine::isSilent (int numChannels) const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            if (silentInputRun[(size_t) c] < tapLineReach())
                return false;

        for (int c = 0; c < numChannels; ++c)
        {
            if (bitsOf (toneState[c]) != 0)
                return false;

            for (size_t room = 0; room < (sizeFade.isFading() ? 2u : 1u); ++room)
                for (auto state : rooms[(size_t) (sounding + room) % 2].filterState[c])
                    if (bitsOf (state) != 0)
                        return false;

            for (size_t k = 0; k < (size_t) numStages; ++k)
            {
                const auto delay = allpassDelays[k];

                // Newest first: while the room still rings, the first look finds it.
                if (SampleScan::silentTailLength (allpassLines[(size_t) c][k].window (clock - (uint32_t) delay), delay) != delay)
                    return false;
            }
        }

        return true;
    }

    int EarlyReflectionEngine::tapLineReach() const noexcept
    {
        // The oldest sample a tap reads is one older than its whole delay.
        return (int) longestTapDelay + 2;
    }

    // Steps every ramp through the run, sample by sample as they would be read, and
    // notes where the tone glide changes the filter coefficients: segment 0 starts
    // the run with the coefficients in force, each change opens a new segment.
    int EarlyReflectionEngine::advanceControls (int numSamples) noexcept
    {
        if (amountSmoothed.isSmoothing())
            for (int n = 0; n < numSamples; ++n)
                wetGains[n] = amountSmoothed.getNextValue();
        else
            std::fill (wetGains, wetGains + numSamples, amountSmoothed.getTargetValue());

        const auto rampsMoving = std::any_of (tapRamps.begin(), tapRamps.end(),
                                              [] (const auto& ramp)
                                              { return ramp.isSmoothing(); });
        tapWeightStride = rampsMoving ? numTaps : 0;

        for (int n = 0; n < (rampsMoving ? numSamples : 1); ++n)
            for (size_t i = 0; i < (size_t) numTaps; ++i)
                tapWeights[(size_t) n * numTaps + i] = tapRamps[i].getNextValue();

        segments[0] = coefficients;
        segments[0].start = 0;
        const auto numSegments = advanceTone (numSamples, true);

        if (numSegments > 1)
        {
            for (int s = 0; s < numSegments; ++s)
            {
                const auto& set = segments[(size_t) s];
                const auto end = s + 1 < numSegments ? segments[(size_t) s + 1].start : numSamples;
                std::fill (tapInputAt + set.start, tapInputAt + end, set.tapInput);
                std::fill (tapFeedbackAt + set.start, tapFeedbackAt + end, set.tapFeedback);
            }
        }

        return numSegments;
    }

    // The same steps with nothing kept: what silence needs so that the samples after it are right.
    void EarlyReflectionEngine::skipControls (int numSamples) noexcept
    {
        for (int n = 0; n < numSamples && amountSmoothed.isSmoothing(); ++n)
            amountSmoothed.getNextValue();

        for (auto& ramp : tapRamps)
            for (int n = 0; n < numSamples && ramp.isSmoothing(); ++n)
                ramp.getNextValue();

        advanceTone (numSamples, false);
        skipSizeFades (numSamples);
    }

    // The glide's steps first, then the filters of each new cutoff it asked for:
    // so the coefficients of one cutoff, a long chain of dependent steps, wait
    // neither for the glide's steps to the next cutoff nor for the coefficients
    // before, and the processor works on several at once. Without segments to
    // keep, only the last cutoff's filters are needed.
    int EarlyReflectionEngine::advanceTone (int numSamples, bool keepSegments) noexcept
    {
        auto numSegments = 1;
        auto firstNewSegment = -1;

        toneGlide.advance (numSamples,
                           [this, keepSegments, &numSegments, &firstNewSegment] (int n, float cutoffHz)
                           {
                               if (keepSegments && n > 0)
                                   ++numSegments;

                               const auto segment = (size_t) numSegments - 1;
                               segmentCutoffs[segment] = cutoffHz;

                               if (keepSegments)
                                   segments[segment].start = n;

                               if (firstNewSegment < 0)
                                   firstNewSegment = (int) segment;
                           });

        if (firstNewSegment < 0)
            return 1;

        if (! keepSegments)
        {
            computeCoefficients (coefficients, segmentCutoffs[0]);
            return 1;
        }

        for (auto s = (size_t) firstNewSegment; s < (size_t) numSegments; ++s)
            computeCoefficients (segments[s], segmentCutoffs[s]);

        coefficients = segments[(size_t) numSegments - 1];
        return numSegments;
    }

    //==============================================================================
    // The taps of each channel over a run: the room that sounds and, where Size
    // fades, the incoming one, mixed with the fade's gains. A fade may end within
    // the run and the next one start at that sample.
    void EarlyReflectionEngine::renderTaps (const juce::AudioBuffer<float>& buffer, int start, int numChannels,
                                            int numSamples, int numSegments) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            tapLines[(size_t) c].write (clock, buffer.getReadPointer (c, start), numSamples);

        TapReadPointers readFrom;

        for (int from = 0; from < numSamples;)
        {
            startPendingSizeFade();

            const auto fading = sizeFade.isFading();
            const auto to = fading ? juce::jmin (numSamples, from + sizeFade.remaining()) : numSamples;

            // While Size fades, both rooms go through the taps together.
            TapSegment segment {};
            addRoom (segment, soundingRoom(), wet, numChannels, readFrom[0]);

            if (fading)
                addRoom (segment, incomingRoom(), incomingWet, numChannels, readFrom[1]);

            segment.weights = tapWeights;
            segment.weightStride = tapWeightStride;
            segment.tapInput = segments[0].tapInput;
            segment.tapFeedback = segments[0].tapFeedback;
            segment.from = from;
            segment.to = to;

            // While Tone glides, the coefficients of each sample (pointed to in
            // advanceControls), so that the run still goes through whole widths.
            if (numSegments > 1)
            {
                segment.tapInputAt = tapInputAt;
                segment.tapFeedbackAt = tapFeedbackAt;
            }

            if (from < to)
                renderTapSegment (segment);

            if (fading)
            {
                mixSizeFade (numChannels, from, to);
                advanceSizeFade (to - from);
            }

            from = to;
        }
    }

    // One room's channels, as the next channels of the segment.
    void EarlyReflectionEngine::addRoom (TapSegment& segment, TapRoom& room, RunBuffers& out, int numChannels,
                                         const float* (&readFrom)[2][numTaps]) const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& line = tapLines[(size_t) c];
            const auto& reads = room.reads[(size_t) c];

            // readFrom[c][i][n] is the sample `whole` older than input n; readFrom[c][i][n - 1] one older
            // again. The window starts the kernels' margin earlier, so that what they address lies in the ring.
            constexpr auto margin = (uint32_t) TapSegment::readMargin;

            for (size_t i = 0; i < (size_t) numTaps; ++i)
                readFrom[c][i] = line.window (clock - (uint32_t) reads.whole[i] - 1u - margin) + 1 + margin;

            segment.channels[segment.numChannels++] = { readFrom[c], reads.fraction.data(), room.gains, room.filterState[c], out[c] };
        }
    }

    void EarlyReflectionEngine::mixSizeFade (int numChannels, int from, int to) noexcept
    {
        const auto* outgoingGain = sizeFade.outgoingGains();
        const auto* incomingGain = sizeFade.incomingGains();

        for (int c = 0; c < numChannels; ++c)
        {
            auto* mixed = wet[c] + from;
            const auto* incoming = incomingWet[c] + from;

            for (int n = 0; n < to - from; ++n)
                mixed[n] = mixed[n] * outgoingGain[n] + incoming[n] * incomingGain[n];
        }
    }

    //==============================================================================
    namespace
    {
        // The first three allpass stages over a piece of a run in one pass, each
        // stage's fed samples written straight into its ring and the ring's mirror.
        // No array here overlaps another: a stage reads only samples at least its
        // delay old, and the piece is never longer than that delay.
        void diffuseThroughThreeStages (const float* __restrict in, float* __restrict out,
                                        const float* __restrict delayed0, const float* __restrict delayed1,
                                        const float* __restrict delayed2, float* __restrict fed0,
                                        float* __restrict fedMirror0, float* __restrict fed1,
                                        float* __restrict fedMirror1, float* __restrict fed2,
                                        float* __restrict fedMirror2, int numSamples) noexcept
        {
            const auto g0 = allpassGains[0], g1 = allpassGains[1], g2 = allpassGains[2];

            for (int n = 0; n < numSamples; ++n)
            {
                const auto u0 = in[n];
                const auto y0 = delayed0[n] - g0 * u0;
                fed0[n] = fedMirror0[n] = u0 + g0 * y0;

                const auto y1 = delayed1[n] - g1 * y0;
                fed1[n] = fedMirror1[n] = y0 + g1 * y1;

                const auto y2 = delayed2[n] - g2 * y1;
                fed2[n] = fedMirror2[n] = y1 + g2 * y2;

                out[n] = y2;
            }
        }
    }

    // Schroeder allpass stages over the run, all but the last (which goes with the
    // tone filter). A piece of the run no longer than each stage's delay reads only
    // delayed samples written before the piece began: the stages go through each
    // piece in one vectorisable pass. Returns where the result is.
    const float* EarlyReflectionEngine::diffuse (int channel, int numSamples) noexcept
    {
        for (int from = 0; from < numSamples; from += diffusionPieceLength)
            diffusePiece (channel, from, juce::jmin (diffusionPieceLength, numSamples - from));

        return diffused[channel];
    }

    void EarlyReflectionEngine::diffusePiece (int channel, int from, int numSamples) noexcept
    {
        static_assert (numStages == 4, "three stages here, the last with the tone filter");
        auto& stages = allpassLines[(size_t) channel];
        const auto start = clock + (uint32_t) from;
        const float* delayed[3] {};
        MirroredRing::Span fedTo[3];

        for (size_t k = 0; k < 3; ++k)
        {
            delayed[k] = stages[k].window (start - (uint32_t) allpassDelays[k]);
            fedTo[k] = stages[k].span (start, numSamples);
        }

        if (fedTo[0].ring != nullptr && fedTo[1].ring != nullptr && fedTo[2].ring != nullptr)
        {
            diffuseThroughThreeStages (wet[channel] + from, diffused[channel] + from, delayed[0], delayed[1],
                                       delayed[2], fedTo[0].ring, fedTo[0].mirror, fedTo[1].ring, fedTo[1].mirror,
                                       fedTo[2].ring, fedTo[2].mirror, numSamples);
            return;
        }

        // Where a piece wraps round the end of a ring: stage by stage, through a
        // buffer. The stages alternate between the run's two buffers, and with
        // three of them the result ends in diffused.
        auto* u = wet[channel] + from;
        auto* y = diffused[channel] + from;
        auto* fed = diffusionInput[channel];

        for (size_t k = 0; k < 3; ++k)
        {
            const auto g = allpassGains[k];

            for (int n = 0; n < numSamples; ++n)
            {
                y[n] = delayed[k][n] - g * u[n];
                fed[n] = u[n] + g * y[n];
            }

            stages[k].write (start, fed, numSamples);
            std::swap (u, y);
        }
    }

    namespace
    {
        /** Where the last allpass stage and the tone filter read and write, per channel. */
        struct ToneRun
        {
            const float* delayed[2];  // the last stage's line, its delay back
            const float* in[2];       // the other stages' output
            float* fed[2];            // what goes into the last stage's line
            float* out[2];            // the dry samples, the room added to them
            float* state;             // each channel's tone filter state
            const float* wetGains;
        };

        // The channels side by side in one loop, so that their filter chains overlap.
        template <int numChannels>
        void lastStageToneAndMix (const ToneRun& r, const std::array<float, 3>& lowPass, int from, int to) noexcept
        {
            const auto g = allpassGains[(size_t) numAllpassStages - 1];
            const auto [b0, b1, a1] = lowPass;
            float state[numChannels];

            for (int c = 0; c < numChannels; ++c)
                state[c] = r.state[c];

            for (int n = from; n < to; ++n)
            {
                for (int c = 0; c < numChannels; ++c)
                {
                    const auto stageOut = r.delayed[c][n] - g * r.in[c][n];
                    r.fed[c][n] = r.in[c][n] + g * stageOut;

                    const auto filtered = (b0 * stageOut) + state[c];
                    state[c] = (b1 * stageOut) - (a1 * filtered);
                    r.out[c][n] = filtered * r.wetGains[n] + r.out[c][n];
                }
            }

            for (int c = 0; c < numChannels; ++c)
                r.state[c] = state[c];
        }
    }

    // The last allpass stage and the tone low-pass (transposed direct form II,
    // first order), whose result is scaled by Amount and added to the dry sample.
    // The low-pass is a chain from one sample to the next; the two channels run
    // side by side to overlap their chains, and the rest of the work fits in the
    // time the chains wait anyway.
    void EarlyReflectionEngine::filterToneAndMix (juce::AudioBuffer<float>& buffer, int start, const float* const* diffusedRun,
                                                  int numChannels, int numSamples, int numSegments) noexcept
    {
        constexpr auto last = (size_t) numStages - 1;
        ToneRun run {};
        run.state = toneState;
        run.wetGains = wetGains;

        for (int c = 0; c < numChannels; ++c)
        {
            run.delayed[c] = allpassLines[(size_t) c][last].window (clock - (uint32_t) allpassDelays[last]);
            run.in[c] = diffusedRun[c];
            run.fed[c] = diffusionInput[c];
            run.out[c] = buffer.getWritePointer (c, start);
        }

        for (int s = 0; s < numSegments; ++s)
        {
            const auto& set = segments[(size_t) s];
            const auto to = s + 1 < numSegments ? segments[(size_t) s + 1].start : numSamples;
            const std::array<float, 3> lowPass { set.toneB0, set.toneB1, set.toneA1 };

            if (numChannels == 2)
                lastStageToneAndMix<2> (run, lowPass, set.start, to);
            else
                lastStageToneAndMix<1> (run, lowPass, set.start, to);
        }

        for (int c = 0; c < numChannels; ++c)
            allpassLines[(size_t) c][last].write (clock, diffusionInput[c], numSamples);
    }
}
