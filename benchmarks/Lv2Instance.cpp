/*
 * Hosts one stereo LV2 plug-in through lilv, from finding its bundle to running blocks of audio. A
 * World loads bundles, looks plug-ins up and hands out the URIDs that the host and the plug-in
 * share. The constructor builds the feature list, instantiates, connects the ports and then
 * activates; when a step fails, the instance pointer stays or becomes null, which callers must
 * check before running. Each run connects the caller's audio buffers and resets the atom buffers
 * before the plug-in renders.
 */
#include "Lv2Instance.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KestraneBenchmark
{
    namespace
    {
        // Room for a few events in an output sequence; nothing here writes any to an input.
        constexpr size_t atomBufferBytes = 8192;

        /** A node made from a URI, freed with it. */
        struct Node
        {
            Node (LilvWorld* world, const char* uri)
                : node (lilv_new_uri (world, uri))
            {
            }
            ~Node() { lilv_node_free (node); }
            // A copy would free the same lilv node twice.
            Node (const Node&) = delete;
            Node& operator= (const Node&) = delete;

            LilvNode* node;
        };

        // C callback for the URID map feature: the handle is the World whose address the
        // constructor stores in uridMap, so that World must outlive the instance.
        LV2_URID mapThroughWorld (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<Lv2Instance::World*> (handle)->map (uri);
        }
    }

    //==============================================================================
    Lv2Instance::World::World()
        : world (lilv_world_new())
    {
        lilv_world_load_specifications (world);
    }

    Lv2Instance::World::~World()
    {
        lilv_world_free (world);
    }

    bool Lv2Instance::World::loadBundle (const std::string& folder)
    {
        auto path = folder;

        // lilv takes a bundle's URI with a trailing slash; without it, relative URIs in the
        // manifest would resolve against the parent folder.
        if (path.empty() || path.back() != '/')
            path += '/';

        // Opened only to see that it can be read, so a folder without a manifest returns false
        // before lilv is asked to load it.
        if (FILE* manifest = std::fopen ((path + "manifest.ttl").c_str(), "r"))
            std::fclose (manifest);
        else
            return false;

        LilvNode* uri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);
        return true;
    }

    // The plug-in returned belongs to the lilv world and must not be used after it is freed; only
    // the lookup node is temporary.
    const LilvPlugin* Lv2Instance::World::findPlugin (const std::string& uri) const
    {
        Node node (world, uri.c_str());
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.node);
    }

    // A URID is the URI's position in the list plus one, because LV2 reserves 0 for no URID. The
    // first URI mapped gets 1; asking for the one at index 2 gives 3 each time, since entries are
    // never removed or reordered.
    LV2_URID Lv2Instance::World::map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);

        if (found != uris.end())
            return (LV2_URID) (found - uris.begin()) + 1;

        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    //==============================================================================
    Lv2Instance::Lv2Instance (World& world, const LilvPlugin& plugin, double sampleRate, int maxBlockLength)
    {
        blockLengths[0] = 1;
        blockLengths[1] = maxBlockLength;
        rate = (float) sampleRate;
        uridMap = { &world, mapThroughWorld };
        sequenceType = world.map (LV2_ATOM__Sequence);
        chunkType = world.map (LV2_ATOM__Chunk);

        const auto intType = world.map (LV2_ATOM__Int), floatType = world.map (LV2_ATOM__Float);
        // Each entry points at a member, not at a copy, so the values last as long as the
        // instance. Maximum and nominal length share blockLengths[1]. The entry with key 0 and a
        // null value ends the array.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLengths[0] },
            { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLengths[1] },
            { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLengths[1] },
            { LV2_OPTIONS_INSTANCE, 0, world.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), floatType, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };

        featureStorage = { { LV2_URID__map, &uridMap },
                           { LV2_OPTIONS__options, options.data() },
                           { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

        // These pointers, like options.data() above, point into vector storage: growing either
        // vector from here on would leave them dangling.
        for (auto& feature : featureStorage)
            features.push_back (&feature);

        // LV2 reads the feature array up to a null pointer.
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (&plugin, sampleRate, features.data());

        if (instance == nullptr)
            return;

        connectPorts (world, plugin);

        // connectPorts may have freed the instance and set it to null, hence the second check.
        if (instance != nullptr)
            lilv_instance_activate (instance);
    }

    Lv2Instance::~Lv2Instance()
    {
        if (instance == nullptr)
            return;

        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // Audio ports in the order the plug-in lists them (a stereo pair each way),
    // input controls at their defaults.
    void Lv2Instance::connectPorts (World& world, const LilvPlugin& plugin)
    {
        auto* w = world.get();
        const Node audio (w, LV2_CORE__AudioPort), control (w, LV2_CORE__ControlPort), input (w, LV2_CORE__InputPort),
            atom (w, LV2_ATOM__AtomPort), optional (w, LV2_CORE__connectionOptional);

        const auto numPorts = lilv_plugin_get_num_ports (&plugin);
        std::vector<float> defaults (numPorts), minima (numPorts);
        // lilv writes NaN where a port declares no value.
        lilv_plugin_get_port_ranges_float (&plugin, minima.data(), nullptr, defaults.data());
        // Both vectors get their full size before the loop, because the plug-in keeps the
        // addresses of their elements.
        controls.assign (numPorts, 0.0f);
        atoms.resize (numPorts);

        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (&plugin, p);
            const auto isInput = lilv_port_is_a (&plugin, port, input.node);

            // Only the index is kept here; run connects the buffers.
            if (lilv_port_is_a (&plugin, port, audio.node))
            {
                (isInput ? audioInputs : audioOutputs).push_back (p);
            }
            else if (lilv_port_is_a (&plugin, port, control.node))
            {
                // Default first, then minimum, then zero: with no default and a minimum of 0.2 the
                // port gets 0.2.
                controls[p] = std::isnan (defaults[p]) ? (std::isnan (minima[p]) ? 0.0f : minima[p]) : defaults[p];
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
            else if (lilv_port_is_a (&plugin, port, atom.node))
            {
                // 64-bit elements give the 8-byte alignment atoms need: 8192 bytes make 1024 of
                // them.
                atoms[p].storage.assign (atomBufferBytes / sizeof (uint64_t), 0);
                atoms[p].isInput = isInput;
                atomPorts.push_back (p);
                lilv_instance_connect_port (instance, p, atoms[p].storage.data());
            }
            else if (lilv_port_has_property (&plugin, port, optional.node))
            {
                lilv_instance_connect_port (instance, p, nullptr);
            }
            else
            {
                // A port of a kind this host does not offer: no fair measurement.
                lilv_instance_free (instance);
                // Null makes isValid false and keeps the destructor from freeing it again.
                instance = nullptr;
                return;
            }
        }

        // run uses indices 0 and 1 of both lists, so exactly two ports each way are required.
        if (audioInputs.size() != 2 || audioOutputs.size() != 2)
        {
            lilv_instance_free (instance);
            instance = nullptr;
        }
    }

    // Before each run, as the atom extension asks: an empty sequence in, the whole capacity offered out.
    void Lv2Instance::resetAtomBuffers()
    {
        for (auto p : atomPorts)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[p].storage.data());

            if (atoms[p].isInput)
            {
                // An atom's size leaves out its own header, so a sequence without events is as
                // long as its body struct.
                sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                sequence->atom.type = sequenceType;
                sequence->body = {};
            }
            else
            {
                // 8192 bytes less the 8-byte atom header offers 8184. The plug-in overwrites this
                // header with what it wrote, so it is set again for each run.
                sequence->atom.size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
                sequence->atom.type = chunkType;
            }
        }
    }

    // Needs a valid instance, two channels each way and no more frames than the maxBlockLength
    // given at construction.
    void Lv2Instance::run (const float* const* inputs, float* const* outputs, int numFrames)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            // Connected on each call, so the caller may pass different buffers every block. The
            // cast is there because lilv takes a non-const pointer for inputs too.
            lilv_instance_connect_port (instance, audioInputs[c], const_cast<float*> (inputs[c]));
            lilv_instance_connect_port (instance, audioOutputs[c], outputs[c]);
        }

        resetAtomBuffers();
        lilv_instance_run (instance, (uint32_t) numFrames);
    }
}
