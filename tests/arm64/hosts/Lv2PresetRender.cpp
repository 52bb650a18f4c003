// A small LV2 host on lilv: loads one bundle, sets the plug-in's control ports
// from one of its presets, runs a file through it in blocks and writes the
// output as float WAV. Built for this machine and for aarch64, it lets
// scripts/test-arm64-package.sh hold the arm64 bundle, run under qemu, to the
// amd64 bundle's samples.
//
//     KestraneLv2PresetRender BUNDLE_DIR PLUGIN_URI PRESET_LABEL IN OUT
//
// Fails unless the preset sets exactly the plug-in's parameter ports.

#include "FloatWav.h"
#include "Lv2ParameterSymbols.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // The port buffers are this long and are connected once, so no run may ask for more frames
    // than this.
    constexpr int blockSize = 256;
    using KestraneTest::lv2ParameterSymbols;

    // Returns the exit status as well as printing, so that main can leave with a single return
    // statement.
    int fail (const std::string& message)
    {
        std::fprintf (stderr, "%s\n", message.c_str());
        return 1;
    }

    /** The URID map the plug-in and lilv's state share. */
    struct UridMap
    {
        // A URI's id is its position here plus one, so entries are only ever appended: removing or
        // reordering them would change ids already handed out.
        std::vector<std::string> uris;
        // The handle is this object's own address, so a copied or moved map would still point at
        // the old one. Pass it by reference.
        LV2_URID_Map feature { this, map };

        // Ids start at 1 because LV2 keeps 0 for a failed mapping. The first URI asked for gets 1,
        // the next new one 2, and asking for the first again gives 1.
        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& uris = static_cast<UridMap*> (handle)->uris;
            const auto found = std::find (uris.begin(), uris.end(), uri);

            if (found != uris.end())
                return (LV2_URID) (found - uris.begin() + 1);

            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }
    };

    // Owns one lilv node and frees it at the end of its scope. Copying is deleted because two
    // owners would free the same node twice.
    struct Node
    {
        explicit Node (LilvNode* n)
            : node (n)
        {
        }
        ~Node() { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        LilvNode* node;
    };

    /** The preset of the plug-in whose label is the one given, or nullptr. */
    const LilvNode* findPreset (LilvWorld* world, const LilvNodes* presets, const std::string& label)
    {
        Node labelUri (lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label"));

        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            // A bundle's manifest may only point to the file that describes a preset, so that file
            // is loaded before the label is looked up.
            lilv_world_load_resource (world, preset);

            if (auto* labels = lilv_world_find_nodes (world, preset, labelUri.node, nullptr))
            {
                // Only the first label counts. The comparison is finished before the labels are
                // freed, since the string belongs to them.
                const bool matches = lilv_nodes_size (labels) > 0 && label == lilv_node_as_string (lilv_nodes_get_first (labels));
                lilv_nodes_free (labels);

                // The node returned still belongs to the presets collection, so the caller must
                // keep that collection while using it.
                if (matches)
                    return preset;
            }
        }

        return nullptr;
    }

    struct Ports
    {
        std::map<std::string, float> controls;  // every control port, by symbol
        std::vector<uint32_t> audioInputs, audioOutputs;
        std::map<std::string, uint32_t> indexOf;
    };

    Ports describePorts (LilvWorld* world, const LilvPlugin* plugin)
    {
        Node audio (lilv_new_uri (world, LV2_CORE__AudioPort)), control (lilv_new_uri (world, LV2_CORE__ControlPort)),
            input (lilv_new_uri (world, LV2_CORE__InputPort));
        Ports ports;

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            // Every port is indexed, whatever its type, because run looks up control ports here by
            // symbol.
            ports.indexOf[symbol] = i;

            if (lilv_port_is_a (plugin, port, audio.node))
                (lilv_port_is_a (plugin, port, input.node) ? ports.audioInputs : ports.audioOutputs).push_back (i);
            else if (lilv_port_is_a (plugin, port, control.node))
            {
                // Stays null when the port declares no default; the value is then 0, and freeing
                // null does nothing.
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                ports.controls[symbol] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
            }
        }

        return ports;
    }

    // Called by lilv once for each port value in the state; userData is the map that presetValues
    // fills.
    void setPortValue (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
    {
        auto& set = *static_cast<std::map<std::string, float>*> (userData);

        // A value that is not the size of a float is left out, so main later reports its symbol as
        // not set.
        if (size == sizeof (float) && type != 0)
            std::memcpy (&set[symbol], value, sizeof (float));
    }

    /** The preset's port values, by symbol. */
    std::map<std::string, float> presetValues (LilvWorld* world, const LilvNode* preset, UridMap& uridMap)
    {
        std::map<std::string, float> values;

        // A state that cannot be read gives an empty map, which main's checks turn down.
        if (auto* state = lilv_state_new_from_world (world, &uridMap.feature, preset))
        {
            lilv_state_emit_port_values (state, setPortValue, &values);
            lilv_state_free (state);
        }

        return values;
    }

    // Connects every control and audio port before the first run, then processes the input in
    // order. The plug-in keeps pointers into ports and the block buffers, so neither may be
    // resized or destroyed while it runs.
    void run (LilvInstance* instance, Ports& ports, const FloatWav::Audio& in, FloatWav::Audio& out)
    {
        for (auto& [symbol, value] : ports.controls)
            lilv_instance_connect_port (instance, ports.indexOf[symbol], &value);

        std::vector<std::vector<float>> inBlock (ports.audioInputs.size(), std::vector<float> (blockSize));
        std::vector<std::vector<float>> outBlock (ports.audioOutputs.size(), std::vector<float> (blockSize));

        for (size_t c = 0; c < inBlock.size(); ++c)
            lilv_instance_connect_port (instance, ports.audioInputs[c], inBlock[c].data());

        for (size_t c = 0; c < outBlock.size(); ++c)
            lilv_instance_connect_port (instance, ports.audioOutputs[c], outBlock[c].data());

        out.sampleRate = in.sampleRate;
        out.channels.assign (outBlock.size(), {});
        lilv_instance_activate (instance);

        for (int start = 0; start < in.numSamples(); start += blockSize)
        {
            // The last block may be shorter: 600 samples run as 256, 256 and 88.
            const auto length = std::min (blockSize, in.numSamples() - start);

            // A plug-in input beyond the file's channels gets the last one, so a mono file feeds
            // both sides of a stereo input. This needs at least one channel, which main has
            // checked.
            for (size_t c = 0; c < inBlock.size(); ++c)
                std::copy_n (in.channels[std::min (c, in.channels.size() - 1)].begin() + start, length, inBlock[c].begin());

            lilv_instance_run (instance, (uint32_t) length);

            // Only the frames just run are kept, so the output is as long as the input.
            for (size_t c = 0; c < outBlock.size(); ++c)
                out.channels[c].insert (out.channels[c].end(), outBlock[c].begin(), outBlock[c].begin() + length);
        }

        lilv_instance_deactivate (instance);
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
        return fail ("usage: KestraneLv2PresetRender BUNDLE_DIR PLUGIN_URI PRESET_LABEL IN OUT");

    const auto in = FloatWav::read (argv[4]);
    if (in.channels.empty())
        return fail (std::string ("cannot read ") + argv[4]);

    // Declared before the nodes made from it, so that it is destroyed after them.
    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    std::string bundle = argv[1];
    // LV2 bundle URIs end in a slash, and files inside the bundle are resolved against them.
    if (bundle.back() != '/')
        bundle += '/';

    Node bundleUri (lilv_new_file_uri (world.get(), nullptr, bundle.c_str()));
    lilv_world_load_bundle (world.get(), bundleUri.node);

    Node pluginUri (lilv_new_uri (world.get(), argv[2]));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.node);
    if (plugin == nullptr)
        return fail (std::string ("no plug-in ") + argv[2] + " in " + bundle);

    Node presetClass (lilv_new_uri (world.get(), LV2_PRESETS__Preset));
    auto* presets = lilv_plugin_get_related (plugin, presetClass.node);
    const auto* preset = findPreset (world.get(), presets, argv[3]);
    if (preset == nullptr)
        return fail (std::string ("no preset labelled ") + argv[3]);

    UridMap uridMap;
    auto ports = describePorts (world.get(), plugin);
    const auto values = presetValues (world.get(), preset, uridMap);
    // Not freed earlier, because preset points into this collection and presetValues has only now
    // finished with it.
    lilv_nodes_free (presets);

    for (const auto* symbol : lv2ParameterSymbols)
    {
        if (values.count (symbol) == 0 || ports.controls.count (symbol) == 0)
            return fail (std::string ("the preset does not set the port ") + symbol);

        ports.controls[symbol] = values.at (symbol);
        std::printf ("%s=%g ", symbol, (double) values.at (symbol));
    }

    // Each listed symbol was found above, so a different count means the preset sets something
    // outside the list.
    if (values.size() != std::size (lv2ParameterSymbols))
        return fail ("the preset sets other ports too");

    // The same map that read the preset, so the plug-in and the state agree on ids. It has to
    // outlive the instance.
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    auto* instance = lilv_plugin_instantiate (plugin, in.sampleRate, features);
    if (instance == nullptr)
        return fail ("cannot instantiate the plug-in");

    FloatWav::Audio out;
    run (instance, ports, in, out);
    lilv_instance_free (instance);

    if (! FloatWav::write (argv[5], out))
        return fail (std::string ("cannot write ") + argv[5]);

    std::printf ("\n");
    return 0;
}
