/*
 * Counts the heap allocations and mutex locks a thread makes while a ScopedRealtimeWatch is alive
 * on it. The C allocation functions and the pthread lock calls are defined here in place of the
 * library's; each notes the call, then forwards to the real one. Depth and counts are
 * thread-local, so other threads' calls don't show up. Frees are not counted.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// glibc's own entry points, which our replacements forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
    // Plain thread-locals in the executable: no constructor, no allocation.
    thread_local int watchDepth = 0;
    thread_local int allocationCount = 0;
    thread_local int lockCount = 0;

    void noteAllocation() noexcept
    {
        if (watchDepth > 0)
            ++allocationCount;
    }

    using MutexFunction = int (*) (pthread_mutex_t*);

    // Looked up on first use, without a function-local static: its guard could lock.
    MutexFunction realMutexFunction (MutexFunction& cached, const char* name) noexcept
    {
        // RTLD_NEXT finds the next definition after this one; an ordinary lookup could return our
        // own replacement, which would call itself forever.
        if (cached == nullptr)
            cached = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        return cached;
    }

    MutexFunction realLock = nullptr, realTryLock = nullptr;
}

extern "C"
{
void* malloc (size_t size)                      { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t count, size_t size)        { noteAllocation(); return __libc_calloc (count, size); }
// Counts once per call, even when the block shrinks or stays in place.
void* realloc (void* p, size_t size)            { noteAllocation(); return __libc_realloc (p, size); }
void* memalign (size_t alignment, size_t size)  { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    // The error is the return value here, not errno.
    return *result != nullptr ? 0 : 12; // ENOMEM
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (watchDepth > 0)
        ++lockCount;
    return realMutexFunction (realLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    // An attempt counts even if the mutex turns out to be taken.
    if (watchDepth > 0)
        ++lockCount;
    return realMutexFunction (realTryLock, "pthread_mutex_trylock") (mutex);
}
}

namespace KestraneTest
{
ScopedRealtimeWatch::ScopedRealtimeWatch()
{
    // Only the outermost watch resets the counts: an inner one (depth 1 to 2) keeps them, so it
    // also reports what the outer one has already seen.
    if (watchDepth++ == 0)
        allocationCount = lockCount = 0;
}

ScopedRealtimeWatch::~ScopedRealtimeWatch()    { --watchDepth; }
int ScopedRealtimeWatch::allocations() const    { return allocationCount; }
int ScopedRealtimeWatch::locks() const          { return lockCount; }
}
