// The LV2 bundle in a bare host of the tests' own (lilv, no framework): the
// audio thread's run() with the ports moving every block while the editor
// opens and closes, on a display with no window manager, and the editor's port writes in a host that never writes
// them back.

// Before the X11 headers, which define None.
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "BareLv2Host.h"
#include "Lv2ParameterSymbols.h"
#include "ProcessStarts.h"
#include "RealtimeSanitizerDetection.h"
#include "TestDisplay.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    const std::string bundle = []
    {
        const auto* fromEnvironment = std::getenv ("KESTRANE_LV2");
        return std::string (fromEnvironment != nullptr ? fromEnvironment : KESTRANE_LV2_BUILT);
    }();
    constexpr auto pluginUri = "urn:ferrowaudio:kestrane";

    void fillWithNoise (Lv2Bare::Host& host, uint32_t frames, std::minstd_rand& random)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (size_t channel = 0; channel < host.numInputs(); ++channel)
            for (uint32_t i = 0; i < frames; ++i)
                host.input (channel)[i] = noise (random);
    }

// In the RealtimeSanitizer build, whatever run() calls, in the host and in the
// plug-in, runs in a real-time context where any allocation, or any lock but
// the callback lock, stops the program with its stack. There the sanitizer is
// the check: the work it does to let the callback lock pass would show in the
// allocation count.
#if KESTRANE_REALTIME_SANITIZER
    constexpr bool sanitizerWatchesRun = true;

    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wfunction-effects"
    void runInRealtimeContext (Lv2Bare::Host& host, uint32_t frames) [[clang::nonblocking]]
    {
        host.run (frames);
    }
    #pragma clang diagnostic pop
#else
    constexpr bool sanitizerWatchesRun = false;

    void runInRealtimeContext (Lv2Bare::Host& host, uint32_t frames)
    {
        host.run (frames);
    }
#endif
}

