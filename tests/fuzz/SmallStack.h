#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>

/** Runs a function on a thread of its own with a small stack and waits for
    it: runaway recursion on a damaged input then crashes at once, as it would
    on a host's loading thread, instead of hiding in the main thread's
    megabytes of stack. */
template <typename Function>
void runWithSmallStack (Function&& function, size_t stackBytes = 256 * 1024)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, stackBytes);

    auto trampoline = [] (void* f) -> void*
    {
        (*static_cast<Function*> (f))();
        return nullptr;
    };

    pthread_t thread;
    if (pthread_create (&thread, &attributes, trampoline, &function) != 0)
        std::abort();

    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
}
