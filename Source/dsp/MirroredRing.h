#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Kestrane
{
    /** A ring of floats whose length is a power of two, stored twice in a row.

    Every sample is written at p and at p + length, so any window of up to
    length samples starting anywhere in the ring reads as one plain array:
    no wrap test and no division on the audio path, and loops over a window
    vectorise.

    Positions are free-running counters; the ring masks them.
*/
    class MirroredRing
    {
    public:
        /** Allocates room for at least minimumLength samples of history and clears it. */
        void allocate (int minimumLength)
        {
            length = (uint32_t) juce::nextPowerOfTwo (juce::jmax (4, minimumLength));
            mask = length - 1;
            data.assign ((size_t) length * 2, 0.0f);
        }

        void clear() noexcept { std::fill (data.begin(), data.end(), 0.0f); }

        void write (uint32_t position, float value) noexcept
        {
            const auto p = position & mask;
            data[p] = value;
            data[p + length] = value;
        }

        /** Writes up to getLength() samples from position start on: at most two straight copies per half. */
        void write (uint32_t start, const float* source, int numSamples) noexcept
        {
            const auto p = start & mask;
            const auto first = juce::jmin ((uint32_t) numSamples, length - p);
            const auto rest = (uint32_t) numSamples - first;
            auto* d = data.data();

            std::copy (source, source + first, d + p);
            std::copy (source, source + first, d + p + length);
            std::copy (source + first, source + first + rest, d);
            std::copy (source + first, source + first + rest, d + length);
        }

        /** Where samples start .. start + numSamples - 1 go, as two plain arrays (the
        ring and its mirror), when they do not wrap round the end of the ring; both
        null when they do (write them with write() then). */
        struct Span
        {
            float* ring = nullptr;
            float* mirror = nullptr;
        };

        Span span (uint32_t start, int numSamples) noexcept
        {
            const auto p = start & mask;

            if (p + (uint32_t) numSamples > length)
                return {};

            return { data.data() + p, data.data() + p + length };
        }

        /** The samples from position start on, contiguous for up to getLength() samples. */
        const float* window (uint32_t start) const noexcept { return data.data() + (start & mask); }

        int getLength() const noexcept { return (int) length; }

    private:
        std::vector<float> data;
        uint32_t length = 0, mask = 0;
    };
}
