#include "Resampler.h"

#include <soxr.h>

#include <cmath>

void Resampler::Deleter::operator() (soxr* instance) const
{
    soxr_delete (instance);
}

Resampler::Resampler (double inputRate, double outputRate, int channelsToUse, int largestBlock)
    : ratio (outputRate / inputRate),
      channels (channelsToUse)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    resampler.reset (soxr_create (inputRate, outputRate, (unsigned) channels, &failure, &io, &quality, nullptr));

    // Room for what one block becomes, and what the filter may add to it.
    output.resize ((std::size_t) (std::ceil (largestBlock * ratio) + 1024) * (std::size_t) channels);
}

Resampler::~Resampler() = default;

std::pair<std::size_t, std::size_t> Resampler::step (const float* interleaved, std::size_t frames)
{
    std::size_t used = 0, made = 0;
    const auto room = output.size() / (std::size_t) channels;

    if (resampler == nullptr || soxr_process (resampler.get(), interleaved, frames, &used, output.data(), room, &made) != nullptr)
        return { frames, 0 };  // nothing more will come: the input is taken so that callers end

    return { used, made };
}

long long Resampler::outputLength (long long inputFrames) const
{
    return (long long) std::llround ((double) inputFrames * ratio);
}
