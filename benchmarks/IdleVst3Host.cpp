// A VST3 host that does nothing: opens a module as a bare host does (dlopen,
// ModuleEntry, GetPluginFactory), makes one instance of its audio effect, and
// keeps it processing silence in blocks of 256 samples at 48 kHz for a number
// of seconds, with no editor and no run loop of its own, as a session sits
// idle. scripts/measure-idle-wakeups.sh counts the wake-ups of the threads the
// module starts meanwhile.
//
//     KestraneIdleVst3Host path/to/Plugin.vst3 seconds
//
// Prints "idle" once the instance processes, and "done" when it has been
// released again.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// The SDK's folder is a system include directory: its headers are not ours
// to keep free of our warning set.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "Vst3Module.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numChannels = 2;

    int fail (const std::string& message)
    {
        std::fprintf (stderr, "%s\n", message.c_str());
        return 1;
    }

    /** Processes silence at the block rate until the time is up. */
    void runSilence (Steinberg::Vst::IAudioProcessor& processor, int seconds)
    {
        std::array<std::vector<float>, numChannels> input, output;
        std::array<float*, numChannels> inputPointers {}, outputPointers {};

        for (size_t c = 0; c < numChannels; ++c)
        {
            input[c].assign (blockSize, 0.0f);
            output[c].assign (blockSize, 0.0f);
            inputPointers[c] = input[c].data();
            outputPointers[c] = output[c].data();
        }

        Vst3Bare::ProcessBlock block (inputPointers.data(), outputPointers.data(), numChannels, blockSize);

        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        const auto end = Clock::now() + std::chrono::seconds (seconds);

        for (auto next = Clock::now(); next < end; next += period)
        {
            processor.process (block.data);
            std::this_thread::sleep_until (next + period);
        }
    }

    /** Makes one instance of the module's audio effect and keeps it processing silence. */
    int runIdle (Vst3Bare::Module& module, const std::string& sharedObject, int seconds)
    {
        Vst3Bare::Effect effect (module);
        if (! effect.isReady())
            return fail (effect.error + ": " + sharedObject);

        effect.start (sampleRate, blockSize, numChannels);

        std::printf ("idle\n");
        std::fflush (stdout);
        runSilence (*effect.processor, seconds);
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: KestraneIdleVst3Host path/to/Plugin.vst3 seconds");

    const auto seconds = std::atoi (argv[2]);
    const auto sharedObject = Vst3Bare::sharedObjectOf (argv[1]);
    int result = 0;

    {
        Vst3Bare::Module module (sharedObject);

        if (module.library == nullptr)
            return fail ("cannot open " + sharedObject + ": " + module.error);

        if (! module.entered || module.factory == nullptr)
            return fail ("not a VST3 module: " + sharedObject);

        result = runIdle (module, sharedObject, seconds);
    }

    if (result == 0)
        std::printf ("done\n");

    return result;
}
