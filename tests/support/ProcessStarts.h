#pragma once

#include <atomic>
#include <pthread.h>

namespace KestraneTest
{
    /** Counts the programs this process starts (each fork()) while an instance
        is alive, on any thread: the fork handler runs in the process that forks.
    */
    class ProcessStartWatch
    {
    public:
        ProcessStartWatch()
        {
            [[maybe_unused]] static const bool registered = pthread_atfork ([]
                                                                            { ++forks(); },
                                                                            nullptr, nullptr)
                                                            == 0;
            first = forks().load();
        }

        int processesStarted() const { return forks().load() - first; }

    private:
        static std::atomic<int>& forks()
        {
            static std::atomic<int> count { 0 };
            return count;
        }

        int first = 0;
    };
}
