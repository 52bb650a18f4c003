#pragma once

#include "dsp/RoomSettings.h"

#include <vector>

namespace Kestrane
{
    /** How the room moves to a new Size: the taps of the room that sounds fade
    out while the taps of the new room fade in, both reading the same delay
    lines. No tap delay ever slides, so no pitch bends; nothing jumps, so
    nothing clicks.

    A fade always runs to its end. A Size that arrives meanwhile waits, and the
    next fade goes to the newest value, so continuous automation becomes a
    chain of fades and the last value always arrives.

    This class keeps the clock of the fades and their gains; the engine
    renders the two rooms and mixes them with these gains.
*/
    class SizeFade
    {
    public:
        /** Sets the fade length for the sample rate (the gain table is built here). */
        void prepare (double sampleRate);

        /** Makes a room sound at once, with no fade: after a reset nothing rings. */
        void snapTo (TapPlacement room) noexcept;

        /** The newest room; it is heard through a fade as soon as none runs. */
        void setTarget (TapPlacement room) noexcept { newest = room; }

        bool isFading() const noexcept { return fading; }

        /** Starts a fade to the newest room if it moves a tap of the one that sounds;
        only while no fade runs. Returns true if one started. */
        bool startIfPending() noexcept;

        /** Samples left in the running fade. */
        int remaining() const noexcept { return length - position; }

        /** Gains of the outgoing and incoming rooms from the current sample on (remaining() of them). */
        const float* outgoingGains() const noexcept { return fadeOut.data() + position; }
        const float* incomingGains() const noexcept { return fadeIn.data() + position; }

        /** Moves the fade on by up to remaining() samples. Returns true if it ended:
        the incoming room is then the one that sounds. */
        bool advance (int numSamples) noexcept;

        /** The room that sounds (during a fade, the outgoing one) and the one fading in. */
        TapPlacement getSounding() const noexcept { return sounding; }
        TapPlacement getIncoming() const noexcept { return incoming; }

        /** The fade's length in samples at a sample rate. */
        static int lengthForRate (double sampleRate) noexcept;

        /** Gains of the incoming and the outgoing room at sample `position`
        (0 = the fade's first) of a fade `length` samples long. */
        static float incomingGain (int position, int length) noexcept;
        static float outgoingGain (int position, int length) noexcept;

    private:
        std::vector<float> fadeIn, fadeOut;
        int length = 1;
        int position = 0;
        bool fading = false;
        TapPlacement sounding = TapPlacement::of (defaultRoom), incoming = sounding, newest = sounding;
    };
}
