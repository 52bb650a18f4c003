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
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/utsname.h>

// The SDK's folder is a system include directory: its headers are not ours
// to keep free of our warning set.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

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

    /** Where a bundle keeps its shared object for this machine: Contents/<arch>-linux/<name>.so */
    std::string sharedObjectOf (std::string bundle)
    {
        while (! bundle.empty() && bundle.back() == '/')
            bundle.pop_back();

        auto name = bundle.substr (bundle.find_last_of ('/') + 1);
        name = name.substr (0, name.rfind (".vst3"));

        utsname machine {};
        uname (&machine);
        return bundle + "/Contents/" + machine.machine + "-linux/" + name + ".so";
    }

    bool findClass (Steinberg::IPluginFactory& factory, const char* category, Steinberg::TUID result)
    {
        Steinberg::PClassInfo info;

        for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
        {
            if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
            {
                std::memcpy (result, info.cid, sizeof (Steinberg::TUID));
                return true;
            }
        }

        return false;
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

        Steinberg::Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = numChannels;
        in.channelBuffers32 = inputPointers.data();
        out.channelBuffers32 = outputPointers.data();

        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;

        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        const auto end = Clock::now() + std::chrono::seconds (seconds);

        for (auto next = Clock::now(); next < end; next += period)
        {
            processor.process (data);
            std::this_thread::sleep_until (next + period);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: KestraneIdleVst3Host path/to/Plugin.vst3 seconds");

    const auto seconds = std::atoi (argv[2]);
    const auto sharedObject = sharedObjectOf (argv[1]);

    auto* library = dlopen (sharedObject.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail ("cannot open " + sharedObject + ": " + dlerror());

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*) ();
    auto entry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFunction> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory"));

    if (entry == nullptr || exit == nullptr || getFactory == nullptr || ! entry (library))
        return fail ("not a VST3 module: " + sharedObject);

    auto* factory = getFactory();
    Steinberg::TUID componentClass {};
    if (factory == nullptr || ! findClass (*factory, kVstAudioEffectClass, componentClass))
        return fail ("no audio effect in " + sharedObject);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    factory->createInstance (componentClass, Steinberg::Vst::IComponent_iid, (void**) &component);
    if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
        return fail ("cannot make an instance");

    component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, (void**) &processor);
    if (processor == nullptr)
        return fail ("the component does not process");

    auto arrangement = Steinberg::Vst::SpeakerArr::kStereo;
    processor->setBusArrangements (&arrangement, 1, &arrangement, 1);
    component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
    component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);

    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate };
    processor->setupProcessing (setup);
    component->setActive (true);
    processor->setProcessing (true);

    std::printf ("idle\n");
    std::fflush (stdout);
    runSilence (*processor, seconds);

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();
    factory->release();
    exit();
    dlclose (library);

    std::printf ("done\n");
    return 0;
}
