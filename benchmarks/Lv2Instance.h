#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <vector>

namespace KestraneBenchmark
{
    /** One LV2 plug-in instance in stereo, hosted through lilv as a plain host
        would: every input control port at its default, the optional atom
        ports given empty sequences, and the URID map, options and bounded
        block length features offered. The framework is not involved, so the
        host's own cost is the same for whichever plug-in it runs.
    */
    class Lv2Instance
    {
    public:
        /** The world the instances are made in: the LV2 specifications and the bundles asked for, nothing else. */
        class World
        {
        public:
            World();
            ~World();

            /** Loads a bundle folder; returns false when it does not exist. */
            bool loadBundle (const std::string& folder);

            /** The plug-in with this URI among the bundles loaded, or nullptr. */
            const LilvPlugin* findPlugin (const std::string& uri) const;

            LilvWorld* get() const { return world; }
            LV2_URID map (const char* uri);

        private:
            LilvWorld* world = nullptr;
            std::vector<std::string> uris;
        };

        /** Instantiates and activates the plug-in for blocks of up to maxBlockLength frames. */
        Lv2Instance (World&, const LilvPlugin&, double sampleRate, int maxBlockLength);
        ~Lv2Instance();

        Lv2Instance (const Lv2Instance&) = delete;
        Lv2Instance& operator= (const Lv2Instance&) = delete;

        bool isValid() const { return instance != nullptr; }

        /** Runs one block from two input channels into two output channels. */
        void run (const float* const* inputs, float* const* outputs, int numFrames);

    private:
        struct AtomBuffer
        {
            std::vector<uint64_t> storage;
            bool isInput = false;
        };

        void connectPorts (World&, const LilvPlugin&);
        void resetAtomBuffers();

        LilvInstance* instance = nullptr;
        std::vector<uint32_t> audioInputs, audioOutputs;
        std::vector<float> controls;
        std::vector<AtomBuffer> atoms;
        std::vector<uint32_t> atomPorts;
        LV2_URID sequenceType = 0, chunkType = 0;

        // The features, alive for as long as the instance.
        int32_t blockLengths[2] {};
        float rate = 0.0f;
        LV2_URID_Map uridMap {};
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureStorage;
        std::vector<const LV2_Feature*> features;
    };
}
