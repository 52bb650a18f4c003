// Renders the editor off screen into a PNG, at a given size and settings, with
// no display needed. The README's picture is made with it:
//
//     KestraneEditorSnapshot docs/editor.png
//     KestraneEditorSnapshot out.png --size 1144x400 --program Hall --set tone=2000 --set amount=80
//     KestraneEditorSnapshot out@2x.png --scale 2      (a 1520 x 760 picture, as on a 2x screen)

#include "core/PluginProcessor.h"

#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: KestraneEditorSnapshot OUT.png [--size WxH] [--scale F] [--program NAME|INDEX] [--set ID=VALUE]...\n"
                     "  VALUE is a plain value as the knobs show it (\"45%\", \"5 kHz\", \"-3 dB\").\n"
                     "  F is the display scale to render at (1, 1.5, 2): physical pixels per window pixel.\n";
        return 2;
    }

    // Programs are tried in index order, by name whatever its case or by index, and the first
    // match wins. The digits test matters because getIntValue gives 0 for a word: without it
    // "Hall" would pick program 0.
    bool selectProgram (KestraneAudioProcessor& processor, const juce::String& wanted)
    {
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            if (processor.getProgramName (i).equalsIgnoreCase (wanted) || (wanted.containsOnly ("0123456789") && wanted.getIntValue() == i))
            {
                processor.setCurrentProgram (i);
                return true;
            }

        return false;
    }

    bool setParameter (KestraneAudioProcessor& processor, const juce::String& assignment)
    {
        auto* parameter = processor.parameters.tree().getParameter (assignment.upToFirstOccurrenceOf ("=", false, false).trim());

        // Without an "=" the whole text would pass as the ID and leave an empty value, so such an
        // assignment is refused like an unknown ID.
        if (parameter == nullptr || ! assignment.contains ("="))
            return false;

        // getValueForText turns the plain text into the normalised 0 to 1 value that
        // setValueNotifyingHost takes: "tone=2000" hands it "2000".
        parameter->setValueNotifyingHost (parameter->getValueForText (assignment.fromFirstOccurrenceOf ("=", false, false).trim()));
        return true;
    }
}

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: the processor and the editor need JUCE's
    // message thread set up for as long as they live.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    if (argc < 2)
        return usage();

    KestraneAudioProcessor processor;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    int width = 0, height = 0;
    float scale = 1.0f;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        const juce::String value (i + 1 < argc ? argv[i + 1] : "");
        // Options come in pairs, so this skips the value and the loop's own step skips the option.
        // They act on the processor in the order given.
        ++i;

        if (option == "--size" && value.containsChar ('x'))
        {
            width = value.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            height = value.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        }
        else if (option == "--scale" && value.getFloatValue() >= 1.0f && value.getFloatValue() <= 4.0f)
        {
            scale = value.getFloatValue();
        }
        else if (option == "--program" && selectProgram (processor, value))
        {
        }
        else if (option == "--set" && setParameter (processor, value))
        {
        }
        else
        {
            std::cerr << "cannot use " << option << " " << value << "\n";
            return usage();
        }
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // Unless both numbers are positive the editor keeps the size it opened with.
    if (width > 0 && height > 0)
        editor->setSize (width, height);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, scale);
    editor.reset();

    // FileOutputStream opens an existing file at its end, so without this the new PNG would follow
    // the old file's bytes.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << output.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")\n";
    return 0;
}
