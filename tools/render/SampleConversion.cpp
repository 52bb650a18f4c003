/*
 * Converts between interleaved frames and a buffer with one array a channel, and limits samples in
 * place for an output. The channel count comes from the buffer: one channel is a plain copy,
 * anything else is handled as left and right.
 */
#include "SampleConversion.h"

#include <algorithm>

namespace SampleConversion
{
    void deinterleave (const float* interleaved, int frames, juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() == 1)
        {
            std::copy (interleaved, interleaved + frames, buffer.getWritePointer (0));
            return;
        }

        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        // Frame 1 comes from elements 2 and 3. Samples of the buffer past `frames` keep what they
        // held.
        for (int i = 0; i < frames; ++i)
        {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
    }

    void interleave (const juce::AudioBuffer<float>& buffer, float* interleaved)
    {
        const auto frames = buffer.getNumSamples();

        if (buffer.getNumChannels() == 1)
        {
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + frames, interleaved);
            return;
        }

        const auto* left = buffer.getReadPointer (0);
        const auto* right = buffer.getReadPointer (1);

        for (int i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
    }

    juce::int64 clampToFullScale (float* samples, size_t count)
    {
        juce::int64 beyond = 0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto sample = samples[i];
            // Exactly 1 or -1 is not counted, since it is not altered.
            beyond += (sample > 1.0f) | (sample < -1.0f);
            samples[i] = std::min (1.0f, std::max (-1.0f, sample));
        }

        return beyond;
    }

    juce::int64 limitForEncoder (float* samples, size_t count)
    {
        juce::int64 changed = 0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto sample = samples[i];

            // Written as a negation because comparisons with NaN are false: `>` would let NaN
            // through. So 16 stays, -40 becomes -16, infinity becomes 16 and NaN becomes 0, the
            // last three counted.
            if (! (std::abs (sample) <= loudestEncodedSample))
            {
                samples[i] = std::isnan (sample) ? 0.0f : std::copysign (loudestEncodedSample, sample);
                ++changed;
            }
        }

        return changed;
    }
}
