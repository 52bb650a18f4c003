// The built module under the conditions real hosts create: every sample rate
// and block size, automation on every block, calls from several threads, the
// editor opening and closing while audio runs, many instances at once.

#include "AllocationCounter.h"
#include "BareVst3Host.h"
#include "ProcessStarts.h"
#include "RealtimeSanitizerDetection.h"
#include "TestDisplay.h"

#include "BareVst3Editor.h"  // after the rest: Xlib defines macros with common names

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace KestraneHost;

namespace
{
    constexpr int largestBlock = 4096;
    constexpr int variedBlocks = -1;

    const double allRates[] = { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int allBlockSizes[] = { 0, 1, 17, 64, 441, 512, largestBlock, variedBlocks };

    std::unique_ptr<juce::AudioPluginInstance> loadWithChannels (int channels, double rate)
    {
        auto instance = load (rate, largestBlock);
        if (instance == nullptr)
            return {};

        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (instance->setBusesLayout (layout));
        return instance;
    }

    /** The block sizes a scheme plays: fixed, or changing every block (seeded), with 0 in between for scheme 0. */
    class BlockSchedule
    {
    public:
        explicit BlockSchedule (int schemeToUse)
            : scheme (schemeToUse)
        {
        }

        int next()
        {
            ++count;
            if (scheme == 0)
                return count % 2 == 0 ? 0 : 1 + random.nextInt (300);
            if (scheme == variedBlocks)
                return 1 + random.nextInt (largestBlock);
            return scheme;
        }

    private:
        const int scheme;
        juce::Random random { 99 };
        int count = 0;
    };

    juce::String describe (double rate, int channels, int scheme)
    {
        return juce::String (rate) + " Hz, " + juce::String (channels) + " ch, blocks "
               + (scheme == variedBlocks ? juce::String ("varied") : juce::String (scheme));
    }

    /** A parameter set by automation before the block that starts at a given sample. */
    struct Automation
    {
        int atSample;
        const char* parameter;
        const char* text;
    };

    /** Plays the whole input through the instance in the scheme's block sizes,
        in place; a block ends where automation comes, so that it lands on the
        same sample whatever the scheme. */
    void play (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int scheme,
               const std::vector<Automation>& automation = {})
    {
        BlockSchedule schedule (scheme);
        juce::MidiBuffer midi;
        auto next = automation.begin();

        for (int start = 0; start < audio.getNumSamples();)
        {
            for (; next != automation.end() && next->atSample <= start; ++next)
                setText (instance, next->parameter, next->text);

            const auto nextAutomation = next != automation.end() ? next->atSample : audio.getNumSamples();
            const auto length = juce::jmin (schedule.next(), nextAutomation - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
            instance.processBlock (view, midi);
            start += length;
        }
    }

    // Finite, and never subnormal: a subnormal costs a hundred times a normal
    // sample on many processors, and the host downstream pays for it.
    std::string firstUnclean (const juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int n = 0; n < audio.getNumSamples(); ++n)
            {
                const auto x = audio.getSample (c, n);
                if (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL)
                    return "channel " + std::to_string (c) + ", sample " + std::to_string (n) + ": " + std::to_string (x);
            }
        return {};
    }

    float peakFrom (const juce::AudioBuffer<float>& audio, int start)
    {
        auto peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = juce::jmax (peak, audio.getMagnitude (c, start, audio.getNumSamples() - start));
        return peak;
    }
}

// Every rate from 8 to 192 kHz, mono and stereo, every block scheme: clean
// output, the room audible, silence after the reported tail, and the same
// samples whatever the block sizes were, Size moving (and fading) included.
TEST (HostProcessing, EveryRateBlockSizeAndLayout)
{
    for (auto rate : allRates)
    {
        for (int channels : { 1, 2 })
        {
            auto instance = loadWithChannels (channels, rate);
            ASSERT_NE (instance, nullptr);
            setText (*instance, "Amount", "60%");
            setText (*instance, "Size", "0.6");

            const auto soundLength = (int) (rate * 0.15);
            const auto at = [&] (double seconds)
            { return (int) (rate * seconds); };
            // Fades overlap (a new Size waits for the running one) and end before the sound does.
            const std::vector<Automation> sizeMoves { { at (0.02), "Size", "0.2" }, { at (0.03), "Size", "0.9" }, { at (0.045), "Size", "0.35" }, { at (0.09), "Size", "0.6" } };
            std::unique_ptr<juce::AudioBuffer<float>> reference;

            for (auto scheme : allBlockSizes)
            {
                const auto what = describe (rate, channels, scheme);
                instance->prepareToPlay (rate, largestBlock);

                const auto total = soundLength + (int) rate;
                auto audio = noise (channels, total, 11, 0.8f);
                for (int c = 0; c < channels; ++c)
                    audio.clear (c, soundLength, total - soundLength);

                play (*instance, audio, scheme, sizeMoves);
                instance->releaseResources();

                // The host learns the tail for the current settings from the blocks it plays.
                const auto tail = instance->getTailLengthSeconds();
                ASSERT_GT (tail, 0.0) << what;
                ASSERT_LT (tail, 0.9) << what;

                ASSERT_EQ (firstUnclean (audio), "") << what;
                EXPECT_LT (peakFrom (audio, soundLength + (int) (rate * tail)), 1.0e-3f) << what << ": still ringing after the tail";

                if (reference == nullptr)
                {
                    reference = std::make_unique<juce::AudioBuffer<float>> (audio);
                    EXPECT_GT (peakFrom (audio, soundLength), 1.0e-3f) << what << ": no reflections after the input stopped";
                    continue;
                }

                for (int c = 0; c < channels; ++c)
                    ASSERT_EQ (std::memcmp (audio.getReadPointer (c), reference->getReadPointer (c), sizeof (float) * (size_t) total), 0)
                        << what << ": differs from the same audio in other block sizes";
            }
        }
    }
}

// Minutes of audio with every parameter moved at random before every block,
// in blocks of random size. Input peaks at 1; the dry path, sixteen taps at
// most 0.5 each, the allpass chain (impulse response sum at most
// (1+2*0.5)(1+2*0.55)(1+2*0.6)(1+2*0.65) = 21.25), a tone filter of unit DC
// gain and +12 dB of output gain bound the output by 4 * (1 + 8 * 21.25).
TEST (HostProcessing, AutomationOnEveryBlockForMinutes)
{
    constexpr double rate = 48000.0;
    auto instance = load (rate, 1024);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, 1024);

