/*
 * Gathers rendered frames in one buffer while a worker thread resamples another and passes the
 * result to `take`. add() copies into `filling`, and hand() swaps a full piece over and raises
 * `pieceWaiting`, which the worker lowers once it is done with that piece. finish() hands over the
 * remainder, so it is called once, after the last add(). `lock` guards the flags and the swap, but
 * is not held while resampling.
 */
#include "ResamplingThread.h"

#include <algorithm>

// The thread starts in the initialiser list: `worker` is declared last, so all it touches is
// constructed by then.
ResamplingThread::ResamplingThread (Resampler& resamplerToUse, int channelsToUse, Take takeToUse)
    : resampler (resamplerToUse),
      channels (channelsToUse),
      take (std::move (takeToUse)),
      filling (pieceFrames * (std::size_t) channelsToUse),
      resampling (filling.size()),
      worker ([this]
              { resampleUntilFinished(); })
{
}

ResamplingThread::~ResamplingThread()
{
    {
        const std::scoped_lock hold (lock);
        finishing = true;
        failed = true;  // nothing more is wanted: a render that stops early leaves here
    }

    changed.notify_all();

    if (worker.joinable())
        worker.join();
}

bool ResamplingThread::add (const float* interleaved, std::size_t frames)
{
    while (frames > 0)
    {
        // With an empty buffer, 40000 frames become one piece of 32768, handed over, and 7232 left
        // in `filling`.
        const auto count = std::min (frames, pieceFrames - filled);
        std::copy (interleaved, interleaved + count * (std::size_t) channels, filling.data() + filled * (std::size_t) channels);
        filled += count;
        interleaved += count * (std::size_t) channels;
        frames -= count;

        if (filled == pieceFrames)
            hand();
    }

    const std::scoped_lock hold (lock);
    return ! failed;
}

void ResamplingThread::hand()
{
    std::unique_lock hold (lock);
    changed.wait (hold, [this]
                  { return ! pieceWaiting || failed; });

    if (! failed)
    {
        std::swap (filling, resampling);
        toResample = filled;
        pieceWaiting = true;
    }

    // Reset after a failure too, where the piece is dropped: otherwise add() would find no room
    // and loop forever.
    filled = 0;
    hold.unlock();
    changed.notify_all();
}

bool ResamplingThread::finish()
{
    if (filled > 0)
        hand();

    {
        const std::scoped_lock hold (lock);
        finishing = true;
    }

    changed.notify_all();
    worker.join();
    // Read without the lock, as the worker has ended.
    return ! failed;
}

void ResamplingThread::resampleUntilFinished()
{
    bool working = true;

    const auto takeWhileWorking = [&] (const float* frames, std::size_t count)
    {
        if (working && ! take (frames, count))
            working = false;
    };

    for (;;)
    {
        std::unique_lock hold (lock);
        changed.wait (hold, [this]
                      { return pieceWaiting || finishing; });

        if (failed)
            return;

        if (! pieceWaiting)
            break;  // finishing, and every piece is done

        const auto frames = toResample;
        hold.unlock();

        resampler.process (resampling.data(), frames, takeWhileWorking);

        hold.lock();
        pieceWaiting = false;
        failed = ! working;
        hold.unlock();
        changed.notify_all();
    }

    resampler.finish (takeWhileWorking);

    const std::scoped_lock hold (lock);
    failed = ! working;
}
