#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstddef>

/** kestrane-render's samples between the files and the processor: libsndfile
    reads and writes frames interleaved, the processor takes one buffer a
    channel, and an output may need its samples dithered, clamped to full
    scale or kept within what its encoder takes.
*/
namespace SampleConversion
{
    /** Splits `frames` interleaved frames into `buffer`'s channels (1 or 2). */
    void deinterleave (const float* interleaved, int frames, juce::AudioBuffer<float>& buffer);

    /** Joins all of `buffer`'s frames (1 or 2 channels) into `interleaved`. */
    void interleave (const juce::AudioBuffer<float>& buffer, float* interleaved);

    /** Clamps to +-1 and returns how many samples lay beyond. */
    juce::int64 clampToFullScale (float* samples, size_t count);

    /** The loudest sample handed to a lossy encoder, 24 dB over full scale:
        LAME fails an assertion on samples near the float range's end (a float
        WAV holding 6.7e36, found by the audio-input fuzzer), and no codec
        keeps anything that loud. */
    constexpr float loudestEncodedSample = 16.0f;

    /** Keeps samples within +-loudestEncodedSample and makes those that are
        not numbers silent; returns how many it changed. */
    juce::int64 limitForEncoder (float* samples, size_t count);

    /** Triangular (TPDF) dither of one step of the output's last bit, from a
        fixed seed so that a render is the same every time. */
    class Dither
    {
    public:
        /** For an integer output of `bits` bits; 0 for none. */
        explicit Dither (int bits)
            : step (bits > 0 ? std::ldexp (1.0f, 1 - bits) : 0.0f)
        {
        }

        bool active() const { return step > 0.0f; }

        float next() { return (uniform() - uniform()) * step; }

    private:
        float uniform()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) (state >> 8) * (1.0f / 16777216.0f);
        }

        float step;
        juce::uint32 state = 0x9e3779b9u;
    };
}
