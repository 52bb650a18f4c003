#pragma once

#include "dsp/MirroredRing.h"
#include "dsp/RoomDesign.h"
#include "dsp/RoomSettings.h"
#include "dsp/SizeFade.h"
#include "dsp/TapLanes.h"
#include "dsp/TapTable.h"
#include "dsp/ToneGlide.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <optional>

namespace Kestrane
{
    /** Renders the room: sixteen damped taps per channel from one delay line,
    four Schroeder allpass stages, a first-order tone low-pass, and the result
    scaled by Amount and added to the dry signal in place.

    Every output sample is the one a plain sample-by-sample rendering gives
    (the tests keep such a rendering as the oracle and compare bits). The speed
    comes from the order of the work, never from different arithmetic: audio
    goes through in runs no longer than the last allpass delay (the first three
    stages take each run in pieces of their shortest delay), tap delays
    and gains are fixed per block, the sixteen tap filters of a channel run side
    by side in SIMD lanes (TapLanes, on the widest set LaneSets finds), ramps and
    the tone cutoff are only computed while they move, every delay line is a
    mirrored ring read without wrapping, and silence, once the room has died
    away, costs next to nothing (isAsleep).

    A new Size never moves a tap: the room of the new Size fades in while the
    room of the old one fades out, both reading the same lines (SizeFade).

    setParameters, prepare, reset and process run on the audio thread; the
    sizes and the tap count are atomics so that another thread can ask for the
    tail.
*/
    class EarlyReflectionEngine
    {
    public:
        /** Starts on the widest lane set this processor runs (LaneSets::preferred). */
        EarlyReflectionEngine() noexcept;

        /** Renders the tap filters with the given lane set from now on (it must be
        available): the bits are the same on each, only the speed differs. */
        void useLanes (LaneSet) noexcept;

        /** Takes raw Size, Amount, Density and Tone; each is limited to 0..1. */
        void setParameters (const RoomSettings&) noexcept;

        /** Sizes every line for the sample rate, computes delays and coefficients, then resets. */
        void prepare (double newSampleRate);

        /** Clears all signal state and snaps every ramp to its target. */
        void reset() noexcept;

        /** Adds the room to channels 0 and 1 of the buffer (channel 0 alone for mono). */
        void process (juce::AudioBuffer<float>& buffer) noexcept;

        /** The same, for a caller that has already looked for the block's first
        sound (firstSoundingSample of this buffer), so that silence is scanned once. */
        void process (juce::AudioBuffer<float>& buffer, int firstSounding) noexcept;

        /** The first sample that is not a positive zero in the channels process
        reads, or the block's length if there is none. Playing audio returns
        at once; a silent block costs one pass over it. */
        static int firstSoundingSample (const juce::AudioBuffer<float>& buffer) noexcept;

        /** The newest Size given; the one heard may still be fading towards it. */
        float getSize() const noexcept { return size.load(); }

        /** The Size whose room sounds (while a fade runs, the outgoing one), and whether a fade runs. */
        float getSoundingSize() const noexcept { return sizeFade.getSounding().size; }
        bool isSizeFading() const noexcept { return sizeFade.isFading(); }

        int getActiveTaps() const noexcept { return activeTaps.load(); }
        double getSampleRate() const noexcept { return sampleRate; }

        /** Delay of allpass stage k in samples, and the tone cutoff the filters were last computed for. */
        int getAllpassDelay (int stage) const noexcept { return allpassDelays[(size_t) stage]; }
        float getCurrentCutoffHz() const noexcept { return toneGlide.getFilterCutoffHz(); }

        /** True while the input and everything that rings are exactly zero: the
        engine then skips the audio work until the first sample that is not
        silent, and only moves its ramps, so the samples after it are the ones
        the full rendering gives. */
        bool isAsleep() const noexcept { return asleep; }

        /** The on/off weight tap i had on the last rendered sample. */
        float getTapWeight (int tap) const noexcept { return tapRamps[(size_t) tap].getCurrentValue(); }

        /** How long the room rings on after the input stops: the tap table's
        tail of the longest room that sounds (while Size fades, the longer of
        the two rooms, or the newest Size if that is longer still) plus the
        allpass stages' ring. Safe to ask from any thread. */
        double tailSeconds() const noexcept;

        /** How long the allpass stages ring on after the last tap, until they are
        60 dB down: each stage's echoes fall by its gain once per delay, and
        the stages follow one another, so their ring times add up. */
        static double diffusionRingSeconds() noexcept;

        static constexpr int numStages = RoomDesign::numAllpassStages;

    private:
        static constexpr int numTaps = TapTable::numTaps;
        static constexpr int maxRunLength = 512;

        /** Filter coefficients in force from sample `start` of a run on. */
        struct CoefficientSet
        {
            alignas (32) float tapFeedback[numTaps];  // a: weight of the filter's previous output
            alignas (32) float tapInput[numTaps];     // 1 - a: weight of the new tap sample
            float toneB0 = 0, toneB1 = 0, toneA1 = 0;
            int start = 0;
        };

        /** Where each tap of a channel reads. */
        struct TapReads
        {
            std::array<int, numTaps> whole {};
            std::array<float, numTaps> fraction {};
        };

