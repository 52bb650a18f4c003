/*
 * Loads the plug-in's VST3 bundle and gives tests the means to find, read and set its parameters.
 * load() builds on describe(), and reloadedCopyOf() carries one instance's state into a second one
 * made by load(). Null results are passed up through these calls, so a test has to check the
 * instance it gets before using it.
 */
#pragma once

// Loads the built Kestrane.vst3 through JUCE's VST3 hosting, as a DAW does.
// The environment variable KESTRANE_VST3 may name another bundle to load.

#include "HostParameterCounts.h"
#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace KestraneHost
{
    inline juce::String modulePath()
    {
        return juce::SystemStats::getEnvironmentVariable ("KESTRANE_VST3", KESTRANE_VST3_BUILT);
    }

    inline std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, modulePath());

        // Zero types and several types both end as null, so a test never runs on one picked by
        // chance.
        if (types.size() != 1)
            return {};

        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    inline std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int blockSize = 512)
    {
        auto description = describe();
        if (description == nullptr)
            return {};

        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*description, rate, blockSize, error);
        // A failed expectation is recorded without leaving the function, so the caller still
        // receives the instance, which may be null.
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    inline std::vector<juce::String> ownParameterTexts (juce::AudioPluginInstance& instance)
    {
        std::vector<juce::String> texts;
        const auto& parameters = instance.getParameters();
        // The smaller count bounds the loop: an instance listing fewer parameters gives a shorter
        // vector, not an index past the end.
        for (int i = 0; i < std::min (KestraneTest::numOwnParameters, parameters.size()); ++i)
            texts.push_back (parameters[i]->getCurrentValueAsText());
        return texts;
    }

    /** Saves the source's state as a host project would and loads it into a new instance. */
    inline std::unique_ptr<juce::AudioPluginInstance> reloadedCopyOf (juce::AudioPluginInstance& source)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);

        // The copy runs at load()'s default rate and block size, whatever the source was loaded
        // with.
        auto target = load();
        if (target != nullptr)
            target->setStateInformation (state.getData(), (int) state.getSize());
        return target;
    }

    inline void setText (juce::AudioPluginInstance& instance, const char* name, const char* text)
    {
        auto* p = parameterNamed (instance, name);
        // A failed ASSERT_NE returns from setText alone; the calling test carries on.
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (p->getValueForText (text));
    }

    using KestraneTest::noise;
}
