#pragma once

// A VST3 module opened as a bare host opens one (dlopen, ModuleEntry,
// GetPluginFactory) and closed again in the reverse order, and an instance
// made ready for process() and fed blocks, with the SDK's interfaces and the
// system's loader alone: no framework, so that both the host-level tests and
// the idle host (benchmarks/IdleVst3Host.cpp) drive the module the same way.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cstring>
#include <string>

#include <dlfcn.h>
#include <sys/utsname.h>

namespace Vst3Bare
{
    /** Where a bundle keeps its shared object for this machine: Contents/<arch>-linux/<name>.so */
    inline std::string sharedObjectOf (std::string bundle)
    {
        while (! bundle.empty() && bundle.back() == '/')
            bundle.pop_back();

        auto name = bundle.substr (bundle.find_last_of ('/') + 1);
        name = name.substr (0, name.rfind (".vst3"));

        utsname machine {};
        uname (&machine);
        return bundle + "/Contents/" + machine.machine + "-linux/" + name + ".so";
    }

    class Module
    {
    public:
        explicit Module (const std::string& sharedObject)
        {
            library = dlopen (sharedObject.c_str(), RTLD_LOCAL | RTLD_NOW);

            if (library == nullptr)
            {
                const auto* why = dlerror();
                error = why != nullptr ? why : "cannot open " + sharedObject;
                return;
            }

            using EntryFunction = bool (*) (void*);
            using FactoryFunction = Steinberg::IPluginFactory* (*) ();

            if (auto entry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry")))
                entered = entry (library);

            if (auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory")))
                factory = getFactory();
        }

        ~Module()
        {
            if (factory != nullptr)
                factory->release();

            if (entered)
                if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                    exit();

            if (library != nullptr)
                dlclose (library);
        }

        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;

        /** The factory's IPluginFactory2, which the caller releases; nullptr if it has none. */
        Steinberg::IPluginFactory2* factory2() const
        {
            Steinberg::IPluginFactory2* result = nullptr;
            if (factory != nullptr)
                factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &result);
            return result;
        }

        /** The ID of the factory's first class in the category; false if it has none. */
        bool findClass (const char* category, Steinberg::TUID result) const
        {
            Steinberg::PClassInfo info;

            for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
            {
                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
                {
                    std::memcpy (result, info.cid, sizeof (Steinberg::TUID));
                    return true;
                }
            }

            return false;
        }

        void* library = nullptr;
        bool entered = false;  // ModuleEntry said yes
        Steinberg::IPluginFactory* factory = nullptr;
        std::string error;  // why dlopen failed
    };

    /** One instance of a module's audio effect, as a host makes it (created,
        initialised without a host context, asked for its processor) and
        released in the reverse order. */
    class Effect
    {
    public:
        explicit Effect (const Module& module)
        {
            Steinberg::TUID componentClass {};

            if (module.factory == nullptr || ! module.findClass (kVstAudioEffectClass, componentClass))
            {
                error = "no audio effect in the module";
                return;
            }

            module.factory->createInstance (componentClass, Steinberg::Vst::IComponent_iid, (void**) &component);

            if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
                error = "cannot make an instance";
            else if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, (void**) &processor) != Steinberg::kResultOk)
                error = "the component does not process";
            else
                initialised = true;
        }

        ~Effect()
        {
            if (processing)
            {
                processor->setProcessing (false);
                component->setActive (false);
            }

            if (processor != nullptr)
                processor->release();

            if (initialised)
                component->terminate();

            if (component != nullptr)
                component->release();
        }

        Effect (const Effect&) = delete;
        Effect& operator= (const Effect&) = delete;

        /** Whether the instance is there to use; error says why not. */
        bool isReady() const { return error.empty(); }

