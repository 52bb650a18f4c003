// The module loaded and quiet, in a host that attaches no run loop and opens
// no editor, as most of a session goes: the threads it starts sleep until
// there is something to do, and what they must deliver still arrives at once.
// The module is driven bare, so that the threads it starts are the only new
// ones in this process.

#include "BareVst3Host.h"
#include "SanitizerDetection.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using namespace KestraneHost;

namespace
{
    using Clock = std::chrono::steady_clock;

    /** Every thread of this process, with the times it has gone to sleep of its own accord so far. */
    std::map<std::string, long> voluntarySwitchesByThread()
    {
        std::map<std::string, long> result;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
            const std::string key = "voluntary_ctxt_switches:";

            for (std::string line; std::getline (status, line);)
                if (line.compare (0, key.size(), key) == 0)
                    result[task.getFileName().toStdString()] = std::stol (line.substr (key.size()));
        }

        return result;
    }

    /** The threads in `after` that are not in `before`, with their counts in `after`. */
    std::map<std::string, long> newThreads (const std::map<std::string, long>& before, const std::map<std::string, long>& after)
    {
        std::map<std::string, long> result;
        for (const auto& [thread, switches] : after)
            if (before.count (thread) == 0)
                result[thread] = switches;
        return result;
    }

    const auto idleStretch = std::chrono::seconds (2);

    // A thread that looks for work every millisecond wakes about 2000 times
    // in the two seconds (900 a second on a loaded virtual machine); one that
    // sleeps until it is needed wakes for the parameter tree's flush and the
    // timer thread's own checks, a few dozen times.
    constexpr long mostWakeUpsWhileIdle = 400;

    // The parameter tree is taken down under the message thread's lock, which
    // that thread grants as soon as it reads the request. A thread that slept
    // through the request would grant it only when a timer of the framework
    // next woke it, up to half a second later (the parameter tree's flush,
    // slowed down while nothing changes), or when its wait ran out.
    // Instrumented by a sanitizer, the teardown alone can take hundreds of
    // milliseconds on a busy machine (over 500 seen with ThreadSanitizer):
    // those builds run the same rounds for the faults they look for, and the
    // regular build judges the time.
#ifdef KESTRANE_TEST_SANITIZED
    constexpr bool judgeTeardownTime = false;
#else
    constexpr bool judgeTeardownTime = true;
#endif
    constexpr long longestTeardownMs = 250;
}

TEST (HostIdle, ThePluginsThreadsSleepWhileNothingHappens)
{
    const auto before = voluntarySwitchesByThread();

    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);
    BareProcessor bare (module, 48000.0, 256, 2);
    ASSERT_TRUE (bare.ready);

    // Some audio first, as a session's start has, then nothing.
    for (int block = 0; block < 20; ++block)
        bare.process (256);

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto start = newThreads (before, voluntarySwitchesByThread());
    ASSERT_FALSE (start.empty()) << "the module started no thread of its own: this test would see nothing";

    std::this_thread::sleep_for (idleStretch);
    const auto end = newThreads (before, voluntarySwitchesByThread());

    long wakeUps = 0;
    for (const auto& [thread, switches] : start)
        if (end.count (thread) != 0)
            wakeUps += end.at (thread) - switches;

    EXPECT_LT (wakeUps, mostWakeUpsWhileIdle) << "the module's " << start.size() << " threads woke " << wakeUps
                                              << " times in two idle seconds";
}

TEST (HostIdle, TheMessageThreadAnswersAtOnceAfterSleeping)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr);

    // Each round starts the module's message thread anew and stops it again
    // with the last instance.
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto bare = std::make_unique<BareProcessor> (module, 48000.0, 256, 2);
        ASSERT_TRUE (bare->ready);

        // Long enough for the parameter tree's flush to slow down to its idle pace.
        std::this_thread::sleep_for (std::chrono::milliseconds (700));

        const auto releaseStarted = Clock::now();
        bare.reset();
        const long teardownMs = (long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - releaseStarted).count();

        if (judgeTeardownTime)
        {
            EXPECT_LT (teardownMs, longestTeardownMs) << "milliseconds to release an idle instance";
        }
    }
}
