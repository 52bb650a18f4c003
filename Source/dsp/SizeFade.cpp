#include "dsp/SizeFade.h"
#include "dsp/RoomDesign.h"

#include <algorithm>
#include <cmath>

namespace Kestrane
{
    int SizeFade::lengthForRate (double sampleRate) noexcept
    {
        return std::max (1, (int) std::floor (sampleRate * RoomDesign::sizeFadeSeconds));
    }

    // The two rooms hear the same input through different delays, so they are
    // partly alike: at low frequencies and for small steps of Size (automation, a
    // knob drag) nearly the same signal, for broadband sound and for a jump across
    // the range nearly unrelated. Gains that add up to one keep alike rooms level
    // but let unrelated ones dip by 3 dB in the middle of each fade; gains whose
    // squares add up to one keep unrelated rooms level but swell alike ones by
    // 3 dB, and a chain of fades under automation would throb at the fade rate.
    // The gains here are normalised for rooms a quarter alike (in^2 + out^2 +
    // 2 * 0.25 * in * out = 1), which keeps both kinds within about a decibel
    // (SizeFadeTest measures it). The curve under them is S-shaped (smoothstep,
    // 3t^2 - 2t^3), starting and ending with a slope of zero, so the gains have
    // no corner to be heard. Plain double-precision arithmetic: the same bits on
    // every machine.
    float SizeFade::incomingGain (int position, int fadeLength) noexcept
    {
        constexpr double likeness = RoomDesign::sizeFadeRoomLikeness;
        const auto t = (double) (position + 1) / (double) (fadeLength + 1);
        const auto in = t * t * (3.0 - 2.0 * t);
        const auto out = 1.0 - in;
        return (float) (in / std::sqrt (in * in + out * out + 2.0 * likeness * in * out));
    }

    float SizeFade::outgoingGain (int position, int fadeLength) noexcept
    {
        return incomingGain (fadeLength - 1 - position, fadeLength);
    }

    void SizeFade::prepare (double sampleRate)
    {
        length = lengthForRate (sampleRate);
        fadeIn.resize ((size_t) length);
        fadeOut.resize ((size_t) length);

        for (int n = 0; n < length; ++n)
        {
            fadeIn[(size_t) n] = incomingGain (n, length);
            fadeOut[(size_t) n] = outgoingGain (n, length);
        }

        snapTo (newest);
    }

    void SizeFade::snapTo (TapPlacement room) noexcept
    {
        sounding = incoming = newest = room;
        position = 0;
        fading = false;
    }

    bool SizeFade::startIfPending() noexcept
    {
        if (fading || ! newest.movesTapsFrom (sounding))
            return false;

        incoming = newest;
        position = 0;
        fading = true;
        return true;
    }

    bool SizeFade::advance (int numSamples) noexcept
    {
        if (! fading)
            return false;

        position += std::min (numSamples, remaining());

        if (position < length)
            return false;

        sounding = incoming;
        position = 0;
        fading = false;
        return true;
    }
}
