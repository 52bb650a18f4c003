// Runs a fuzz target over files or directories of inputs, without libFuzzer:
// the regular test build replays the committed corpora this way.
//
//     ...CorpusReplay DIR|FILE...      replay every input
//     ...CorpusReplay --make-seeds DIR write the target's seed inputs

#include <juce_events/juce_events.h>

#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** Each target writes its own seeds. */
int makeFuzzSeeds (const juce::File& directory);

namespace
{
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
        return makeFuzzSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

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
