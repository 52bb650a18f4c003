// Feeds arbitrary bytes to setStateInformation, as a damaged or hostile host
// project would. Nothing may crash, and whatever got in must leave the
// processor in a state it can save, reload to the same bytes, and play. Each
// input is loaded on a thread with a small stack, as some hosts load
// projects, so that runaway recursion shows at once. Run with state.dict.

#include "SmallStack.h"
#include "core/PluginProcessor.h"
#include "core/SavedState.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }

    void checkSettings (KestraneAudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto value = parameter->getValue();
            if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
                fail ("a parameter left its range");
        }

        if (! juce::isPositiveAndBelow (processor.getCurrentProgram(), processor.getNumPrograms()))
            fail ("the current program is out of range");

        const auto [width, height] = processor.session.getEditorSize();
        using namespace Kestrane::EditorSize;
        if (width < minimumWidth || width > maximumWidth || height < minimumHeight || height > maximumHeight)
            fail ("the editor size left its limits");
    }

    // At the lowest rate the plug-in runs at: the smallest delay lines, the most runs per second.
    void checkPlays (KestraneAudioProcessor& processor)
    {
        processor.prepareToPlay (8000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        for (int n = 0; n < 64; ++n)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, n, n == 0 ? 1.0f : 0.0f);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 64; ++n)
                if (! std::isfinite (buffer.getSample (c, n)))
                    fail ("the loaded state plays non-finite samples");
    }
}

namespace
{
    void loadSaveAndPlay (KestraneAudioProcessor& processor, KestraneAudioProcessor& reloaded, const uint8_t* data, size_t size)
    {
        processor.setStateInformation (data, (int) size);
        checkSettings (processor);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        reloaded.setStateInformation (saved.getData(), (int) saved.getSize());

        juce::MemoryBlock savedAgain;
        reloaded.getStateInformation (savedAgain);

        if (saved != savedAgain)
        {
            std::fprintf (stderr, "first save:\n%s\nsecond save:\n%s\n",
                          juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->toString().toRawUTF8(),
                          juce::AudioProcessor::getXmlFromBinary (savedAgain.getData(), (int) savedAgain.getSize())->toString().toRawUTF8());
            fail ("saving, loading and saving again changed the state");
        }

        checkPlays (reloaded);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Kept for the life of the process: libFuzzer never returns to tear it down.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRuntime);

    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    // The processors live on the message thread, as in a host; only the
    // loading runs on the small stack.
    KestraneAudioProcessor processor, reloaded;
    runWithSmallStack ([&]
                       { loadSaveAndPlay (processor, reloaded, data, size); });
    return 0;
}

//==============================================================================
namespace
{
    void writeState (KestraneAudioProcessor& processor, const juce::File& file)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        file.replaceWithData (block.getData(), block.getSize());
    }

    void writeDocument (const juce::String& document, const juce::File& file)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (juce::uint32) document.getNumBytesAsUTF8() + 1;
        block.append (&length, 4);
        block.append (document.toRawUTF8(), length);
        file.replaceWithData (block.getData(), block.getSize());
    }

    void setPlain (KestraneAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.tree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::String nested (int levels, const juce::String& inside = {})
    {
        return "<Parameters><PARAM id=\"size\" value=\"0.5\"/>" + juce::String::repeatedString ("<x>", levels - 1) + inside
               + juce::String::repeatedString ("</x>", levels - 1) + "</Parameters>";
    }
}

/** Real saved states, and documents with nesting and entities for the fuzzer to take apart. */
int makeFuzzSeeds (const juce::File& directory)
{
    directory.createDirectory();

    for (int program = 0; program < 5; ++program)
    {
        KestraneAudioProcessor processor;
        processor.setCurrentProgram (program);
        writeState (processor, directory.getChildFile ("program-" + juce::String (program)));
    }

    KestraneAudioProcessor edited;
    setPlain (edited, "size", 0.93f);
    setPlain (edited, "tone", 4200.0f);
    setPlain (edited, "outputGain", -17.5f);
    edited.session.setEditorSize (1111, 333);
    writeState (edited, directory.getChildFile ("edited"));

    // A state as hand-edited or older projects have it: XML without our root attributes.
    juce::XmlElement bare ("Parameters");
    for (auto id : { "size", "amount", "density", "tone", "outputGain" })
    {
        auto* param = bare.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", "0.5");
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (bare, block);
    directory.getChildFile ("bare").replaceWithData (block.getData(), block.getSize());

    const auto limit = Kestrane::SavedState::deepestNesting;
    writeDocument (nested (limit), directory.getChildFile ("nested-to-the-limit"));
    writeDocument (nested (limit + 1), directory.getChildFile ("nested-past-the-limit"));
    writeDocument (nested (3, "<!-- <y><y> --><![CDATA[<y>]]><z a=\"<y>\" b='&amp;'/>&<y><y/></y>;<w \"><y/>"),
                   directory.getChildFile ("nesting-lookalikes"));
    writeDocument ("<!DOCTYPE Parameters [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><Parameters note=\"&b;\">&b;</Parameters>",
                   directory.getChildFile ("document-type-entities"));
    return 0;
}
