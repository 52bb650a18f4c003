#include "RenderOptions.h"

#include "core/Parameters.h"

namespace
{
    struct ValueOption
    {
        const char* option;
        const char* parameterId;
    };

    constexpr ValueOption valueOptions[] = { { "--size", Kestrane::Parameters::sizeId },
                                             { "--amount", Kestrane::Parameters::amountId },
                                             { "--density", Kestrane::Parameters::densityId },
                                             { "--tone", Kestrane::Parameters::toneId },
                                             { "--output-gain", Kestrane::Parameters::outputGainId } };

    const ValueOption* findValueOption (const juce::String& name)
    {
        for (const auto& option : valueOptions)
            if (name == option.option)
                return &option;

        return nullptr;
    }

    bool takesValue (const juce::String& name)
    {
        return findValueOption (name) != nullptr || name == "--program" || name == "--block";
    }

    juce::String readBlockSize (const juce::String& text, int& blockSize)
    {
        const auto trimmed = text.trim();
        const auto value = trimmed.getLargeIntValue();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || value < 1 || value > RenderOptions::largestBlockSize)
            return "--block " + text + ": the block size is a whole number of samples from 1 to "
                   + juce::String (RenderOptions::largestBlockSize);

        blockSize = (int) value;
        return {};
    }
}

juce::String RenderOptions::parse (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderOptions& result)
{
    juce::StringArray files;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! optionsEnded && (argument == "--help" || argument == "-h"))
        {
            result.showHelp = true;
            return {};
        }

        if (! optionsEnded && argument == "--version")
        {
            result.showVersion = true;
            return {};
        }

        if (optionsEnded || ! argument.startsWith ("--"))
        {
            files.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;  // what follows are file names, even if they start with --
            continue;
        }

        auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const bool valueAttached = argument.containsChar ('=');

        if (name == "--tail")
        {
            if (valueAttached)
                return "--tail takes no value";

            result.appendTail = true;
            continue;
        }

        if (! takesValue (name))
            return "unknown option " + name + " (see --help)";

        if (! valueAttached && i + 1 >= arguments.size())
            return name + " needs a value (see --help)";

        const auto value = valueAttached ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

        if (name == "--program")
            result.program = value.trim();
        else if (name == "--block")
        {
            if (auto problem = readBlockSize (value, result.blockSize); problem.isNotEmpty())
                return problem;
        }
        else
            result.values.emplace_back (findValueOption (name)->parameterId, value);
    }

    if (files.size() != 2)
        return files.size() < 2 ? "give an input file and an output file (see --help)"
                                : "unexpected argument " + files[2] + ": give one input file and one output file";

    result.inputName = files[0];
    result.outputName = files[1];
    result.input = workingDirectory.getChildFile (files[0]);
    result.output = workingDirectory.getChildFile (files[1]);
    return {};
}

juce::String RenderOptions::helpText()
{
    return R"(Usage: kestrane-render IN OUT [options]

Runs the Kestrane room effect over an audio file, as the plug-in would in a
host, and writes the result. IN is a mono or stereo WAV, AIFF or FLAC file;
OUT gets the same format, channels, sample rate and bit depth (32-bit float
WAV stays float), so give it the same extension. Sample rates from 8 kHz to
192 kHz. OUT is only written when the whole render succeeds.

Options:
  --program NAME|INDEX  start from a factory program: Air (0, the default),
                        Booth (1), Snap (2), Hall (3) or Plate (4)
  --size V              room size, e.g. "Hall 86%", 35%, 0.35 (0% to 100%)
  --amount V            how much room is added, e.g. 45% (0% to 100%)
  --density V           how many reflections sound, e.g. 70% (0% to 100%)
  --tone V              brightness, e.g. "5 kHz", "927 Hz" (200 Hz to 16 kHz)
                        or a plain value from 0 to 1
  --output-gain DB      trim of the result, e.g. -3, "+1.5 dB" (-24 to +12 dB)
  --tail                append the room's ring-out after the end of IN
  --block N             samples per processing block, 1 to 65536 (default 512)
  -h, --help            show this text
  --version             print the version and exit

Values are typed as the plug-in shows them; a bare number is the plain value
(0 to 1 for Size, Amount, Density and Tone, decibels for Output Gain). Values
given with options apply on top of the program. Options may also be written
--name=value.

A progress bar appears on standard error for files longer than five seconds
when it is a terminal.

Exit status: 0 done; 1 a file could not be read or written, or its sample
rate, channels or bit depth cannot be used; 2 the command line is wrong (an
unknown option, program or value, or a value out of range); 130 interrupted.
)";
}
