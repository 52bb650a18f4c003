#pragma once

#include "dsp/RoomDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace Kestrane
{
    /** How the tone filter follows a new Tone: the value glides over
        RoomDesign::toneRampSeconds, and the filters are recomputed only where
        the cutoff has moved by more than RoomDesign::cutoffRefreshStep since
        they last were. Computing a cutoff and its filters costs a power and
        sixteen exponentials, so the glide knows the range of tones whose
        cutoffs lie well within the step (those need no power to tell), remembers
        the last tone it turned into a cutoff and the last cutoff it tested, and
        once it has settled it costs one comparison a block.
    */
    class ToneGlide
    {
    public:
        /** Sets the glide's length for the sample rate and forgets the cutoff cache. */
        void prepare (double newSampleRate) noexcept;

        /** The Tone to glide to from where the glide is now. */
        void setTarget (float tone) noexcept { smoothed.setTargetValue (tone); }

        /** Stands at the Tone at once; the next advance asks for fresh filters at its first sample. */
        void snapTo (float tone) noexcept;

        /** Steps the glide through numSamples samples, calling newCutoff (sample,
            cutoffHz) at each sample from which the filters must use a new cutoff.
        */
        template <typename NewCutoff>
        void advance (int numSamples, NewCutoff&& newCutoff) noexcept
        {
            if (isSettled())
                return;

            for (int n = 0; n < numSamples; ++n)
            {
                const auto tone = smoothed.getNextValue();

                // Most samples of a glide move the cutoff too little for new
                // filters, and a tone that surely does needs no power to tell.
                if (isWithinTheStep (tone))
                    continue;

                if (const auto cutoff = cutoffFor (tone); needsNewFilters (cutoff))
                {
                    setFilterCutoff (cutoff);
                    newCutoff (n, cutoff);
                }
            }
        }

        /** The cutoff the filters were last asked for (0 until the first advance after snapTo). */
        float getFilterCutoffHz() const noexcept { return filterCutoffHz; }

    private:
        bool isSettled() const noexcept;
        float cutoffFor (float tone) noexcept;
        bool needsNewFilters (float cutoff) noexcept;
        void setFilterCutoff (float cutoff) noexcept;

        /** True for a tone whose cutoff surely lies within the refresh step of
            the filters' (false for a NaN, and while the filters need computing). */
        bool isWithinTheStep (float tone) const noexcept { return tone >= lowestQuietTone && tone <= highestQuietTone; }

        juce::SmoothedValue<float> smoothed;
        double sampleRate = 44100.0;
        float filterCutoffHz = 0.0f;  // 0: the filters need computing whatever the cutoff

        // The cache: the tone last turned into a cutoff, that cutoff, and the last cutoff tested.
        float lastTone = std::numeric_limits<float>::quiet_NaN();
        float lastToneCutoff = 0.0f;
        bool lastToneCutoffIsTheLaws = false;  // not moved to one of the cutoff's limits
        float lastCheckedCutoff = std::numeric_limits<float>::quiet_NaN();

        // The tones whose cutoffs lie surely within the refresh step of filterCutoffHz (an empty range while it is 0).
        float lowestQuietTone = 1.0f, highestQuietTone = 0.0f;
    };
}
