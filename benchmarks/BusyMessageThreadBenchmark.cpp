// The audio thread's block times while a host plays automation (every
// parameter moved before every block) and the message thread is held busy,
// with the editor open on the display: what the audio thread does then must
// not depend on the message thread, so the longest block stays near the
// median. Prints the blocks played, what the audio thread allocated and
// locked, and the median and longest block (processing and the parameter
// changes, as a plug-in wrapper makes them).
//
//     KestraneBusyMessageThread [busy milliseconds] [block size] [runs]

#include "BusyMessageThread.h"
#include "editor/PluginEditor.h"

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    const auto busyMs = argc > 1 ? std::atoi (argv[1]) : 200;
    const auto blockSize = argc > 2 ? std::atoi (argv[2]) : 64;
    const auto runs = argc > 3 ? std::atoi (argv[3]) : 5;

    juce::ScopedJuceInitialiser_GUI juce;
    KestraneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // On screen when there is a display, so that the knobs refresh as they do for a user.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    std::cout << "message thread busy " << busyMs << " ms, blocks of " << blockSize << " at 48 kHz, editor open\n"
              << "run  blocks  allocations  locks  median_us  longest_us\n";

    for (int run = 1; run <= runs; ++run)
    {
        const auto result = KestraneTest::playAutomationWhileTheMessageThreadIsBusy (processor, std::chrono::milliseconds (busyMs), blockSize);

        // Between runs the message thread catches up, as it would after a stall.
        for (int i = 0; i < 20; ++i)
        {
            juce::Thread::sleep (5);
            juce::Timer::callPendingTimersSynchronously();
        }

        std::cout << run << "  " << result.blocks << "  " << result.allocations << "  " << result.locks << "  "
                  << result.medianMicroseconds() << "  " << result.longestMicroseconds() << "\n";
    }

    return 0;
}
