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
        return findValueOption (name) != nullptr || name == "--program" || name == "--block" || name == "--quality";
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

    juce::String readQuality (const juce::String& text, double& quality)
    {
        const auto trimmed = text.trim();
        const auto value = trimmed.getDoubleValue();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.')
            || trimmed == "." || ! (value >= 0.0 && value <= 1.0))
            return "--quality " + text + ": the quality is a number from 0 (smallest file) to 1 (best sound)";

        quality = value;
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

        if (name == "--tail" || name == "--dither")
        {
            if (valueAttached)
                return name + " takes no value";

            (name == "--tail" ? result.appendTail : result.dither) = true;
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
        else if (name == "--quality")
        {
            if (auto problem = readQuality (value, result.quality); problem.isNotEmpty())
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
host, and writes the result. Files are read and written with libsndfile, a
block at a time, so memory does not grow with the file's length. OUT is only
written when the whole render succeeds.

IN is any mono or stereo file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis,
Opus, MP3, CAF, W64, RF64, AU and others) at 8 kHz to 192 kHz. A header that
announces more audio than the file holds is rendered as far as its audio
goes, with a warning; one with no audio behind it is refused.

OUT's extension names its format:
  .wav .wave            WAV (WAVE_FORMAT_EXTENSIBLE for 24- and 32-bit
                        integers; RF64 if it would pass 4 GiB)
  .w64                  Sony Wave64
  .rf64                 RF64
  .aiff .aif .aifc      AIFF (AIFF-C for float samples)
  .flac                 FLAC (8, 16 or 24-bit)
  .caf                  Core Audio Format
  .ogg .oga             Ogg Vorbis (lossy)
  .opus                 Opus (lossy; 8, 12, 16, 24 or 48 kHz only)
  .mp3                  MP3 (lossy; 8 to 48 kHz)
OUT keeps IN's sample rate, channels and sample format (8, 16, 24 or 32-bit
integer, 32 or 64-bit float) wherever OUT's format holds it; where it does
not, the nearest it holds (24-bit for float into FLAC); a lossy IN becomes
32-bit float, or 24-bit in FLAC. Samples beyond full scale are clipped in an
integer OUT, with a warning giving how many.

Metadata copied from IN wherever OUT's format holds it: the Broadcast WAV
bext chunk with its time reference (WAV and RF64 outputs), text tags such as
title, artist, comment and date (all outputs but W64), and cue points and
loops (WAV outputs below 2 GiB only; libsndfile writes them in no other
format).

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
  --quality Q           encoder quality of a lossy OUT, from 0 (smallest file)
                        to 1 (best sound); default: libsndfile's
  --dither              add triangular (TPDF) dither before rounding to an
                        8- or 16-bit OUT; 24 and 32-bit outputs are never
                        dithered (their rounding lies below any converter's
                        noise)
  -h, --help            show this text
  --version             print the version and exit

Values are typed as the plug-in shows them; a bare number is the plain value
(0 to 1 for Size, Amount, Density and Tone, decibels for Output Gain). Values
given with options apply on top of the program. Options may also be written
--name=value.

A progress bar appears on standard error for files longer than five seconds
when it is a terminal.

Exit status: 0 done; 1 a file could not be read or written, or its sample
rate or channels cannot be used; 2 the command line is wrong (an unknown
option, program or value, a value out of range, an OUT extension that names
no format, or a format that cannot hold IN's audio); 130 interrupted.
)";
}
