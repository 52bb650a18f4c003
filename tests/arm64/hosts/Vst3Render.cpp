// The bare VST3 host of the tests (tests/support/Vst3Module.h) as a program:
// opens a module, makes an instance of its audio effect and its controller,
// selects a program by name through the controller's program-change
// parameter (as a host's program menu does; the default program when none is
// named), runs a file through it in blocks at the file's rate and writes the
// output as float WAV. Built for this machine and for aarch64, it lets
// scripts/test-arm64-package.sh hold the arm64 module, run under qemu, to the
// amd64 module's samples.
//
//     KestraneVst3Render path/to/Plugin.vst3 IN OUT [PROGRAM]

#include "FloatWav.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The SDK's folder is a system include directory: its headers are not ours
// to keep free of our warning set.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include "Vst3Module.h"

namespace
{
    constexpr int blockSize = 256;

    int fail (const std::string& message)
    {
        std::fprintf (stderr, "%s\n", message.c_str());
        return 1;
    }

    void run (Steinberg::Vst::IAudioProcessor& processor, const FloatWav::Audio& in, FloatWav::Audio& out)
    {
        const auto numChannels = in.channels.size();
        std::vector<std::vector<float>> inBlock (numChannels, std::vector<float> (blockSize));
        std::vector<std::vector<float>> outBlock (numChannels, std::vector<float> (blockSize));
        std::vector<float*> inPointers, outPointers;

        for (size_t c = 0; c < numChannels; ++c)
        {
            inPointers.push_back (inBlock[c].data());
            outPointers.push_back (outBlock[c].data());
        }

        out.sampleRate = in.sampleRate;
        out.channels.assign (numChannels, {});

        for (int start = 0; start < in.numSamples(); start += blockSize)
        {
            const auto length = std::min (blockSize, in.numSamples() - start);

            for (size_t c = 0; c < numChannels; ++c)
                std::copy_n (in.channels[c].begin() + start, length, inBlock[c].begin());

            Vst3Bare::ProcessBlock block (inPointers.data(), outPointers.data(), (int) numChannels, length);
            processor.process (block.data);

            for (size_t c = 0; c < numChannels; ++c)
                out.channels[c].insert (out.channels[c].end(), outBlock[c].begin(), outBlock[c].begin() + length);
        }
    }

    int render (Vst3Bare::Module& module, const std::string& program, const FloatWav::Audio& in, FloatWav::Audio& out)
    {
        Vst3Bare::Effect effect (module);
        if (! effect.isReady())
            return fail (effect.error);

        Vst3Bare::Controller controller (module, *effect.component);
        if (! controller.isReady())
            return fail (controller.error);

        // Before processing starts, as a host loads a program before playing:
        // the instance then starts from the program's values.
        if (! program.empty() && ! controller.selectProgram (program))
            return fail ("no program named " + program + " in the controller's program list");

        effect.start (in.sampleRate, blockSize, (int) in.channels.size());
        run (*effect.processor, in, out);
        return 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return fail ("usage: KestraneVst3Render path/to/Plugin.vst3 IN OUT [PROGRAM]");

    const std::string program = argc == 5 ? argv[4] : "";

    const auto in = FloatWav::read (argv[2]);
    if (in.channels.empty() || in.channels.size() > 2)
        return fail (std::string ("cannot read ") + argv[2] + " as mono or stereo");

    const auto sharedObject = Vst3Bare::sharedObjectOf (argv[1]);
    FloatWav::Audio out;

    {
        Vst3Bare::Module module (sharedObject);

        if (module.library == nullptr)
            return fail ("cannot open " + sharedObject + ": " + module.error);

        if (! module.entered || module.factory == nullptr)
            return fail ("not a VST3 module: " + sharedObject);

        if (const auto result = render (module, program, in, out); result != 0)
            return result;
    }

    if (! FloatWav::write (argv[3], out))
        return fail (std::string ("cannot write ") + argv[3]);

    std::printf ("%s: %d samples of %zu channels\n", sharedObject.c_str(), out.numSamples(), out.channels.size());
    return 0;
}
