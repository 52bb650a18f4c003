#pragma once

// An LV2 host of the tests' own, on lilv and the LV2 headers alone (no
// framework, so that only the plug-in's work is watched): the bundle loaded,
// an instance made with the URID map, the options and the bounded block
// length, its audio and control ports connected to buffers of this host's,
// the atom ports left unconnected (they are optional), and run() called as a
// host's audio thread calls it. The editor opens in an X11 window of this
// host's, with the features the UI asks for; what the editor writes to the
// ports is recorded, and, unlike most hosts, never written back to them.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace Lv2Bare
{
    /** The URID map and unmap features, over one table. */
    class UridMap
    {
    public:
        // Returns the number a URI already has, or appends the URI and uses the new size as its
        // number. The first URI is stored at uris[0] and gets 1, the second gets 2, so 0, which
        // LV2 reserves, is not handed out.
        LV2_URID map (const char* uri)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto found = urids.find (uri);

            if (found != urids.end())
                return found->second;

            uris.emplace_back (uri);
            return urids[uri] = (LV2_URID) uris.size();
        }

        const char* unmap (LV2_URID urid)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Steps back one place to undo map(): URID 2 reads uris[1]. Zero and numbers not yet
            // given out yield null.
            return urid > 0 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
        }

        // A C callback cannot capture, so the object's address travels as the handle and is cast
        // back. The map must therefore stay at one address; its mutex member already rules out
        // copying and moving.
        LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                                  { return static_cast<UridMap*> (h)->map (uri); } };
        LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
                                      { return static_cast<UridMap*> (h)->unmap (urid); } };

    private:
        // Guards both containers, which have to grow together for the numbers to stay right.
        std::mutex mutex;
        std::map<std::string, LV2_URID> urids;
        std::vector<std::string> uris;
    };

    /** A write the editor made to a port. */
    struct PortWrite
    {
        uint32_t port;
        float value;
    };

    /** The plug-in of one bundle, instantiated and activated, with its editor when asked. */
    class Host
    {
    public:
        Host (const std::string& bundleDirectory, const char* pluginUri, double rate, int maxBlockLength)
            : maxBlock (maxBlockLength)
        {
            world = lilv_world_new();
            // The trailing slash makes the URI name a directory, as lilv expects of a bundle. Just
            // this bundle is loaded, so plug-ins installed on the machine play no part.
            auto bundleUri = lilv_new_file_uri (world, nullptr, (bundleDirectory + "/").c_str());
            lilv_world_load_bundle (world, bundleUri);
            lilv_node_free (bundleUri);

            auto uri = lilv_new_uri (world, pluginUri);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);

            if (plugin == nullptr)
                return;

            // The option carries the address of maxBlock, not its value, so the member has to
            // outlive the instance. Size and type describe an int32_t, which is why maxBlock is
            // declared as one. The zeroed second entry ends the array.
            options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlock };
            options[1] = {};
            instance = lilv_plugin_instantiate (plugin, rate, pluginFeatures);

            if (instance == nullptr)
                return;

            // Control values get their defaults here too, so the plug-in is activated with each
            // connected port pointing at valid memory.
            connectPorts();
            lilv_instance_activate (instance);
        }

        ~Host()
        {
            // The editor was given the instance's handle, so it must go before the instance does.
            // The world goes last because plugin points into it.
            closeEditor();

            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }

            lilv_world_free (world);
        }

        bool ready() const { return instance != nullptr; }

        /** A control port's value, by symbol; the host writes it before run(). */
        float& control (const std::string& symbol) { return controls.at (indexOf (symbol)).value; }
        // Symbols of all ports are entered, audio ones included, so the result can be compared
        // with PortWrite::port. An unknown symbol throws std::out_of_range, here and through
        // control().
        uint32_t indexOf (const std::string& symbol) const { return symbols.at (symbol); }

        float* input (size_t channel) { return audioInputs[channel].data(); }
        const float* output (size_t channel) const { return outputBuffers[channel]; }

        /** Connects an audio output to an input's buffer, as a host that runs the plug-in in place does. */
        void connectOutputToInput (size_t outputChannel, size_t inputChannel)
        {
            outputBuffers[outputChannel] = input (inputChannel);
            lilv_instance_connect_port (instance, outputPorts[outputChannel], outputBuffers[outputChannel]);
        }
        size_t numInputs() const { return audioInputs.size(); }

        /** One call of run(), and nothing else, as the host's audio thread makes it. */
        void run (uint32_t numFrames) noexcept { lilv_instance_run (instance, numFrames); }

        //==============================================================================
        /** The plug-in's own state, as the state extension gives it to a host that saves it. */
        struct SavedState
        {
            struct Property
            {
                // Key and type are URIDs from this host's table. A state keeps its meaning in
                // another Host only if that one gave the same URIs the same numbers.
                uint32_t key, type, flags;
                std::vector<char> value;
            };
            std::vector<Property> properties;
        };

        SavedState saveState()
        {
            // The plug-in calls storeProperty for each property before save() returns, with the
            // address of saved as the handle. A plug-in without the state extension gives an empty
            // result.
            SavedState saved;
            if (const auto* state = stateInterface())
                state->save (lilv_instance_get_handle (instance), storeProperty, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
            return saved;
        }

        /** Restores a state through the state extension alone: the ports stay as this host set them. */
        bool restoreState (SavedState& saved)
        {
            // False means either that there is no state interface or that the plug-in reported
            // something other than success. Values are read in place through retrieveProperty, so
            // saved must stay unchanged during the call.
            const auto* state = stateInterface();
            return state != nullptr
                   && state->restore (lilv_instance_get_handle (instance), retrieveProperty, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr) == LV2_STATE_SUCCESS;
        }

        //==============================================================================
        /** Opens the editor in a window of this host's, on the display given. */
        bool openEditor (Display* displayToUse)
        {
            const auto* uiDescriptor = findUiDescriptor();

            if (uiDescriptor == nullptr)
                return false;

            // Kept because closeEditor() destroys the window over the same connection. The caller
            // owns the display and must leave it open until then.
            display = displayToUse;
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 400, 0, 0, 0);
            XMapWindow (display, window);
            // Waits until the X server has handled the requests, so that the window exists before
            // the editor gets its ID, even if the editor uses a connection of its own.
            XSync (display, False);

            // Neither value exists when the members are initialised, so both are filled in now;
            // uiFeatures holds pointers to these features and sees the change. The parent is the
            // window ID itself cast to a pointer, not the address of one.
            instanceAccess.data = lilv_instance_get_handle (instance);
            parentFeature.data = reinterpret_cast<void*> (window);
            LV2UI_Widget widget = nullptr;
            // Passing this as the controller is what lets the static recordWrite find its host. If
            // the editor cannot be made, the window stays until closeEditor() is called.
            ui = uiDescriptor->instantiate (uiDescriptor, lilv_node_as_uri (lilv_plugin_get_uri (plugin)), uiBundlePath.c_str(),
                                            recordWrite, this, &widget, uiFeatures);
            activeUi = uiDescriptor;

            // Both extension_data and the idle interface are optional in a UI. Without them
            // idleInterface stays null and idleEditor() does nothing.
            if (ui != nullptr && uiDescriptor->extension_data != nullptr)
                idleInterface = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));

            return ui != nullptr;
        }

        /** Gives the editor its idle call, as a host's UI thread does between its events. */
        void idleEditor()
        {
            if (ui != nullptr && idleInterface != nullptr)
                idleInterface->idle (ui);
        }

        void closeEditor()
        {
            // The editor is cleaned up while its parent window still exists. Clearing the pointers
            // and the window ID makes a second call harmless, such as the destructor's after a
            // test has closed the editor itself.
            if (ui != nullptr)
                activeUi->cleanup (ui);

            ui = nullptr;
            idleInterface = nullptr;

            if (window != 0)
            {
                XDestroyWindow (display, window);
                XSync (display, False);
                window = 0;
            }
        }

        /** What the editor wrote to the ports since the last call. */
        std::vector<PortWrite> takeEditorWrites()
        {
            const std::lock_guard<std::mutex> lock (writesMutex);
            // Takes the list and leaves an empty one under a single lock, so a write made
            // meanwhile lands in this result or the next, not in both.
            return std::exchange (editorWrites, {});
        }

    private:
        struct ControlPort
        {
            float value;
        };

        void connectPorts()
        {
            const auto numPorts = lilv_plugin_get_num_ports (plugin);
            std::vector<float> defaults (numPorts);
            lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

            auto audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
            auto controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
            auto inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

            // Sized first, so that the buffers connected never move.
            controls.resize (numPorts);
            for (uint32_t i = 0; i < numPorts; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                if (lilv_port_is_a (plugin, port, audioClass))
                    (lilv_port_is_a (plugin, port, inputClass) ? audioInputs : audioOutputs).emplace_back ((size_t) maxBlock, 0.0f);
            }

            size_t nextInput = 0, nextOutput = 0;
            for (uint32_t i = 0; i < numPorts; ++i)
            {
                const auto* port = lilv_plugin_get_port_by_index (plugin, i);
                symbols[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;

                if (lilv_port_is_a (plugin, port, audioClass))
                {
                    const auto isInput = lilv_port_is_a (plugin, port, inputClass);
                    auto& buffer = isInput ? audioInputs[nextInput++] : audioOutputs[nextOutput++];
                    lilv_instance_connect_port (instance, i, buffer.data());

                    if (! isInput)
                    {
                        outputPorts.push_back (i);
                        outputBuffers.push_back (buffer.data());
                    }
                }
                else if (lilv_port_is_a (plugin, port, controlClass))
                {
                    controls[i].value = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                    lilv_instance_connect_port (instance, i, &controls[i].value);
                }
            }

            lilv_node_free (audioClass);
            lilv_node_free (controlClass);
            lilv_node_free (inputClass);
        }

        const LV2_State_Interface* stateInterface() const
        {
            return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        }

        static LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
        {
            // The bytes are copied because the plug-in's pointer need only be good for the length
            // of this call.
            const auto* bytes = static_cast<const char*> (value);
            static_cast<SavedState*> (handle)->properties.push_back ({ key, type, flags, std::vector<char> (bytes, bytes + size) });
            return LV2_STATE_SUCCESS;
        }

        static const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            // Returns the first property with the key. A null result tells the plug-in that the
            // state has no such key, and the output arguments are then left untouched.
            for (const auto& property : static_cast<SavedState*> (handle)->properties)
            {
                if (property.key == key)
                {
                    *size = property.value.size();
                    *type = property.type;
                    *flags = property.flags;
                    return property.value.data();
                }
            }

            return nullptr;
        }

        // Returns the descriptor whose URI equals the one lilv lists for the UI, or null if there
        // is no UI, the library does not open or nothing matches. It also sets uiBundlePath, which
        // openEditor() passes on, so it has to run first.
        const LV2UI_Descriptor* findUiDescriptor()
        {
            auto* uis = lilv_plugin_get_uis (plugin);
            const LV2UI_Descriptor* found = nullptr;

            LILV_FOREACH (uis, it, uis)
            {
                const auto* candidate = lilv_uis_get (uis, it);
                auto* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (candidate)), nullptr);
                auto* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (candidate)), nullptr);
                // A library that is already open is kept, so opening the editor again reuses the
                // handle.
                uiLibrary = uiLibrary != nullptr ? uiLibrary : dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
                uiBundlePath = bundlePath;
                lilv_free (binaryPath);
                lilv_free (bundlePath);

                using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
                auto getDescriptor = uiLibrary != nullptr ? reinterpret_cast<DescriptorFunction> (dlsym (uiLibrary, "lv2ui_descriptor")) : nullptr;

                // A UI library may offer several descriptors, asked for by index from 0 until it
                // returns null, so the URI decides and not the position.
                for (uint32_t i = 0; getDescriptor != nullptr && found == nullptr; ++i)
                {
                    const auto* descriptor = getDescriptor (i);
                    if (descriptor == nullptr)
                        break;
                    if (std::strcmp (descriptor->URI, lilv_node_as_uri (lilv_ui_get_uri (candidate))) == 0)
                        found = descriptor;
                }
            }

            // The descriptor found lies in the UI library and not in this collection, so it
            // outlasts the freeing.
            lilv_uis_free (uis);
            return found;
        }

        static void recordWrite (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            auto* host = static_cast<Host*> (controller);

            // Protocol 0 is LV2's plain float write to a control port. Writes in another protocol,
            // such as atom events, are ignored, because their buffer is not a single float.
            if (protocol == 0 && size == sizeof (float))
            {
                const std::lock_guard<std::mutex> lock (host->writesMutex);
                host->editorWrites.push_back ({ port, *static_cast<const float*> (buffer) });
            }
        }

        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;
        LilvInstance* instance = nullptr;
        UridMap urids;
        int32_t maxBlock;
        LV2_Options_Option options[2] {};

        // The features point at other members and at urids, so they hold for this object alone.
        // The null entry ending each feature array marks its end for the plug-in or the editor.
        LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
        LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        LV2_Feature boundedBlockLength { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* pluginFeatures[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockLength, nullptr };

        std::vector<ControlPort> controls;
        std::vector<std::vector<float>> audioInputs, audioOutputs;
        std::vector<uint32_t> outputPorts;  // by channel: the port index, and the buffer it is connected to
        std::vector<float*> outputBuffers;
        std::map<std::string, uint32_t> symbols;

        // The editor.
        void* uiLibrary = nullptr;
        std::string uiBundlePath;
        const LV2UI_Descriptor* activeUi = nullptr;
        LV2UI_Handle ui = nullptr;
        const LV2UI_Idle_Interface* idleInterface = nullptr;
        Display* display = nullptr;
        Window window = 0;
        LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, nullptr };
        LV2_Feature parentFeature { LV2_UI__parent, nullptr };
        LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* uiFeatures[6] { &mapFeature, &unmapFeature, &instanceAccess, &parentFeature, &idleFeature, nullptr };

        std::mutex writesMutex;
        std::vector<PortWrite> editorWrites;
    };
}