    const auto bound = 4.0f * (1.0f + 8.0f * 21.25f);
    const auto input = noise (2, 1024, 21, 1.0f);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    auto& parameters = instance->getParameters();
    auto peak = 0.0f;
    juce::int64 played = 0;

    while (played < (juce::int64) (rate * 180.0))
    {
        for (int i = 0; i < KestraneTest::numOwnParameters; ++i)
            parameters[i]->setValueNotifyingHost (random.nextFloat());

        const auto length = 1 + random.nextInt (1024);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, length);
        for (int c = 0; c < 2; ++c)
            view.copyFrom (c, 0, input, c, 0, length);

        instance->processBlock (view, midi);
        ASSERT_EQ (firstUnclean (view), "") << "at " << played / rate << " s";
        peak = juce::jmax (peak, peakFrom (view, 0));
        played += length;
    }

    EXPECT_LE (peak, bound);
    EXPECT_GT (peak, 0.5f);
    instance->releaseResources();
}

// A host saves, loads, changes programs and asks for the tail from its own
// threads while the audio thread plays, and the user opens and closes the
// editor on the message thread at the same time.
TEST (HostThreads, StateProgramsTailAndEditorWhileAudioRuns)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "needs a display; the test command starts Xvfb";

    auto instance = load (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<bool> audioClean { true };
    std::atomic<int> audioBlocks { 0 }, controlRounds { 0 };

    std::thread audio ([&]
                       {
        const auto input = noise (2, 256, 3);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            buffer.makeCopyOf (input, true);
            instance->processBlock (buffer, midi);
            if (! firstUnclean (buffer).empty())
                audioClean = false;
            ++audioBlocks;
        } });

    std::atomic<bool> controlDone { false };

    // The framework's host takes the message-manager lock for state calls, as
    // hosts do: the message thread has to keep serving it until this ends.
    std::thread control ([&]
                         {
        juce::Random random (5);
        while (running.load())
        {
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            instance->setCurrentProgram (random.nextInt (5));
            instance->setStateInformation (state.getData(), (int) state.getSize());
            juce::ignoreUnused (instance->getTailLengthSeconds());
            ++controlRounds;
        }
        controlDone = true; });

    // Until every side has done enough, however slow the machine (a sanitizer
    // build under load): twelve editors, a hundred blocks, ten control rounds.
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
    int editorsOpened = 0;

    while ((editorsOpened < 12 || audioBlocks.load() < 100 || controlRounds.load() < 10)
           && juce::Time::getMillisecondCounter() < giveUp)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            ADD_FAILURE() << "the host could not open the editor";
            break;
        }

        editor->addToDesktop (0);
        editor->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ++editorsOpened;
    }

    running = false;
    while (! controlDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    audio.join();
    control.join();
    instance->releaseResources();

    EXPECT_TRUE (audioClean.load());
    EXPECT_GE (audioBlocks.load(), 100);
    EXPECT_GE (controlRounds.load(), 10);
    EXPECT_GE (editorsOpened, 12);
}