// A host's audio thread, while the UI thread opens the editor, lets it draw
// and pass the plug-in's changes on, closes it and opens it again: in turns of
// 250 blocks of sizes up to the maximum, every port moves before every block,
// then none does. Whether the ports move or not and whether the editor is open
// or not, run() allocates nothing and takes no lock but the processor's
// callback lock, once a call (which only the audio thread takes, so it never
// waits): a moving port reaches the sound through atomics, and the knobs learn
// of it at the display's refresh. Opening the editor starts no program.
TEST (Lv2Run, AllocatesNothingAndTakesOnlyTheCallbackLockWhilePortsMoveAndTheEditorOpens)
{
    TestDisplay display;
    ASSERT_NE (display.getDisplay(), nullptr) << "no display";

    constexpr int maxBlock = 512;
    Lv2Bare::Host host (bundle, pluginUri, 48000.0, maxBlock);
    ASSERT_TRUE (host.ready()) << "cannot instantiate " << pluginUri << " from " << bundle;

    std::vector<float*> ports;
    for (const auto* symbol : KestraneTest::lv2ParameterSymbols)
        ports.push_back (&host.control (symbol));
    const auto* outputGain = &host.control ("outputGain");
    const float outputGainRange[] = { -24.0f, 12.0f };

    std::atomic<bool> editorDone { false }, editorOpen { false };
    int allocations = 0, locks = 0, calls = 0;
    std::atomic<int> movingCallsWithEditor { 0 }, stillCallsWithEditor { 0 };

    std::thread audioThread ([&]
                             {
        std::minstd_rand random (11);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const uint32_t blockSizes[] = { 64, 512, 1, 33, 256 };

        for (int block = 0; ! editorDone || block < 2000; ++block)
        {
            const auto portsMove = (block / 250) % 2 == 0;

            for (size_t i = 0; portsMove && i < ports.size(); ++i)
                *ports[i] = ports[i] != outputGain ? unit (random) : outputGainRange[0] + unit (random) * (outputGainRange[1] - outputGainRange[0]);

            const auto frames = blockSizes[(size_t) block % std::size (blockSizes)];
            fillWithNoise (host, frames, random);

            // The first blocks may set up what lives for the whole session.
            if (block < 16)
            {
                host.run (frames);
                continue;
            }

            const auto withEditor = editorOpen.load();

            if (sanitizerWatchesRun)
            {
                runInRealtimeContext (host, frames);
            }
            else
            {
                KestraneTest::ScopedRealtimeWatch watch;
                host.run (frames);
                allocations += watch.allocations();
                locks += watch.locks();
            }

            ++calls;
            if (withEditor)
                ++(portsMove ? movingCallsWithEditor : stillCallsWithEditor);
        } });

    KestraneTest::ProcessStartWatch processStarts;

    for (int opening = 0; opening < 2; ++opening)
    {
        EXPECT_TRUE (host.openEditor (display.getDisplay()));
        editorOpen = true;
        for (int i = 0; i < 40; ++i)
        {
            host.idleEditor();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        editorOpen = false;
        host.closeEditor();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    EXPECT_EQ (processStarts.processesStarted(), 0) << "the editor started a program";

    editorDone = true;
    audioThread.join();

    EXPECT_GT (movingCallsWithEditor, 0);
    EXPECT_GT (stillCallsWithEditor, 0);
    EXPECT_EQ (allocations, 0);
    if (KestraneTest::ScopedRealtimeWatch::countsLocks() && ! sanitizerWatchesRun)
    {
        EXPECT_EQ (locks, calls) << "one callback lock per call, nothing else";
    }

    // The plug-in really played: the room is in the output.
    EXPECT_GT (std::abs (host.output (0)[0]) + std::abs (host.output (1)[0]), 0.0f);
}

//==============================================================================
namespace
{
    /** Blocks of noise of several lengths with Tone moving, each block's output as the host reads it. */
    std::vector<std::vector<float>> renderThroughConnections (const std::vector<std::pair<size_t, size_t>>& outputsOnInputs)
    {
        Lv2Bare::Host host (bundle, pluginUri, 48000.0, 512);

        if (! host.ready())
            return {};

        for (const auto& [output, input] : outputsOnInputs)
            host.connectOutputToInput (output, input);

        std::minstd_rand random (23);
        std::vector<std::vector<float>> blocks;
        const uint32_t blockSizes[] = { 512, 1, 64, 33, 256 };

        for (int block = 0; block < 40; ++block)
        {
            const auto frames = blockSizes[(size_t) block % std::size (blockSizes)];
            host.control ("tone") = (float) (block % 7) / 6.0f;
            fillWithNoise (host, frames, random);
            host.run (frames);

            for (size_t channel = 0; channel < 2; ++channel)
                blocks.emplace_back (host.output (channel), host.output (channel) + frames);
        }

        return blocks;
    }
}

// A host may connect an output to an input's buffer: its own channel's, to run
// the plug-in in place, or the other channel's. However the buffers are shared,
// the host reads what separate buffers give, sample for sample.
TEST (Lv2Run, SharedInputAndOutputBuffersPlayWhatSeparateOnesPlay)
{
    const auto separate = renderThroughConnections ({});
    ASSERT_FALSE (separate.empty()) << "cannot instantiate " << pluginUri << " from " << bundle;

    const struct
    {
        const char* name;
        std::vector<std::pair<size_t, size_t>> outputsOnInputs;
    } cases[] = {
        { "both channels in place", { { 0, 0 }, { 1, 1 } } },
        { "the left channel in place", { { 0, 0 } } },
        { "each output on the other channel's input", { { 0, 1 }, { 1, 0 } } },
        { "the right output on the left input", { { 1, 0 } } },
    };

    for (const auto& connection : cases)
        EXPECT_TRUE (renderThroughConnections (connection.outputsOnInputs) == separate) << connection.name;
}

//==============================================================================
namespace
{
    /** Runs blocks of noise until any glide has ended, and gives the output's level over the input's. */
    float levelAfterGlides (Lv2Bare::Host& host, int blocks = 40)
    {
        std::minstd_rand random (5);
        double in = 0.0, out = 0.0;

        for (int block = 0; block < blocks; ++block)
        {
            fillWithNoise (host, 512, random);
            host.idleEditor();
            host.run (512);

            if (block == blocks - 1)
                for (int i = 0; i < 512; ++i)
                    in += std::abs (host.input (0)[i]), out += std::abs (host.output (0)[i]);
        }

        return (float) (out / in);
    }

    float gainOf (float decibels) { return std::pow (10.0f, decibels / 20.0f); }
}

// A host that never writes the editor's values back to the ports (or merges
// several into one) leaves the plug-in expecting echoes that never come. They
// expire: a later host write of the same value, such as a preset applied
// through the ports, still reaches the plug-in. Amount is 0, so the output is
// the dry input times Output Gain, which shows where the plug-in is.
TEST (Lv2Editor, AHostWriteEqualToAnEarlierEditorValueReachesThePlugin)
{
    TestDisplay display;
    ASSERT_NE (display.getDisplay(), nullptr) << "no display";

    Lv2Bare::Host host (bundle, pluginUri, 48000.0, 512);
    ASSERT_TRUE (host.ready());
    host.control ("amount") = 0.0f;
    auto& outputGain = host.control ("outputGain");

    outputGain = -12.0f;
    ASSERT_NEAR (levelAfterGlides (host), gainOf (-12.0f), 0.01f);
    auto savedAtMinus12 = host.saveState();

    outputGain = 0.0f;
    ASSERT_NEAR (levelAfterGlides (host), 1.0f, 0.01f);

    ASSERT_TRUE (host.openEditor (display.getDisplay()));
    levelAfterGlides (host, 20);
    host.takeEditorWrites();

    // The plug-in moves itself (a restored state); the editor passes -12 dB on
    // to the host, which leaves its port at 0 dB.
    ASSERT_TRUE (host.restoreState (savedAtMinus12));
    const auto outputGainPort = host.indexOf ("outputGain");
    bool passedOn = false;
    for (int i = 0; i < 300 && ! passedOn; ++i)
    {
        levelAfterGlides (host, 1);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        for (const auto& write : host.takeEditorWrites())
            passedOn = passedOn || (write.port == outputGainPort && write.value == -12.0f);
    }
    ASSERT_TRUE (passedOn) << "the editor did not pass the restored value on";
    EXPECT_NEAR (levelAfterGlides (host), gainOf (-12.0f), 0.01f);

    outputGain = 6.0f;
    EXPECT_NEAR (levelAfterGlides (host), gainOf (6.0f), 0.02f);

    outputGain = -12.0f;
    EXPECT_NEAR (levelAfterGlides (host), gainOf (-12.0f), 0.01f) << "the host's write was taken for an echo";

    host.closeEditor();
}
