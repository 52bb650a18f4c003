#include "AllocationCounter.h"
#include "RealtimeSanitizerDetection.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// Under a sanitizer the runtime owns malloc: allocations are counted through
// its hooks instead of replacing malloc. ThreadSanitizer also owns the mutex
// functions (replacing them would hide every lock from it), so locks are only
// counted in the other builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define KESTRANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define KESTRANE_SANITIZER_ALLOCATOR 1
    #endif
#endif

#if defined(__SANITIZE_THREAD__)
    #define KESTRANE_COUNT_LOCKS 0
#elif defined(__has_feature)
    #if __has_feature(thread_sanitizer)
        #define KESTRANE_COUNT_LOCKS 0
    #endif
#endif

#ifndef KESTRANE_COUNT_LOCKS
    #define KESTRANE_COUNT_LOCKS 1
#endif

#if KESTRANE_SANITIZER_ALLOCATOR
    #include <sanitizer/allocator_interface.h>
#elif KESTRANE_REALTIME_SANITIZER
// RealtimeSanitizer intercepts these to stop them in a real-time context. Our
// replacements take the place of its interceptors, so they forward to them.
extern "C" void* __interceptor_malloc (size_t);
extern "C" void* __interceptor_calloc (size_t, size_t);
extern "C" void* __interceptor_realloc (void*, size_t);
extern "C" void* __interceptor_memalign (size_t, size_t);
extern "C" void* __interceptor_aligned_alloc (size_t, size_t);
extern "C" int __interceptor_posix_memalign (void**, size_t, size_t);
extern "C" int __interceptor_pthread_mutex_lock (pthread_mutex_t*);
#else
// glibc's own entry points, which our replacements forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
#endif

#if KESTRANE_REALTIME_SANITIZER
    #define KESTRANE_FORWARD(libcName, interceptorName) interceptorName
#else
    #define KESTRANE_FORWARD(libcName, interceptorName) libcName
#endif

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
    [[maybe_unused]] MutexFunction realMutexFunction (MutexFunction& cached, const char* name) noexcept
    {
        if (cached == nullptr)
            cached = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        return cached;
    }

    [[maybe_unused]] MutexFunction realLock = nullptr, realTryLock = nullptr;
}

#if KESTRANE_SANITIZER_ALLOCATOR
namespace
{
    void onAllocation (const volatile void*, size_t) { noteAllocation(); }
    void onFree (const volatile void*) {}

    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree);
}
#else
extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return KESTRANE_FORWARD (__libc_malloc, __interceptor_malloc) (size);
    }
    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return KESTRANE_FORWARD (__libc_calloc, __interceptor_calloc) (count, size);
    }
    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return KESTRANE_FORWARD (__libc_realloc, __interceptor_realloc) (p, size);
    }
    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return KESTRANE_FORWARD (__libc_memalign, __interceptor_memalign) (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return KESTRANE_FORWARD (__libc_memalign, __interceptor_aligned_alloc) (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
    #if KESTRANE_REALTIME_SANITIZER
        return __interceptor_posix_memalign (result, alignment, size);
    #else
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;  // ENOMEM
    #endif
    }
}
#endif

#if KESTRANE_COUNT_LOCKS
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (watchDepth > 0)
            ++lockCount;
    #if KESTRANE_REALTIME_SANITIZER
        return __interceptor_pthread_mutex_lock (mutex);
    #else
        return realMutexFunction (realLock, "pthread_mutex_lock") (mutex);
    #endif
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        if (watchDepth > 0)
            ++lockCount;
        return realMutexFunction (realTryLock, "pthread_mutex_trylock") (mutex);
    }
}
#endif

namespace KestraneTest
{
    ScopedRealtimeWatch::ScopedRealtimeWatch()
    {
        if (watchDepth++ == 0)
            allocationCount = lockCount = 0;
    }

    ScopedRealtimeWatch::~ScopedRealtimeWatch() { --watchDepth; }
    int ScopedRealtimeWatch::allocations() const { return allocationCount; }
    int ScopedRealtimeWatch::locks() const { return lockCount; }
    bool ScopedRealtimeWatch::countsLocks() { return KESTRANE_COUNT_LOCKS != 0; }
}