// Hosts create instances for scanning, for undo and for every track, and drop
// them at any time: in sequence and many alive at once, each one playing.
TEST (HostLifetime, ManyInstancesInSequenceAndAlongsideEachOther)
{
    auto playABlock = [] (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (44100.0, 128);
        auto buffer = noise (2, 128, 8);
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        instance.releaseResources();
        return firstUnclean (buffer).empty();
    };

    for (int i = 0; i < 20; ++i)
    {
        auto instance = load (44100.0, 128);
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (playABlock (*instance));
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
    for (int i = 0; i < 12; ++i)
    {
        alive.push_back (load (44100.0, 128));
        ASSERT_NE (alive.back(), nullptr);
        alive.back()->setCurrentProgram (i % 5);
    }

    for (auto& instance : alive)
        EXPECT_TRUE (playABlock (*instance));

    // Drop every other one, then the rest in reverse order.
    for (size_t i = 0; i < alive.size(); i += 2)
        alive[i].reset();
    while (! alive.empty())
        alive.pop_back();
}

// The audio thread inside the module: no heap allocation in
// IAudioProcessor::process, at several rates, sizes and layouts, in turns of
// blocks with every parameter moving before every block and blocks with none
// moving; and while the parameters hold, no lock but the one the framework's
// VST3 wrapper takes around every call (the processor's callback lock, which
// only the audio thread ever takes here, so it never waits). A parameter that
// moves reaches its listeners, which the framework calls on the audio thread
// under locks of its own (docs/testing.md). The module is driven bare, so that
// only its own work is watched (a host framework's bookkeeping around the call
// is not ours); the processor's own processBlock takes no lock at all
// (RealtimeSafety in the unit tests). The sanitizer build checks system calls
// too; this is the compiler-independent check.
namespace
{
    struct RealtimeCase
    {
        double rate;
        int channels;
        int blockSize;
    };
    const RealtimeCase realtimeCases[] = { { 44100.0, 2, 1 }, { 48000.0, 2, 64 }, { 48000.0, 1, 512 }, { 96000.0, 2, 4096 }, { 8000.0, 1, 33 }, { 192000.0, 2, 256 } };

    /** Runs blocks of fresh noise in turns of ten, with random parameter values before every
        block, then with the parameters holding; calls processOneBlock (parametersMove). */
    template <typename ProcessFunction>
    void runAutomatedBlocks (BareProcessor& bare, const RealtimeCase& c, int blocks, ProcessFunction&& processOneBlock)
    {
        juce::Random random (77);
        const auto input = noise (c.channels, c.blockSize, 4);

        for (int block = 0; block < blocks; ++block)
        {
            const auto parametersMove = (block / 10) % 2 == 0;

            if (parametersMove)
            {
                std::array<double, KestraneTest::numOwnParameters> positions;
                for (auto& position : positions)
                    position = random.nextDouble();
                bare.setParameters (positions);
            }
            else
                bare.holdParameters();

            for (int ch = 0; ch < c.channels; ++ch)
                std::copy (input.getReadPointer (ch), input.getReadPointer (ch) + c.blockSize, bare.inputChannel (ch));

            processOneBlock (parametersMove);
        }
    }

    /** Runs the check on a module instance for each realtime case, set up and warmed up: the first
        blocks may set up what lives for the whole session. */
    template <typename Check>
    void forEachWarmRealtimeCase (Vst3Module& module, Check&& check)
    {
        for (const auto& c : realtimeCases)
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.blockSize);
            BareProcessor bare (module, c.rate, c.blockSize, c.channels);
            ASSERT_TRUE (bare.ready);
            runAutomatedBlocks (bare, c, 4, [&] (bool)
                                { bare.process (c.blockSize); });
            check (bare, c);
        }
    }
}