        /** Readies it for process() (startProcessing); the destructor stops it again. */
        void start (double rate, int maxBlock, int numChannels);

        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        bool initialised = false, processing = false;
        std::string error;
    };

    /** A component and its controller connected each to the other, as a host
        connects them (the controller learns the component's parameters so),
        and disconnected again by close(), which must come before either is
        terminated, or by the destructor. */
    class Connection
    {
    public:
        Connection() = default;
        ~Connection() { close(); }

        Connection (const Connection&) = delete;
        Connection& operator= (const Connection&) = delete;

        void open (Steinberg::Vst::IComponent& component, Steinberg::Vst::IEditController& controller)
        {
            component.queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &componentSide);
            controller.queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &controllerSide);

            if (componentSide != nullptr && controllerSide != nullptr)
            {
                componentSide->connect (controllerSide);
                controllerSide->connect (componentSide);
            }
        }

        void close()
        {
            if (componentSide != nullptr && controllerSide != nullptr)
            {
                componentSide->disconnect (controllerSide);
                controllerSide->disconnect (componentSide);
            }

            for (auto* side : { componentSide, controllerSide })
                if (side != nullptr)
                    side->release();

            componentSide = controllerSide = nullptr;
        }

    private:
        Steinberg::Vst::IConnectionPoint* componentSide = nullptr;
        Steinberg::Vst::IConnectionPoint* controllerSide = nullptr;
    };

    /** The edit controller of an effect's component, made as a host makes it
        (the class the component names, initialised without a host context,
        connected to the component) and disconnected and released in the
        reverse order. It must go before the component does. */
    class Controller
    {
    public:
        Controller (const Module& module, Steinberg::Vst::IComponent& componentToControl)
            : component (componentToControl)
        {
            Steinberg::TUID controllerClass {};

            if (component.getControllerClassId (controllerClass) == Steinberg::kResultOk)
                module.factory->createInstance (controllerClass, Steinberg::Vst::IEditController_iid, (void**) &controller);

            if (controller == nullptr || controller->initialize (nullptr) != Steinberg::kResultOk)
            {
                error = "cannot make the component's controller";
                return;
            }

            initialised = true;
            connection.open (component, *controller);
        }

        ~Controller()
        {
            connection.close();

            if (initialised)
                controller->terminate();

            if (controller != nullptr)
                controller->release();
        }

        Controller (const Controller&) = delete;
        Controller& operator= (const Controller&) = delete;

        /** Whether the controller is there to use; error says why not. */
        bool isReady() const { return error.empty(); }

        /** Selects the program of that name as a host's program menu does:
            the program-change parameter set to the program's step, whose
            value the controller names. False if no step has that name. */
        bool selectProgram (const std::string& name);

        Steinberg::Vst::IComponent& component;
        Steinberg::Vst::IEditController* controller = nullptr;
        Connection connection;
        bool initialised = false;
        std::string error;
    };

    /** Whether a UTF-16 text of the SDK's spells the given ASCII one. */
    inline bool spells (const Steinberg::Vst::TChar* text, const std::string& ascii)
    {
        size_t i = 0;

        for (; i < ascii.size(); ++i)
            if (text[i] != (Steinberg::Vst::TChar) ascii[i])
                return false;

        return text[i] == 0;
    }

    inline bool Controller::selectProgram (const std::string& name)
    {
        Steinberg::Vst::ParameterInfo info {};

        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            if (controller->getParameterInfo (i, info) != Steinberg::kResultOk
                || (info.flags & Steinberg::Vst::ParameterInfo::kIsProgramChange) == 0 || info.stepCount < 1)
                continue;

            for (Steinberg::int32 step = 0; step <= info.stepCount; ++step)
            {
                const auto value = (Steinberg::Vst::ParamValue) step / info.stepCount;
                Steinberg::Vst::String128 stepName {};

                if (controller->getParamStringByValue (info.id, value, stepName) == Steinberg::kResultOk && spells (stepName, name))
                    return controller->setParamNormalized (info.id, value) == Steinberg::kResultOk;
            }
        }

        return false;
    }

    /** Readies a component to process 32-bit floats in real time: its main
        buses mono or stereo, set up for the rate and the largest block, active
        and processing. */
    inline void startProcessing (Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor, double rate,
                                 int maxBlock, int numChannels)
    {
        auto arrangement = numChannels == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        processor.setBusArrangements (&arrangement, 1, &arrangement, 1);
        component.activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        component.activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);

        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, rate };
        processor.setupProcessing (setup);
        component.setActive (true);
        processor.setProcessing (true);
    }

    inline void Effect::start (double rate, int maxBlock, int numChannels)
    {
        startProcessing (*component, *processor, rate, maxBlock, numChannels);
        processing = true;
    }

    /** One block of 32-bit float audio through the main input and output
        buses, as IAudioProcessor::process takes it. The channel pointers must
        outlive it; it lives on the caller's stack and allocates nothing. */
    struct ProcessBlock
    {
        ProcessBlock (float** inputs, float** outputs, int numChannels, int numSamples) noexcept
        {
            in.numChannels = out.numChannels = numChannels;
            in.channelBuffers32 = inputs;
            out.channelBuffers32 = outputs;

            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &in;
            data.outputs = &out;
        }

        ProcessBlock (const ProcessBlock&) = delete;
        ProcessBlock& operator= (const ProcessBlock&) = delete;

        Steinberg::Vst::AudioBusBuffers in {}, out {};
        Steinberg::Vst::ProcessData data;
    };
}
