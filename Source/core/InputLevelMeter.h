#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace Kestrane
{
    /** The input's level for the room picture: a peak follower that rises
        fast and falls slowly, fed one block at a time on the audio thread and
        read from any other.
    */
    class InputLevelMeter
    {
    public:
        InputLevelMeter() = default;

        /** Follows one block's peak over its first numInputs channels. A block
            already known to be silent (positive zeros only) is not read again.
        */
        void measure (const juce::AudioBuffer<float>& block, int numInputs, bool silent) noexcept;

        /** The level now, 0 for silence and 1 for a full-scale peak. */
        float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }

    private:
        void follow (float peak) noexcept;

        std::atomic<float> level { 0.0f };

        JUCE_DECLARE_NON_COPYABLE (InputLevelMeter)
    };
}
