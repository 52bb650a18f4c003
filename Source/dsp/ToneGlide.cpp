#include "dsp/ToneGlide.h"

namespace Kestrane
{
    void ToneGlide::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        lastTone = std::numeric_limits<float>::quiet_NaN();
        smoothed.reset (sampleRate, RoomDesign::toneRampSeconds);

        // The cutoff's upper limit follows the rate: every tone is tested again until the next new filters.
        lowestQuietTone = 1.0f;
        highestQuietTone = 0.0f;
    }

    void ToneGlide::snapTo (float tone) noexcept
    {
        smoothed.setCurrentAndTargetValue (tone);
        setFilterCutoff (0.0f);
    }

    // Settled: the tone stands still where it needs no new filters, for either
    // of the two reasons advance() finds.
    bool ToneGlide::isSettled() const noexcept
    {
        const auto target = smoothed.getTargetValue();
        return ! smoothed.isSmoothing() && filterCutoffHz > 0.0f
               && (isWithinTheStep (target) || (target == lastTone && lastToneCutoff == lastCheckedCutoff));
    }

    // The tones whose cutoffs lie within 99 % of the refresh step of the
    // filters' cutoff. The 1 % left over (a part in ten thousand of the cutoff)
    // is far more than the float power, its product, the sums below and the
    // test's own rounding can add (parts in ten million), and the limits of the
    // cutoff only ever bring it closer: a tone in the range never passes the
    // test, so skipping the test there asks for the same filters at the same
    // samples.
    namespace
    {
        constexpr double surelyWithin = 0.99 * (double) RoomDesign::cutoffRefreshStep;

        // How far the tone moves for a ratio of cutoffs: the law's inverse, in double.
        double toneDistanceOf (double ratio)
        {
            return std::log (ratio) / std::log ((double) RoomDesign::toneLawSpan);
        }

        double toneFor (double hz) { return toneDistanceOf (hz / (double) RoomDesign::toneLawLowestHz); }

        // How far the tone may move each way from a cutoff the law gave as it is:
        // the same at every tone.
        const float quietBelow = (float) toneDistanceOf (1.0 - surelyWithin);
        const float quietAbove = (float) toneDistanceOf (1.0 + surelyWithin);
    }

    void ToneGlide::setFilterCutoff (float cutoff) noexcept
    {
        filterCutoffHz = cutoff;

        if (! (cutoff > 0.0f))
        {
            lowestQuietTone = 1.0f;
            highestQuietTone = 0.0f;
            return;
        }

        if (cutoff == lastToneCutoff && lastToneCutoffIsTheLaws)
        {
            lowestQuietTone = lastTone + quietBelow;
            highestQuietTone = lastTone + quietAbove;
            return;
        }

        // A cutoff at one of its limits: the law's inverse, in double.
        lowestQuietTone = (float) toneFor ((double) cutoff * (1.0 - surelyWithin));
        highestQuietTone = (float) toneFor ((double) cutoff * (1.0 + surelyWithin));
    }

    float ToneGlide::cutoffFor (float tone) noexcept
    {
        if (! (tone == lastTone))
        {
            const auto law = RoomDesign::toneLawHz (tone);
            lastTone = tone;
            lastToneCutoff = RoomDesign::limitedCutoffHz (law, sampleRate);
            lastToneCutoffIsTheLaws = lastToneCutoff == law;
        }

        return lastToneCutoff;
    }

    bool ToneGlide::needsNewFilters (float cutoff) noexcept
    {
        // The same test with the same cutoff gives the same answer: only a new
        // cutoff, or a snap, needs a look.
        if (cutoff == lastCheckedCutoff && filterCutoffHz > 0.0f)
            return false;

        lastCheckedCutoff = cutoff;
        return filterCutoffHz <= 0.0f || std::abs (cutoff - filterCutoffHz) / filterCutoffHz > RoomDesign::cutoffRefreshStep;
    }
}
