#include "dsp/ToneGlide.h"

namespace Kestrane
{
    void ToneGlide::prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        lastTone = std::numeric_limits<float>::quiet_NaN();
        smoothed.reset (sampleRate, RoomDesign::toneRampSeconds);
    }

    void ToneGlide::snapTo (float tone) noexcept
    {
        smoothed.setCurrentAndTargetValue (tone);
        filterCutoffHz = 0.0f;
    }

    bool ToneGlide::isSettled() const noexcept
    {
        return ! smoothed.isSmoothing() && smoothed.getTargetValue() == lastTone && lastToneCutoff == lastCheckedCutoff
               && filterCutoffHz > 0.0f;
    }

    float ToneGlide::nextCutoff() noexcept
    {
        const auto tone = smoothed.getNextValue();

        if (! (tone == lastTone))
        {
            lastTone = tone;
            lastToneCutoff = RoomDesign::toneCutoffHz (tone, sampleRate);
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
