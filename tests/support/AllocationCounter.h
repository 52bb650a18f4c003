#pragma once

namespace KestraneTest
{
    /** Counts heap allocations and mutex locks made on the calling thread while
        an instance is alive. The test binary interposes malloc and friends and
        pthread_mutex_lock, so allocations inside JUCE are seen as well as ours.
    */
    class ScopedRealtimeWatch
    {
    public:
        ScopedRealtimeWatch();
        ~ScopedRealtimeWatch();

        int allocations() const;
        int locks() const;

        /** False in the ThreadSanitizer build, where the runtime owns the mutex functions. */
        static bool countsLocks();
    };
}
