#pragma once

// The module driven directly through the VST3 interfaces, the way a host that
// does not use JUCE would: dlopen, ModuleEntry, GetPluginFactory, then the
// component's IAudioProcessor::process with parameter changes in the host's
// own queues. Tests that must watch the plug-in alone (and not a host
// framework around it) call process() through this.

#include "HostHarness.h"

// The SDK's headers are not ours to keep free of our warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#pragma GCC diagnostic pop

#include "Vst3Module.h"

#include <array>
#include <vector>

namespace KestraneHost
{
    inline juce::File sharedObject()
    {
        return juce::File (modulePath()).getChildFile ("Contents/x86_64-linux/Kestrane.so");
    }

    /** The built module, opened as a bare VST3 host would: dlopen, ModuleEntry, GetPluginFactory. */
    class Vst3Module : public Vst3Bare::Module
    {
    public:
        Vst3Module()
            : Module (sharedObject().getFullPathName().toStdString())
        {
        }

        /** The class ID of the factory's class in the given category, or an invalid ID. */
        Steinberg::FUID classOfCategory (const char* category) const
        {
            Steinberg::TUID id {};
            return findClass (category, id) ? Steinberg::FUID::fromTUID (id) : Steinberg::FUID();
        }
    };

    /** One parameter's changes for one block: a single point at the block start. Lives on the host's stack. */
    class SinglePointQueue : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::Vst::ParamID id = 0;
        Steinberg::Vst::ParamValue value = 0;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& v) override
        {
            if (index != 0)
                return Steinberg::kInvalidArgument;
            offset = 0;
            v = value;
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    class FixedParameterChanges : public Steinberg::Vst::IParameterChanges
    {
    public:
        std::array<SinglePointQueue, KestraneTest::numOwnParameters> queues;  // one for each of the plug-in's own parameters
        int used = 0;

        Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return juce::isPositiveAndBelow (index, used) ? &queues[(size_t) index] : nullptr;
        }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override
        {
            return nullptr;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    /** A component set up for processing at one rate and layout, with its controller's parameter
        IDs; not ready unless the controller gave the five. */
    class BareProcessor
    {
    public:
        BareProcessor (Vst3Module& module, double rate, int maxBlock, int channels)
            : numChannels (channels),
              input ((size_t) channels),
              output ((size_t) channels)
        {
            auto* f = module.factory;
            if (f == nullptr)
                return;

            auto componentId = module.classOfCategory (kVstAudioEffectClass);
            auto controllerId = module.classOfCategory (kVstComponentControllerClass);
            f->createInstance (componentId.toTUID(), Steinberg::Vst::IComponent::iid, (void**) &component);
            f->createInstance (controllerId.toTUID(), Steinberg::Vst::IEditController::iid, (void**) &controller);

            if (component == nullptr || controller == nullptr)
                return;

            component->initialize (nullptr);
            controller->initialize (nullptr);
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor);

            // As a host does: the controller learns its parameters from the
            // component it is connected to, and has none before.
            connection.open (*component, *controller);

            for (Steinberg::int32 i = 0; i < controller->getParameterCount() && (int) parameterIds.size() < KestraneTest::numOwnParameters; ++i)
            {
                Steinberg::Vst::ParameterInfo info;
                if (controller->getParameterInfo (i, info) == Steinberg::kResultOk)
                    parameterIds.push_back (info.id);
            }

            if (processor == nullptr || (int) parameterIds.size() != KestraneTest::numOwnParameters)
                return;

            Vst3Bare::startProcessing (*component, *processor, rate, maxBlock, channels);

            for (int c = 0; c < channels; ++c)
            {
                input[(size_t) c].resize ((size_t) maxBlock);
                output[(size_t) c].resize ((size_t) maxBlock);
                inputPointers[(size_t) c] = input[(size_t) c].data();
                outputPointers[(size_t) c] = output[(size_t) c].data();
            }

            ready = true;
        }

        ~BareProcessor()
        {
            if (processor != nullptr)
            {
                processor->setProcessing (false);
                processor->release();
            }

            connection.close();

            if (component != nullptr)
            {
                component->setActive (false);
                component->terminate();
                component->release();
            }

            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
        }

        /** Sets the plug-in's own parameters (normalised) for the next block. */
        void setParameters (const std::array<double, KestraneTest::numOwnParameters>& normalised)
        {
            changes.used = (int) parameterIds.size();
            for (size_t i = 0; i < parameterIds.size(); ++i)
                changes.queues[i] = {}, changes.queues[i].id = parameterIds[i], changes.queues[i].value = normalised[i];
        }

        /** Moves no parameter in the next block. */
        void holdParameters() { changes.used = 0; }

        /** Fills the input with the given samples (the same for every channel) before process(). */
        float* inputChannel (int channel) { return input[(size_t) channel].data(); }
        const float* outputChannel (int channel) const { return output[(size_t) channel].data(); }

        /** One call of IAudioProcessor::process, and nothing else. */
        Steinberg::tresult process (int numSamples) noexcept
        {
            Vst3Bare::ProcessBlock block (inputPointers.data(), outputPointers.data(), numChannels, numSamples);
            block.data.inputParameterChanges = &changes;

            const auto result = processor->process (block.data);
            changes.used = 0;
            return result;
        }

        /** The edit controller, for opening the editor (BareVst3Editor.h). */
        Steinberg::Vst::IEditController& editController() { return *controller; }

        bool ready = false;

    private:
        const int numChannels;
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IEditController* controller = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        Vst3Bare::Connection connection;
        std::vector<Steinberg::Vst::ParamID> parameterIds;
        std::vector<std::vector<float>> input, output;
        std::array<float*, 2> inputPointers {}, outputPointers {};
        FixedParameterChanges changes;
    };
}