// Whether the parameters move or hold, a call allocates nothing and takes the
// callback lock and nothing else: a host's parameter change reaches the sound
// through atomics and waits for no listener.
TEST (HostRealtime, ProcessAllocatesNothingAndHoldsOnlyTheCallbackLock)
{
    Vst3Module module;

    forEachWarmRealtimeCase (module, [] (BareProcessor& bare, const RealtimeCase& c)
                             {
        int allocations = 0, movingLocks = 0, stillLocks = 0, movingCalls = 0, stillCalls = 0, failures = 0;
        runAutomatedBlocks (bare, c, 200, [&] (bool parametersMove)
                            {
            KestraneTest::ScopedRealtimeWatch watch;
            failures += bare.process (c.blockSize) == Steinberg::kResultOk ? 0 : 1;
            allocations += watch.allocations();
            (parametersMove ? movingLocks : stillLocks) += watch.locks();
            ++(parametersMove ? movingCalls : stillCalls); });

        EXPECT_EQ (failures, 0);
        EXPECT_EQ (allocations, 0);

        if (KestraneTest::ScopedRealtimeWatch::countsLocks())
        {
            EXPECT_EQ (movingLocks, movingCalls) << "parameters moving: one callback lock per call, nothing else";
            EXPECT_EQ (stillLocks, stillCalls) << "parameters holding: one callback lock per call, nothing else";
        }

        // The module really played: the room is in the output.
        const auto range = juce::FloatVectorOperations::findMinAndMax (bare.outputChannel (0), c.blockSize);
        EXPECT_GT (juce::jmax (-range.getStart(), range.getEnd()), 0.0f); });
}

//==============================================================================
// RealtimeSanitizer build (bash scripts/test-sanitized.sh realtime): whatever
// a [[clang::nonblocking]] function calls, in the host and inside the loaded
// module, runs in a real-time context where any malloc, lock or blocking
// system call stops the program with its stack.
#if KESTRANE_REALTIME_SANITIZER
namespace
{
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wfunction-effects"
    Steinberg::tresult processInRealtimeContext (BareProcessor& bare, int numSamples) [[clang::nonblocking]]
    {
        return bare.process (numSamples);
    }

    void lockInRealtimeContext (std::mutex& mutex) [[clang::nonblocking]]
    {
        mutex.lock();
        mutex.unlock();
    }

    void* volatile allocationSink = nullptr;

    void allocateInRealtimeContext() [[clang::nonblocking]]
    {
        allocationSink = std::malloc (64);
    }
    #pragma clang diagnostic pop
}