        /** The taps of one Size: where they read, their gains, and their filters. */
        struct TapRoom
        {
            std::array<TapReads, 2> reads;
            alignas (32) float gains[numTaps] {};
            alignas (32) float filterState[2][numTaps] {};
        };

        using RunBuffers = float[2][maxRunLength];

        void computeCoefficients (CoefficientSet&, float cutoffHz) const noexcept;
        void tuneRoom (TapRoom& room, TapPlacement where) const noexcept;
        TapRoom& soundingRoom() noexcept { return rooms[(size_t) sounding]; }
        TapRoom& incomingRoom() noexcept { return rooms[(size_t) (1 - sounding)]; }
        void startPendingSizeFade() noexcept;
        void advanceSizeFade (int numSamples) noexcept;
        void skipSizeFades (int numSamples) noexcept;
        int advanceControls (int numSamples) noexcept;
        void skipControls (int numSamples) noexcept;
        int advanceTone (int numSamples, bool keepSegments) noexcept;
        void renderRun (juce::AudioBuffer<float>& buffer, int start, int numChannels, int length) noexcept;
        void restartIfNotFinite (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
        bool isSilent (int numChannels) const noexcept;
        int tapLineReach() const noexcept;
        void renderTaps (const juce::AudioBuffer<float>& buffer, int start, int numChannels, int numSamples,
                         int numSegments) noexcept;
        using TapReadPointers = const float* [2][2][numTaps];  // [room][channel][tap]
        void addRoom (TapSegment& segment, TapRoom& room, RunBuffers& out, int numChannels,
                      const float* (&readFrom)[2][numTaps]) const noexcept;
        void mixSizeFade (int numChannels, int from, int to) noexcept;
        const float* diffuse (int channel, int numSamples) noexcept;
        void diffusePiece (int channel, int from, int numSamples) noexcept;
        void filterToneAndMix (juce::AudioBuffer<float>& buffer, int start, const float* const* diffusedRun,
                               int numChannels, int numSamples, int numSegments) noexcept;
        void clearSignalState() noexcept;

        TapRenderFunction renderTapSegment = nullptr;
        DampingExponentialsFunction dampingExponentials = nullptr;

        // Each tap's share of the cutoff (the first tap's is 1: the cutoff itself).
        static constexpr std::array<float, numTaps> dampingFactors = []
        {
            std::array<float, numTaps> factors {};

            for (size_t i = 0; i < factors.size(); ++i)
                factors[i] = TapTable::dampingFactor ((int) i);

            return factors;
        }();

        // Signal state
        std::array<MirroredRing, 2> tapLines;
        std::array<std::array<MirroredRing, numStages>, 2> allpassLines;
        uint32_t clock = 0;
        float toneState[2] {};

        // Silence: how many positive zeros each tap line has taken in a row (it
        // stops counting at silentForGood), and whether the engine sleeps. Asleep,
        // the clock stands still: the lines hold zeros as far back as they are read.
        static constexpr int silentForGood = std::numeric_limits<int>::max() / 2;
        std::array<int, 2> silentInputRun {};
        bool asleep = false;

        // Settings fixed by prepare()
        double sampleRate = 44100.0;
        float longestTapDelay = 0.0f;
        int runLength = 1;
        int diffusionPieceLength = 1;
        std::array<int, numStages> allpassDelays {};

        // Coefficients and ramps
        CoefficientSet coefficients;
        std::array<juce::SmoothedValue<float>, numTaps> tapRamps;
        juce::SmoothedValue<float> amountSmoothed;
        ToneGlide toneGlide;

        // Parameters
        std::atomic<float> size { defaultRoom.size };
        std::atomic<int> activeTaps { TapTable::activeTapCount (defaultRoom.density) };
        std::atomic<float> fadingRoomsSize { 0.0f };  // the larger Size of a running fade's two rooms; 0 with none
        float amount = defaultRoom.amount;
        float density = defaultRoom.density;
        float tone = defaultRoom.tone;
        TapPlacement placement = TapPlacement::of (defaultRoom);
        std::optional<RoomSettings> lastParameters;  // what setParameters was last given, as given

        // The room that sounds and, while Size fades, the one fading in
        std::array<TapRoom, 2> rooms;
        int sounding = 0;
        SizeFade sizeFade;

        // Per-run scratch
        alignas (32) float tapWeights[maxRunLength * numTaps] {};  // sample by sample, or one row while no ramp moves
        int tapWeightStride = 0;
        alignas (16) float wetGains[maxRunLength] {};
        alignas (16) float wet[2][maxRunLength] {};
        alignas (16) float incomingWet[2][maxRunLength] {};
        alignas (16) float diffused[2][maxRunLength] {};
        alignas (16) float diffusionInput[2][maxRunLength] {};
        std::array<CoefficientSet, maxRunLength> segments;
        float segmentCutoffs[maxRunLength] {};     // the cutoff each segment's coefficients are for
        const float* tapInputAt[maxRunLength] {};  // while Tone glides: each sample's coefficients, in segments
        const float* tapFeedbackAt[maxRunLength] {};
    };
}
