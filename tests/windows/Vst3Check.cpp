// What a host sees of a Kestrane VST3 module, written to files that two builds'
// runs compare byte for byte: built for Linux and for Windows from the same
// source, it opens the Linux module natively and the Windows module under
// Wine, through the tests' bare VST3 host (tests/support/Vst3Module.h), and
// scripts/test-windows.sh holds the Windows files to the Linux ones.
//
//     KestraneVst3Check MODULE OUTDIR             the listing, the renders and a saved state
//     KestraneVst3Check MODULE OUTDIR STATE NAME  renders after loading STATE, as NAME.f32
//
// MODULE is the shared object (Contents/x86_64-linux/Kestrane.so) or the DLL
// (Contents/x86_64-win/Kestrane.vst3). Into OUTDIR go
//   info.txt                 the factory, its classes and IDs, the parameters and the programs
//   program-P-BLOCKS.f32     the test signal through program P, in blocks of 64, 512 or random sizes
//   size-move-BLOCKS.f32     the same with Size, then Tone, moving through the render
//   tone-move-BLOCKS.f32
//   state.bin                the state after a program change and a parameter change
// The renders are 32-bit float samples, interleaved stereo, at 48 kHz.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include "Vst3Module.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    using namespace Steinberg;

    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    constexpr int numFrames = 72000;
    constexpr int maxBlock = 1024;

    /** The same numbers on every machine: a linear congruential generator. */
    struct Lcg
    {
        uint32_t state;

        uint32_t next() { return state = state * 1664525u + 1013904223u; }

        /** In [-1, 1), exactly representable as a float. */
        float nextSample() { return (float) (next() >> 8) / 8388608.0f - 1.0f; }
    };

    /** Clicks and a noise burst, then silence for the tail, a different noise per channel. */
    std::vector<float> testSignal()
    {
        std::vector<float> signal ((size_t) (numFrames * numChannels), 0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            Lcg noise { 1234u + (uint32_t) c };

            for (int n = 0; n < 9600; ++n)
                signal[(size_t) (n * numChannels + c)] = 0.25f * noise.nextSample();

            signal[(size_t) (24000 * numChannels + c)] = 0.8f;
            signal[(size_t) (36000 * numChannels + c)] = -0.5f;
        }

        return signal;
    }

    /** Block lengths that cover the render: all one length, or random ones up to maxBlock. */
    std::vector<int> blockPlan (const std::string& name)
    {
        std::vector<int> lengths;
        Lcg random { 99u };

        for (int covered = 0; covered < numFrames;)
        {
            int length = name == "random" ? 1 + (int) (random.next() % maxBlock) : std::stoi (name);
            length = std::min (length, numFrames - covered);
            lengths.push_back (length);
            covered += length;
        }

        return lengths;
    }

    std::string toUtf8 (const Vst::TChar* text)
    {
        std::string result;
        for (; *text != 0; ++text)
            result += *text < 0x80 ? (char) *text : '?';
        return result;
    }

    /** A class ID as the SDK writes it (moduleinfo.json): the same text on every
        platform, although Windows keeps the first three fields' bytes in COM's order. */
    std::string hex (const TUID id)
    {
#if COM_COMPATIBLE
        const int order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
#else
        const int order[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
#endif
        std::string result;
        char digits[3];
        for (const auto i : order)
        {
            std::snprintf (digits, sizeof (digits), "%02X", (unsigned) (unsigned char) id[i]);
            result += digits;
        }
        return result;
    }

    /** An IBStream over bytes in memory, for getState and setState. */
    class MemoryStream : public IBStream
    {
    public:
        std::vector<char> bytes;
        int64 position = 0;

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            const auto available = (int64) bytes.size() - position;
            const auto count = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));
            std::memcpy (buffer, bytes.data() + position, (size_t) count);
            position += count;
            if (numBytesRead != nullptr)
                *numBytesRead = count;
            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if ((int64) bytes.size() < position + numBytes)
                bytes.resize ((size_t) (position + numBytes));
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                          : (int64) bytes.size();
            position = std::clamp<int64> (base + pos, 0, (int64) bytes.size());
            if (result != nullptr)
                *result = position;
            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = position;
            return kResultOk;
        }

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** Up to two parameters' changes for one block, a single point each at the block start. */
    class BlockChanges : public Vst::IParameterChanges
    {
    public:
        struct Queue : public Vst::IParamValueQueue
        {
            Vst::ParamID id = 0;
            Vst::ParamValue value = 0;

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return 1; }
            tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
            {
                if (index != 0)
                    return kInvalidArgument;
                offset = 0;
                v = value;
                return kResultTrue;
            }
            tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
            tresult PLUGIN_API queryInterface (const TUID, void** obj) override
            {
                *obj = nullptr;
                return kNoInterface;
            }
            uint32 PLUGIN_API addRef() override { return 1; }
            uint32 PLUGIN_API release() override { return 1; }
        };

        Queue queues[2];
        int used = 0;

        void add (Vst::ParamID id, double value)
        {
            queues[used].id = id;
            queues[used].value = value;
            ++used;
        }

        int32 PLUGIN_API getParameterCount() override { return used; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < used ? &queues[index] : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** The controller's view: its parameters and its program list. */
    struct ControllerInfo
    {
        std::vector<Vst::ParameterInfo> parameters;
        std::vector<std::string> programs;
        std::string text;

        /** The ID of the parameter with this title; found says whether there is one. */
        Vst::ParamID idOf (const std::string& title, bool& found) const
        {
            for (const auto& p : parameters)
                if (toUtf8 (p.title) == title)
                    return found = true, p.id;
            return found = false, 0;
        }

        const Vst::ParameterInfo* programChange() const
        {
            for (const auto& p : parameters)
                if ((p.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                    return &p;
            return nullptr;
        }
    };

    std::string describeFactory (const Vst3Bare::Module& module)
    {
        std::string text;
        char line[512];

        PFactoryInfo factoryInfo;
        module.factory->getFactoryInfo (&factoryInfo);
        std::snprintf (line, sizeof (line), "factory vendor=\"%s\" url=\"%s\" email=\"%s\" flags=%d\n", factoryInfo.vendor,
                       factoryInfo.url, factoryInfo.email, (int) factoryInfo.flags);
        text += line;

        const auto count = module.factory->countClasses();
        std::snprintf (line, sizeof (line), "classes %d\n", (int) count);
        text += line;

        // The SDK's header constants (the interfaces' ::iid are defined in its sources, not linked here).
        IPluginFactory2* factory2 = nullptr;
        module.factory->queryInterface (IPluginFactory2_iid, (void**) &factory2);

        for (int32 i = 0; i < count; ++i)
        {
            PClassInfo info;
            module.factory->getClassInfo (i, &info);
            std::snprintf (line, sizeof (line), "class category=\"%s\" name=\"%s\" cid=%s cardinality=%d\n", info.category,
                           info.name, hex (info.cid).c_str(), (int) info.cardinality);
            text += line;

            PClassInfo2 info2;
            if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == kResultOk)
            {
                std::snprintf (line, sizeof (line), "  subcategories=\"%s\" vendor=\"%s\" version=\"%s\" sdk=\"%s\" flags=%u\n",
                               info2.subCategories, info2.vendor, info2.version, info2.sdkVersion, (unsigned) info2.classFlags);
                text += line;
            }
        }

        if (factory2 != nullptr)
            factory2->release();

        return text;
    }

    /** A component and its controller, connected as a host connects them: the controller
        learns its parameters from the component, and has none before. */
    struct ConnectedController
    {
        explicit ConnectedController (const Vst3Bare::Module& module)
            : effect (module)
        {
            TUID controllerClass {};

            if (! effect.isReady() || ! module.findClass (kVstComponentControllerClass, controllerClass))
                return;

            module.factory->createInstance (controllerClass, Vst::IEditController_iid, (void**) &controller);
            if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
                return;

            effect.component->queryInterface (Vst::IConnectionPoint_iid, (void**) &componentPoint);
            controller->queryInterface (Vst::IConnectionPoint_iid, (void**) &controllerPoint);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }

        ~ConnectedController()
        {
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint);
                controllerPoint->disconnect (componentPoint);
            }

            for (auto* point : { componentPoint, controllerPoint })
                if (point != nullptr)
                    point->release();

            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
        }

        Vst3Bare::Effect effect;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
    };

    ControllerInfo readController (const Vst3Bare::Module& module)
    {
        ControllerInfo result;
        ConnectedController connected (module);
        auto* controller = connected.controller;

        if (controller == nullptr)
            return result;

        char line[512];
        std::snprintf (line, sizeof (line), "parameters %d\n", (int) controller->getParameterCount());
        result.text += line;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            result.parameters.push_back (info);

            Vst::String128 shown {};
            controller->getParamStringByValue (info.id, info.defaultNormalizedValue, shown);
            std::snprintf (line, sizeof (line), "parameter id=%u title=\"%s\" short=\"%s\" units=\"%s\" steps=%d default=%.17g shown=\"%s\" flags=%d\n",
                           (unsigned) info.id, toUtf8 (info.title).c_str(), toUtf8 (info.shortTitle).c_str(),
                           toUtf8 (info.units).c_str(), (int) info.stepCount, info.defaultNormalizedValue,
                           toUtf8 (shown).c_str(), (int) info.flags);
            result.text += line;
        }

        Vst::IUnitInfo* units = nullptr;
        controller->queryInterface (Vst::IUnitInfo_iid, (void**) &units);

        if (units != nullptr)
        {
            for (int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Vst::ProgramListInfo listInfo {};
                units->getProgramListInfo (list, listInfo);
                std::snprintf (line, sizeof (line), "program-list id=%d name=\"%s\" programs=%d\n", (int) listInfo.id,
                               toUtf8 (listInfo.name).c_str(), (int) listInfo.programCount);
                result.text += line;

                for (int32 p = 0; p < listInfo.programCount; ++p)
                {
                    Vst::String128 name {};
                    units->getProgramName (listInfo.id, p, name);
                    result.programs.push_back (toUtf8 (name));
                    result.text += "program \"" + result.programs.back() + "\"\n";
                }
            }

            units->release();
        }

        return result;
    }

    /** A parameter moved from one value to another over the render, a step each block. */
    struct Move
    {
        bool used = false;
        Vst::ParamID id = 0;
        double from = 0, to = 0;
    };

    Move moveOf (const ControllerInfo& controller, const std::string& title, double from, double to)
    {
        Move move { false, 0, from, to };
        move.id = controller.idOf (title, move.used);
        return move;
    }

    /** One render of the test signal through a fresh instance: PROGRAM chosen in the first
        block (none if negative), MOVE applied, STATE loaded first if given, and the
        instance's state afterwards in savedState if asked for. */
    std::vector<float> render (const Vst3Bare::Module& module, const ControllerInfo& controller, int program,
                               const std::string& blocks, const Move& move, const std::vector<char>* state,
                               std::vector<char>* savedState)
    {
        Vst3Bare::Effect effect (module);
        if (! effect.isReady())
            return {};

        if (state != nullptr)
        {
            MemoryStream stream;
            stream.bytes = *state;
            if (effect.component->setState (&stream) != kResultOk)
                return {};
        }

        effect.start (sampleRate, maxBlock, numChannels);

        const auto input = testSignal();
        std::vector<float> output (input.size());
        std::vector<float> in[numChannels], out[numChannels];
        float* inPointers[numChannels];
        float* outPointers[numChannels];

        for (int c = 0; c < numChannels; ++c)
        {
            in[c].resize (maxBlock);
            out[c].resize (maxBlock);
            inPointers[c] = in[c].data();
            outPointers[c] = out[c].data();
        }

        int start = 0;

        for (const auto length : blockPlan (blocks))
        {
            for (int n = 0; n < length; ++n)
                for (int c = 0; c < numChannels; ++c)
                    in[c][(size_t) n] = input[(size_t) ((start + n) * numChannels + c)];

            BlockChanges changes;

            if (start == 0 && program >= 0)
                if (const auto* programChange = controller.programChange())
                    changes.add (programChange->id, (double) program / std::max (1, (int) programChange->stepCount));

            if (move.used)
                changes.add (move.id, move.from + (move.to - move.from) * start / numFrames);

            Vst3Bare::ProcessBlock block (inPointers, outPointers, numChannels, length);
            block.data.inputParameterChanges = &changes;
            effect.processor->process (block.data);

            for (int n = 0; n < length; ++n)
                for (int c = 0; c < numChannels; ++c)
                    output[(size_t) ((start + n) * numChannels + c)] = out[c][(size_t) n];

            start += length;
        }

        if (savedState != nullptr)
        {
            MemoryStream stream;
            effect.component->getState (&stream);
            *savedState = stream.bytes;
        }

        return output;
    }

    bool writeFile (const std::string& path, const void* data, size_t size)
    {
        std::ofstream file (path, std::ios::binary);
        file.write (static_cast<const char*> (data), (std::streamsize) size);
        return file.good();
    }

    bool writeRender (const std::string& path, const std::vector<float>& samples)
    {
        return ! samples.empty() && writeFile (path, samples.data(), samples.size() * sizeof (float));
    }

    int fail (const std::string& message)
    {
        std::fprintf (stderr, "%s\n", message.c_str());
        return 1;
    }
}

