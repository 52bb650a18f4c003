#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

/** Changes the sample rate of interleaved float audio, a block at a time, with
    libsoxr at its very-high-quality setting. Memory does not grow with the
    length of what passes through.
*/
class Resampler
{
public:
    /** For blocks of at most `largestBlock` frames. Throws nothing; check
        `error()` afterwards. */
    Resampler (double inputRate, double outputRate, int channels, int largestBlock);
    ~Resampler();

    /** libsoxr's reason for not starting, or nullptr. */
    const char* error() const { return failure; }

    /** Resamples `frames` frames and hands what comes out to `take`, perhaps
        in several pieces (and perhaps none yet: the filter holds some back). */
    template <typename Take>
    void process (const float* interleaved, std::size_t frames, Take&& take)
    {
        while (frames > 0)
        {
            const auto [used, made] = step (interleaved, frames);
            take (output.data(), made);
            interleaved += used * (std::size_t) channels;
            frames -= used;
        }
    }

    /** Hands over what the filter still holds, at the end of the input. */
    template <typename Take>
    void finish (Take&& take)
    {
        for (;;)
        {
            const auto made = step (nullptr, 0).second;
            if (made == 0)
                return;
            take (output.data(), made);
        }
    }

    /** The most frames one piece handed over holds. */
    int largestOutput() const { return (int) (output.size() / (std::size_t) channels); }

    /** The output frames `inputFrames` frames become. */
    long long outputLength (long long inputFrames) const;

private:
    std::pair<std::size_t, std::size_t> step (const float* interleaved, std::size_t frames);

    struct Deleter
    {
        void operator() (soxr*) const;
    };

    std::unique_ptr<soxr, Deleter> resampler;
    const char* failure = nullptr;
    double ratio;
    int channels;
    std::vector<float> output;
};
