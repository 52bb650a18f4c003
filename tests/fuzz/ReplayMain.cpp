// Runs the state fuzz target over files or directories of inputs, without
// libFuzzer: the regular test build replays the committed corpus this way.
//
//     StateCorpusReplay DIR|FILE...      replay every input
//     StateCorpusReplay --make-seeds DIR write the seed states (real saved states)

#include "core/PluginProcessor.h"

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    void writeState (KestraneAudioProcessor& processor, const juce::File& file)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        file.replaceWithData (block.getData(), block.getSize());
    }

    void setPlain (KestraneAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    int makeSeeds (const juce::File& directory)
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
        edited.editorWidth = 1111;
        edited.editorHeight = 333;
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
        return 0;
    }

    int replay (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
        {
            std::cerr << "cannot read " << file.getFullPathName() << "\n";
            return 1;
        }

        LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (data.getData()), data.getSize());
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    if (argc == 3 && juce::String (argv[1]) == "--make-seeds")
        return makeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    int inputs = 0, failures = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);
        auto files = path.isDirectory() ? path.findChildFiles (juce::File::findFiles, false) : juce::Array<juce::File> { path };
        files.sort();

        for (const auto& file : files)
        {
            failures += replay (file);
            ++inputs;
        }
    }

    std::cout << "replayed " << inputs << " inputs\n";
    return inputs > 0 && failures == 0 ? 0 : 1;
}