int main (int argc, char** argv)
{
    if (argc != 3 && argc != 5)
        return fail ("usage: KestraneVst3Check MODULE OUTDIR [STATE NAME]");

    const std::string outDir = argv[2];
    Vst3Bare::Module module (argv[1]);

    if (module.library == nullptr)
        return fail (std::string ("cannot open ") + argv[1] + ": " + module.error);
    if (! module.entered || module.factory == nullptr)
        return fail (std::string ("not a VST3 module: ") + argv[1]);

    const auto controller = readController (module);

    if (argc == 5)
    {
        std::ifstream file (argv[3], std::ios::binary);
        const std::vector<char> state ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        const auto samples = render (module, controller, -1, "512", {}, &state, nullptr);
        return writeRender (outDir + "/" + argv[4] + ".f32", samples) ? 0 : fail ("cannot render after loading the state");
    }

    const auto info = describeFactory (module) + controller.text;
    writeFile (outDir + "/info.txt", info.data(), info.size());

    int written = 0, failed = 0;
    const char* blockSizes[] = { "64", "512", "random" };

    for (const auto* blocks : blockSizes)
    {
        for (int p = 0; p < (int) controller.programs.size(); ++p)
        {
            const auto path = outDir + "/program-" + std::to_string (p) + "-" + blocks + ".f32";
            (writeRender (path, render (module, controller, p, blocks, {}, nullptr, nullptr)) ? written : failed)++;
        }

        const Move moves[] = { moveOf (controller, "Size", 0.1, 0.95), moveOf (controller, "Tone", 0.95, 0.05) };
        const char* names[] = { "size", "tone" };

        for (int m = 0; m < 2; ++m)
        {
            if (! moves[m].used)
            {
                ++failed;
                continue;
            }
            const auto path = outDir + "/" + names[m] + "-move-" + blocks + ".f32";
            (writeRender (path, render (module, controller, 0, blocks, moves[m], nullptr, nullptr)) ? written : failed)++;
        }
    }

    // A state with a program and a parameter of its own: Hall, Tone moved.
    std::vector<char> state;
    render (module, controller, 3, "512", moveOf (controller, "Tone", 0.3, 0.3), nullptr, &state);
    (! state.empty() && writeFile (outDir + "/state.bin", state.data(), state.size()) ? written : failed)++;

    std::printf ("%s: %d files written, %d failed\n", argv[1], written, failed);
    return failed == 0 ? 0 : 1;
}