// Within this program, which counts allocations and locks with replacements of
// its own, the sanitizer still stops both, and a lock the suppressions do not name.
TEST (HostRealtime, RealtimeSanitizerStopsALockAndAnAllocation)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    std::mutex mutex;
    EXPECT_DEATH (lockInRealtimeContext (mutex), "RealtimeSanitizer");
    EXPECT_DEATH (allocateInRealtimeContext(), "RealtimeSanitizer.*malloc");
    std::free (allocationSink);
}

// Every block in the real-time context, those that move every parameter and
// those that hold them.
TEST (HostRealtime, RealtimeSanitizerFindsNothingInProcessing)
{
    Vst3Module module;

    forEachWarmRealtimeCase (module, [] (BareProcessor& bare, const RealtimeCase& c)
                             { runAutomatedBlocks (bare, c, 200, [&] (bool)
                                                   { EXPECT_EQ (processInRealtimeContext (bare, c.blockSize), Steinberg::kResultOk); }); });
}
#endif

//==============================================================================
// The host's UI thread opens the editor, serves its events for a while, closes
// it and opens it again, while the audio thread plays in turns of ten blocks
// with every parameter moving, then holding. Every call allocates nothing and
// takes the callback lock and nothing else (in the realtime build: every call
// runs in the real-time context); the knobs learn of the host's changes at the
// display's refresh. Opening the editor starts no program.
TEST (HostRealtime, WithTheEditorOpenProcessAllocatesNothingAndHoldsOnlyTheCallbackLock)
{
    TestDisplay testDisplay;
    ASSERT_TRUE (testDisplay.hasDisplay()) << "needs a display; the test command starts Xvfb";

    Vst3Module module;
    const RealtimeCase c { 48000.0, 2, 256 };
    BareProcessor bare (module, c.rate, c.blockSize, c.channels);
    ASSERT_TRUE (bare.ready);

    std::atomic<bool> editorDone { false }, editorOpen { false };
    std::atomic<int> movingCallsWithEditor { 0 }, stillCallsWithEditor { 0 };
    int allocations = 0, calls = 0, failures = 0;
    [[maybe_unused]] int locks = 0;

    std::thread audioThread ([&]
                             {
        // The first blocks on this thread may set up what lives for the whole session.
        runAutomatedBlocks (bare, c, 4, [&] (bool)
                            { bare.process (c.blockSize); });

        while (! editorDone)
        {
            runAutomatedBlocks (bare, c, 20, [&] (bool parametersMove)
                                {
                const auto withEditor = editorOpen.load();
#if KESTRANE_REALTIME_SANITIZER
                failures += processInRealtimeContext (bare, c.blockSize) == Steinberg::kResultOk ? 0 : 1;
#else
                KestraneTest::ScopedRealtimeWatch watch;
                failures += bare.process (c.blockSize) == Steinberg::kResultOk ? 0 : 1;
                allocations += watch.allocations();
                locks += watch.locks();
#endif
                ++calls;
                if (withEditor)
                    ++(parametersMove ? movingCallsWithEditor : stillCallsWithEditor); });
        } });

    KestraneTest::ProcessStartWatch processStarts;

    for (int opening = 0; opening < 2; ++opening)
    {
        BareVst3Editor editor (bare.editController(), testDisplay.getDisplay());
        EXPECT_TRUE (editor.isOpen());
        editorOpen = true;
        editor.serve (std::chrono::milliseconds (400));
        editorOpen = false;
    }

    editorDone = true;
    audioThread.join();

    EXPECT_EQ (processStarts.processesStarted(), 0) << "the editor started a program";
    EXPECT_GT (movingCallsWithEditor, 0);
    EXPECT_GT (stillCallsWithEditor, 0);
    EXPECT_EQ (failures, 0);
    EXPECT_EQ (allocations, 0);
#if ! KESTRANE_REALTIME_SANITIZER
    if (KestraneTest::ScopedRealtimeWatch::countsLocks())
    {
        EXPECT_EQ (locks, calls) << "one callback lock per call, nothing else";
    }
#endif
}
