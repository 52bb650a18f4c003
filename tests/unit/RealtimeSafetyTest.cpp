/*
 * Shows that processBlock neither allocates memory nor takes a lock. ScopedRealtimeWatch counts
 * both while it is in scope, and the first test proves that it counts before the second relies on
 * a count of zero. The sanitizer section makes the same call from a nonblocking function, where a
 * violation ends the process instead of raising a counter. In the processing tests, preparation
 * and parameter changes stay outside the watched or nonblocking stretch.
 */
#include "AllocationCounter.h"
#include "ProcessorHarness.h"
#include "RealtimeSanitizerDetection.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace KestraneTest;

// The watch must see what it is meant to catch, or a zero below proves nothing.
namespace
{
    // Keeps the optimiser from removing an allocation that is never used.
    void* volatile sink = nullptr;
}

TEST (RealtimeSafety, TheWatchSeesAllocationsAndLocks)
{
    // Created ahead of the watch, so that only locking it can be counted.
    std::mutex mutex;
    ScopedRealtimeWatch watch;
    auto* p = new std::vector<float> (1000);
    sink = p;
    void* raw = std::malloc (64);
    sink = raw;
    {
        std::lock_guard<std::mutex> lock (mutex);
    }
    juce::HeapBlock<float> block (128);
    sink = block.get();
    std::free (raw);
    delete p;

    // The vector object, its 1000 floats, the malloc and the HeapBlock make up to four
    // allocations, through three different routes.
    EXPECT_GE (watch.allocations(), 3);
    // Where the watch cannot count locks, a zero says nothing about them, so none is demanded.
    if (ScopedRealtimeWatch::countsLocks())
    {
        EXPECT_GE (watch.locks(), 1);
    }
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    struct Case
    {
        double rate;
        int channels;
        int blockSize;
    };
    const Case cases[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 64 }, { 48000.0, 1, 512 }, { 96000.0, 2, 4096 }, { 8000.0, 1, 33 }, { 192000.0, 2, 256 } };

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        useLayout (processor, c.channels);
        // Comes before any watch, so memory may be allocated here.
        processor.prepareToPlay (c.rate, c.blockSize);

        auto buffer = noise (c.channels, c.blockSize, 11);
        juce::MidiBuffer midi;
        juce::Random random (12);
        int allocations = 0, locks = 0;

        for (int block = 0; block < 200; ++block)
        {
            // The host moves parameters between blocks; the audio thread then only reads them.
            for (auto* parameter : processor.getParameters())
                if (random.nextInt (3) == 0)
                    parameter->setValueNotifyingHost (random.nextFloat());

            // Opened after the parameter loop, because notifying a host may itself lock or
            // allocate.
            ScopedRealtimeWatch watch;
            // The buffer is not refilled, so each block's output is the next block's input.
            processor.processBlock (buffer, midi);
            allocations += watch.allocations();
            locks += watch.locks();
        }

        {
            // Built before the watch opens, so its own construction is not counted. The watch then
            // covers both the release and an empty block that arrives after it.
            juce::AudioBuffer<float> empty (c.channels, 0);
            ScopedRealtimeWatch watch;
            processor.releaseResources();
            processor.processBlock (empty, midi);
            allocations += watch.allocations();
            locks += watch.locks();
        }

        EXPECT_EQ (allocations, 0) << c.rate << " Hz, " << c.channels << " channels, blocks of " << c.blockSize;
        EXPECT_EQ (locks, 0) << c.rate << " Hz, " << c.channels << " channels, blocks of " << c.blockSize;
    }
}

//==============================================================================
// RealtimeSanitizer build (bash scripts/test-sanitized.sh realtime): the whole
// processBlock runs in a real-time context, where any malloc, lock or blocking
// system call stops the test with its stack. Nothing is suppressed here.
#if KESTRANE_REALTIME_SANITIZER
namespace
{
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wfunction-effects"
    void processInRealtimeContext (KestraneAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                   juce::MidiBuffer& midi) [[clang::nonblocking]]
    {
        processor.processBlock (buffer, midi);
    }

    void lockInRealtimeContext (std::mutex& mutex) [[clang::nonblocking]]
    {
        // Nobody else holds the mutex, so this would not wait; the call to lock is enough to stop
        // the process.
        mutex.lock();
        mutex.unlock();
    }
    #pragma clang diagnostic pop
}

TEST (RealtimeSafety, RealtimeSanitizerStopsALock)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork. The text below has to appear in the child's error output.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    std::mutex mutex;
    EXPECT_DEATH (lockInRealtimeContext (mutex), "RealtimeSanitizer");
}

TEST (RealtimeSafety, RealtimeSanitizerFindsNothingInProcessBlock)
{
    struct Case
    {
        double rate;
        int channels;
        int blockSize;
    };
    const Case cases[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 64 }, { 48000.0, 1, 512 }, { 96000.0, 2, 4096 }, { 8000.0, 1, 33 } };

    for (const auto& c : cases)
    {
        KestraneAudioProcessor processor;
        useLayout (processor, c.channels);
        processor.prepareToPlay (c.rate, c.blockSize);

        const auto input = noise (c.channels, c.blockSize, 11);
        juce::AudioBuffer<float> buffer (c.channels, c.blockSize);
        juce::MidiBuffer midi;
        juce::Random random (13);

        for (int block = 0; block < 200; ++block)
        {
            for (auto* parameter : processor.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());

            // Restores the same input for each block outside the real-time context. The sizes
            // match, so the copy reuses the buffer's memory.
            buffer.makeCopyOf (input, true);
            processInRealtimeContext (processor, buffer, midi);
        }

        // Silence in the last block would mean that the run had not exercised the signal path.
        EXPECT_GT (buffer.getMagnitude (0, 0, c.blockSize), 0.0f);
    }
}
#endif
