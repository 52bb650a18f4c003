#pragma once

#include "Resampler.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Resampling on a thread of its own, beside the render.

    libsoxr at its very-high-quality setting costs about two thirds of what
    rendering the room costs. Handed over in large pieces, it runs on another
    core while the next piece renders, so a render with resampling takes
    little longer than one without. One piece fills while the other is
    resampled; memory stays two pieces, whatever the length.
*/
class ResamplingThread
{
public:
    /** `take` gets the resampled audio on the resampling thread, in order, and
        returns false where it could not use it (which stops the thread). */
    using Take = std::function<bool (const float* interleaved, std::size_t frames)>;

    ResamplingThread (Resampler& resampler, int channels, Take take);
    ~ResamplingThread();

    /** Adds rendered frames; returns false once `take` has failed. */
    bool add (const float* interleaved, std::size_t frames);

    /** Resamples what is left and what the filter holds, and waits for it;
        returns false where `take` failed. */
    bool finish();

private:
    void hand();
    void resampleUntilFinished();

    static constexpr std::size_t pieceFrames = 32768;

    Resampler& resampler;
    const int channels;
    const Take take;

    std::vector<float> filling, resampling;
    std::size_t filled = 0, toResample = 0;

    std::mutex lock;
    std::condition_variable changed;
    bool pieceWaiting = false, finishing = false, failed = false;
    std::thread worker;
};
