#pragma once

// A host's audio thread plays automation (every parameter moved before every
// block, as the plug-in wrappers set them) while the message thread is held
// busy and serves nothing: the audio thread must not wait for it, and what it
// does is counted and timed block by block. Shared by the test that checks
// the counts and the benchmark that prints the block times.

#include "AllocationCounter.h"
#include "RealtimeSanitizerDetection.h"
#include "core/PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace KestraneTest
{
    struct BusyMessageThreadRun
    {
        int blocks = 0, allocations = 0, locks = 0;
        std::vector<double> blockMicroseconds;

        /** The normalised value each parameter was last given, in layout order. */
        std::vector<float> lastValues;

        double longestMicroseconds() const { return *std::max_element (blockMicroseconds.begin(), blockMicroseconds.end()); }

        double medianMicroseconds() const
        {
            auto sorted = blockMicroseconds;
            std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
            return sorted[sorted.size() / 2];
        }
    };

    namespace BusyMessageThreadDetail
    {
        /** One block as a plug-in wrapper plays it: the host's new values, then the processing. */
        inline void playBlock (const juce::Array<juce::AudioProcessorParameter*>& parameters, const float* values,
                               KestraneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            for (int i = 0; i < parameters.size(); ++i)
                parameters.getUnchecked (i)->setValueNotifyingHost (values[i]);

            processor.processBlock (buffer, midi);
        }

#if KESTRANE_REALTIME_SANITIZER
    #pragma clang diagnostic push
    #pragma clang diagnostic ignored "-Wfunction-effects"
        // In the RealtimeSanitizer build every watched block runs in the
        // real-time context, where any allocation, lock or blocking call stops
        // the program with its stack.
        inline void playWatchedBlock (const juce::Array<juce::AudioProcessorParameter*>& parameters, const float* values,
                                      KestraneAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                      juce::MidiBuffer& midi) [[clang::nonblocking]]
        {
            playBlock (parameters, values, processor, buffer, midi);
        }
    #pragma clang diagnostic pop
#else
        inline void playWatchedBlock (const juce::Array<juce::AudioProcessorParameter*>& parameters, const float* values,
                                      KestraneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            playBlock (parameters, values, processor, buffer, midi);
        }
#endif
    }

    /** Holds the calling thread, the message thread, busy for the given time
        while another thread plays blocks of the given size in real time, each
        moving every parameter of the processor (prepared by this call).
    */
    inline BusyMessageThreadRun playAutomationWhileTheMessageThreadIsBusy (KestraneAudioProcessor& processor,
                                                                           std::chrono::milliseconds busyFor,
                                                                           int blockSize = 64, double rate = 48000.0)
    {
        using Clock = std::chrono::steady_clock;
        processor.prepareToPlay (rate, blockSize);

        const auto parameters = processor.getParameters();
        const auto blockPeriod = std::chrono::duration<double> ((double) blockSize / rate);
        const auto maxBlocks = (size_t) (std::chrono::duration<double> (busyFor) / blockPeriod) + 16;

        BusyMessageThreadRun run;
        run.blockMicroseconds.reserve (maxBlocks);
        run.lastValues.resize ((size_t) parameters.size());

        std::atomic<bool> started { false }, busyOver { false };

        std::thread audioThread ([&]
                                 {
            std::minstd_rand random (31);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::vector<float> values ((size_t) parameters.size());

            const auto nextValues = [&]
            {
                for (auto& value : values)
                    value = unit (random);
            };

            // The first blocks may set up what lives for the whole session.
            for (int block = 0; block < 16; ++block)
            {
                nextValues();
                BusyMessageThreadDetail::playBlock (parameters, values.data(), processor, buffer, midi);
            }

            started = true;
            auto due = Clock::now();

            while (! busyOver && run.blockMicroseconds.size() < maxBlocks)
            {
                nextValues();
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, unit (random) - 0.5f);

                const auto begin = Clock::now();
                {
                    ScopedRealtimeWatch watch;
                    BusyMessageThreadDetail::playWatchedBlock (parameters, values.data(), processor, buffer, midi);
                    run.allocations += watch.allocations();
                    run.locks += watch.locks();
                }
                run.blockMicroseconds.push_back (std::chrono::duration<double, std::micro> (Clock::now() - begin).count());
                ++run.blocks;

                due += std::chrono::duration_cast<Clock::duration> (blockPeriod);
                std::this_thread::sleep_until (due);
            }

            std::copy (values.begin(), values.end(), run.lastValues.begin()); });

        while (! started)
            std::this_thread::yield();

        // Busy, serving no message, for the whole time.
        const auto busyUntil = Clock::now() + busyFor;
        while (Clock::now() < busyUntil)
        {
        }

        busyOver = true;
        audioThread.join();
        return run;
    }
}
