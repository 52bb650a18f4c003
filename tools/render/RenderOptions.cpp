/*
 * Turns a command line into a filled RenderOptions and builds the --help text. parse() drives the
 * work: readArguments() walks the arguments once, sending file names to an Operands and each
 * option through readOption() to readValue(), then the raw input settings are checked as a whole,
 * and the operands become either a batch or one input and one output. Whether a file name has been
 * seen yet decides if an option describes the input or the output, so the walk must keep the order
 * typed. The reading and checking functions return a message on failure and an empty string on
 * success.
 */
#include "RenderOptions.h"

#include "AudioFiles.h"
#include "core/Parameters.h"

#include <optional>

namespace
{
    /** The parameter a value option such as --size sets, or nullptr. */
    const Kestrane::Parameters::Description* findValueOption (const juce::String& name)
    {
        // The pointer is used after the loop has ended, so it relies on the table's entries
        // outliving the call. It stays null when no entry has this name, which is how takesValue()
        // tells an unknown option apart.
        const Kestrane::Parameters::Description* found = nullptr;

        Kestrane::forEachParameter (
            [&] (const Kestrane::Parameters::Description& parameter)
            {
                if (name == parameter.renderOption)
                    found = &parameter;
            },
            Kestrane::Parameters::table);

        return found;
    }

    /** The --help lines of the options that set parameters, in layout order. */
    juce::String parameterOptionsHelp()
    {
        // The hand-typed lines in optionsHelp() start their descriptions at this same column, e.g.
        // "  --program NAME|INDEX" is 22 characters plus two spaces. Change both together, or the
        // list no longer lines up.
        constexpr int descriptionColumn = 24;
        juce::String help;

        Kestrane::forEachParameter (
            [&] (const Kestrane::Parameters::Description& parameter)
            {
                const auto option = "  " + juce::String (parameter.renderOption) + " " + parameter.renderOptionArgument;
                const auto indent = juce::String::repeatedString (" ", descriptionColumn);
                // A renderHelp text may hold several lines: each line after the first is indented
                // by 24 spaces to sit under the first. An option text of 24 characters or more
                // gets no padding and would run into its description.
                help << option.paddedRight (' ', descriptionColumn)
                     << juce::StringArray::fromLines (parameter.renderHelp).joinIntoString ("\n" + indent) << "\n";
            },
            Kestrane::Parameters::table);

        return help;
    }

    // The options that describe a stream's format, as sox names them: before
    // IN they describe the input, after it the output.
    bool describesFormat (const juce::String& name)
    {
        return name == "--type" || name == "--rate" || name == "--channels" || name == "--bits" || name == "--encoding";
    }

    // Decides whether readOption() fetches a value, and so whether the next argument is used up. A
    // name accepted here also needs a branch in readValue(), whose last branch takes what is left
    // to be a parameter's option.
    bool takesValue (const juce::String& name)
    {
        return findValueOption (name) != nullptr || describesFormat (name) || name == "--program" || name == "--block"
               || name == "--quality" || name == "--out-dir" || name == "--jobs";
    }

    /** A whole number from `lowest` to `highest`, or nothing. */
    std::optional<int> readWholeNumber (const juce::String& text, int lowest, int highest)
    {
        const auto trimmed = text.trim();
        // The conversion stops quietly at the first character that is no digit, so "12abc" would
        // read as 12; the digits-only test below is what refuses it.
        const auto value = trimmed.getLargeIntValue();

        // Nine digits at most keep the value within an int (999999999), so the cast below cannot
        // overflow. The digits-only test also turns away signs, decimals and units: "-5", "4.5"
        // and "48k" give nothing. Leading zeros count towards the nine.
        if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789") || value < lowest || value > highest)
            return std::nullopt;

        return (int) value;
    }

    // Leaves `blockSize` as it was when the text is refused, and the message quotes the text as
    // typed, before trimming.
    juce::String readBlockSize (const juce::String& text, int& blockSize)
    {
        const auto value = readWholeNumber (text, 1, RenderOptions::largestBlockSize);

        if (! value.has_value())
            return "--block " + text + ": the block size is a whole number of samples from 1 to "
                   + juce::String (RenderOptions::largestBlockSize);

        blockSize = *value;
        return {};
    }

    juce::String readQuality (const juce::String& text, double& quality)
    {
        const auto trimmed = text.trim();
        const auto value = trimmed.getDoubleValue();

        // Two equal index results mean at most one point, as both are -1 when there is none. A
        // lone "." has no digits and would otherwise pass as 0. So ".5" and "1." are taken, while
        // "1e-1", "0.5.1" and "1.01" are refused. Minus signs never pass, which keeps the default
        // of -1 meaning "not given".
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.')
            || trimmed == "." || ! (value >= 0.0 && value <= 1.0))
            return "--quality " + text + ": the quality is a number from 0 (smallest file) to 1 (best sound)";

        quality = value;
        return {};
    }
}

namespace
{
    // These spellings are compared exactly, here and in RawInput::format(), which tests for two of
    // them and takes the rest as signed. A new encoding has to be added in both places.
    const juce::StringArray rawEncodings { "signed-integer", "unsigned-integer", "floating-point" };

    /** --type, --rate, --channels, --bits or --encoding; `beforeInput` says which stream it describes. */
    juce::String readFormatOption (const juce::String& name, const juce::String& value, bool beforeInput, RenderOptions& result)
    {
        // Captures by reference, which is fine as it is only called before this function returns.
        const auto problem = [&] (const juce::String& why)
        { return name + " " + value + ": " + why; };

        // --type has two meanings. Before IN it can only switch on raw input; after IN it names
        // the output format. So "--type flac a.wav b.out" is refused, and "a.wav b.out --type
        // flac" is accepted.
        if (name == "--type")
        {
            if (beforeInput)
            {
                if (! value.trim().equalsIgnoreCase ("raw"))
                    return problem ("before IN, --type takes only raw (libsndfile tells the other formats by their contents)");
                result.rawInput.used = true;
                return {};
            }

            if (AudioFiles::outputFormatNamed (value.trim()) == nullptr)
                return problem ("not a format kestrane-render writes (" + AudioFiles::typeNameList() + ")");
            // Stored trimmed and in lower case, so " FLAC" becomes "flac" whatever way it was
            // typed. An empty outputType keeps meaning that no type was given.
            result.outputType = value.trim().toLowerCase();
            return {};
        }

        if (name == "--rate")
        {
            // The lowest value is 1 because 0 marks a rate that was not given, both in
            // rawInput.rate and in outputRate. The position of the option picks which of the two
            // is set.
            const auto rate = readWholeNumber (value, 1, 10000000);
            if (! rate.has_value())
                return problem ("the sample rate is a whole number of hertz, e.g. 48000");
            (beforeInput ? result.rawInput.rate : result.outputRate) = *rate;
            return {};
        }

        // The options handled below have a meaning for raw input only, so this test comes after
        // --type and --rate, which are valid on both sides of IN.
        if (! beforeInput)
            return name + " describes raw input: give it before IN, with --type raw";

        if (name == "--channels")
        {
            // 0 is refused here, which lets checkRawInput() read a channel count of 0 as "not
            // given".
            const auto channels = readWholeNumber (value, 1, 2);
            if (! channels.has_value())
                return problem ("kestrane-render takes 1 or 2 channels");
            result.rawInput.channels = *channels;
            return {};
        }

        if (name == "--bits")
        {
            // The range only narrows the number; the list after it decides. 12 lies within 8 to 64
            // and is still refused. has_value() must be tested first, since the comparisons read
            // the optional.
            const auto bits = readWholeNumber (value, 8, 64);
            if (! bits.has_value() || (*bits != 8 && *bits != 16 && *bits != 24 && *bits != 32 && *bits != 64))
                return problem ("raw samples have 8, 16, 24, 32 or 64 bits");
            result.rawInput.bits = *bits;
            return {};
        }

        // Reached by --encoding alone, the other format names having returned above. Unlike
        // --type, the spelling must match in case as well, because format() compares the stored
        // text exactly.
        if (! rawEncodings.contains (value.trim()))
            return problem ("the encoding is " + rawEncodings.joinIntoString (", "));
        result.rawInput.encoding = value.trim();
        return {};
    }

    // Checks the settings together, which cannot be done option by option: --rate may come before
    // --type raw, so a single option cannot tell whether the description is complete.
    juce::String checkRawInput (const RenderOptions::RawInput& raw)
    {
        // Without --type raw, a rate or channel count before IN has nothing to describe, so it is
        // refused with a hint. Such a rate is often one meant for the output, which belongs after
        // IN.
        if (! raw.used)
            return (raw.rate != 0 || raw.channels != 0) ? "--rate and --channels before IN describe raw input: add --type raw"
                                                        : juce::String();

        if (raw.rate == 0 || raw.channels == 0)
            return "raw input needs its --rate and --channels before IN (e.g. --type raw --rate 44100 --channels 2 -)";

        // bits and encoding are each valid alone by now, but not every pair is: 16-bit
        // unsigned-integer or 24-bit floating-point gives 0 here.
        if (raw.format() == 0)
            return "raw input of " + juce::String (raw.bits) + "-bit " + raw.encoding + " samples is not one libsndfile reads";

        return {};
    }
}

// Combines encoding and bits into one libsndfile code, or returns 0 for a pair that has none.
// checkRawInput() depends on that 0 to refuse the pair during parsing.
int RenderOptions::RawInput::format() const
{
    const auto subtype = [this]
    {
        if (encoding == "floating-point")
            return bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE
                                                             : 0;
        if (encoding == "unsigned-integer")
            return bits == 8 ? SF_FORMAT_PCM_U8 : 0;
        // What is left is signed-integer, also the default: 16 bits gives SF_FORMAT_PCM_16. 64
        // bits falls through to 0, as that width is only taken for floating-point.
        return bits == 8 ? SF_FORMAT_PCM_S8 : bits == 16 ? SF_FORMAT_PCM_16
                                          : bits == 24   ? SF_FORMAT_PCM_24
                                          : bits == 32   ? SF_FORMAT_PCM_32
                                                         : 0;
    }();

    // The 0 has to be kept apart: SF_FORMAT_RAW is itself not zero, so combining it with a missing
    // subtype would look like a usable format to checkRawInput().
    return subtype != 0 ? SF_FORMAT_RAW | subtype : 0;
}

namespace
{
    /** What the arguments name besides their options: the files, and the
        folder --out-dir gives, if any. */
    struct Operands
    {
        // In the order typed, which makes the first IN and the second OUT in a single render.
        // While it is empty, options count as standing before IN.
        juce::StringArray files;
        // Kept as text and resolved against the working directory later, in readBatch(). Empty
        // means a single render.
        juce::String outputDirectoryName;
    };

    /** The value of an option that takes one: --jobs, a format's, --block,
        --quality, or a parameter's. */
    juce::String readValue (const juce::String& name, const juce::String& value, bool beforeInput, Operands& operands,
                            RenderOptions& result)
    {
        // The name or index is kept as text and not looked up here, so a program that does not
        // exist passes parsing. The same holds for the parameter values stored by the last branch,
        // where repeating an option adds a second pair and does not replace the first. That branch
        // uses findValueOption() without a null test, because takesValue() has already let the
        // name through and the other names have their own branches above it.
        if (name == "--program")
            result.program = value.trim();
        else if (name == "--out-dir")
            operands.outputDirectoryName = value;
        else if (name == "--jobs")
        {
            // At least 1, so that parse() can take jobs != 0 as proof that --jobs was given.
            const auto jobs = readWholeNumber (value, 1, RenderOptions::mostJobs);
            if (! jobs.has_value())
                return "--jobs " + value + ": the number of files rendered at once is a whole number from 1 to "
                       + juce::String (RenderOptions::mostJobs);
            result.jobs = *jobs;
        }
        else if (describesFormat (name))
            return readFormatOption (name, value, beforeInput, result);
        else if (name == "--block")
            return readBlockSize (value, result.blockSize);
        else if (name == "--quality")
            return readQuality (value, result.quality);
        else
            result.values.emplace_back (findValueOption (name)->id, value);

        return {};
    }

    /** The option at `index`, which starts with "--", and its value, which
        may be the next argument (then `index` moves on to it). */
    juce::String readOption (const juce::StringArray& arguments, int& index, Operands& operands, RenderOptions& result)
    {
        const auto& argument = arguments[index];
        // Splits at the first "=" only, so a value may hold further ones: "--out-dir=a=b" names
        // the folder "a=b".
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const bool valueAttached = argument.containsChar ('=');
        // The first file name flips this for all later options. In a batch, an option between two
        // inputs therefore counts as standing after IN.
        const bool beforeInput = operands.files.isEmpty();
        // Filled for a single render too, as --out-dir may still follow and turn the command line
        // into a batch.
        auto& passedOn = beforeInput ? result.argumentsBeforeInput : result.argumentsAfterInput;

        if (name == "--tail" || name == "--dither")
        {
            // Refused outright, since "--tail=0" would otherwise switch the tail on.
            if (valueAttached)
                return name + " takes no value";

            (name == "--tail" ? result.appendTail : result.dither) = true;
            passedOn.add (name);
            return {};
        }

        if (! takesValue (name))
            return "unknown option " + name + " (see --help)";

        // Checked before the value is fetched, so that a command line ending in "--program" gets
        // this message and not an empty value.
        if (! valueAttached && index + 1 >= arguments.size())
            return name + " needs a value (see --help)";

        // Moving `index` on also moves the loop in readArguments(), which then skips the value and
        // does not take it for a file name. The next argument is used whatever it looks like, even
        // if it starts with "--". Both ways of typing give the same pair: "--block=64" is passed
        // on as "--block" and "64".
        const auto value = valueAttached ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++index];

        // The batch's own options are not passed on to each input's render.
        if (name != "--out-dir" && name != "--jobs" && ! (name == "--type" && ! beforeInput))
            passedOn.addArray ({ name, value });

        return readValue (name, value, beforeInput, operands, result);
    }

    /** Reads every argument into `result` and `operands`; stops at --help or
        --version, which leave the rest unread. */
    juce::String readArguments (const juce::StringArray& arguments, Operands& operands, RenderOptions& result)
    {
        // Set by a bare "--". From then on "--help" or "--version" is a file name too, which is
        // why each test below asks for this first.
        bool optionsEnded = false;

        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& argument = arguments[i];

            // Arguments are handled from left to right, so an error before --help is still
            // reported, while one after it is never looked at.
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

            // A single dash does not make an option: "-" has to arrive here as a file name, since
            // it stands for standard input or output. "-h" has been dealt with above.
            if (optionsEnded || ! argument.startsWith ("--"))
                operands.files.add (argument);
            else if (argument == "--")
                optionsEnded = true;  // what follows are file names, even if they start with --
            else if (auto problem = readOption (arguments, i, operands, result); problem.isNotEmpty())
                return problem;
        }

        return {};
    }
}

// Fills `result` as it goes and leaves it partly filled on failure, so the caller should start
// from a fresh RenderOptions and use it only when the returned string is empty.
juce::String RenderOptions::parse (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderOptions& result)
{
    Operands operands;

    // For --help and --version this returns an empty problem and skips the checks below, so that
    // neither needs any file names.
    if (auto problem = readArguments (arguments, operands, result); problem.isNotEmpty() || result.showHelp || result.showVersion)
        return problem;

    if (auto problem = checkRawInput (result.rawInput); problem.isNotEmpty())
        return problem;

    // Must come before the --jobs test and the count of two files, as a batch may have both --jobs
    // and any number of inputs.
    if (operands.outputDirectoryName.isNotEmpty())
        return readBatch (operands.files, operands.outputDirectoryName, workingDirectory, result);

    if (result.jobs != 0)
        return "--jobs is for several inputs rendered into a folder with --out-dir";

    return readInputAndOutput (operands.files, workingDirectory, result);
}

juce::String RenderOptions::readInputAndOutput (const juce::StringArray& files, const juce::File& workingDirectory, RenderOptions& result)
{
    // The message is chosen by which way the count is off. files[2] is only read when there are
    // more than two, and names the first argument too many.
    if (files.size() != 2)
        return files.size() < 2 ? "give an input file and an output file (see --help)"
                                : "unexpected argument " + files[2] + ": give one input file and one output file, or several inputs with --out-dir DIR";

    result.inputName = files[0];
    result.outputName = files[1];
    // getChildFile() keeps an absolute path as it is and resolves a relative one against the
    // working directory. For "-" the File means nothing: readsStandardInput() and
    // writesStandardOutput() go by the names stored above.
    result.input = workingDirectory.getChildFile (files[0]);
    result.output = workingDirectory.getChildFile (files[1]);

    // "-" has no extension to tell the format by, so it must be named. This has to follow the
    // assignment of outputName, which writesStandardOutput() reads.
    if (result.writesStandardOutput() && result.outputType.isEmpty())
        return "writing to standard output (-) needs the format: --type NAME (" + AudioFiles::typeNameList() + ")";

    return {};
}

juce::String RenderOptions::readBatch (const juce::StringArray& files, const juce::String& directoryName, const juce::File& workingDirectory,
                                       RenderOptions& result)
{
    if (files.isEmpty())
        return "--out-dir " + directoryName + ": give the input files to render into it";

    // Matches only the exact argument "-"; a file of that name can be given as "./-".
    if (files.contains (standardStream))
        return "standard input (-) is one stream: render it without --out-dir";

    // Setting this is what makes isBatch() true, so it is done only after the refusals above.
    result.outputDirectory = workingDirectory.getChildFile (directoryName);
    result.outputDirectoryName = directoryName;
    // inputNames and inputs run in parallel: entry i of both is the same file, once as typed for
    // messages and once resolved.
    result.inputNames = files;

    for (const auto& name : files)
        result.inputs.add (workingDirectory.getChildFile (name));

    return {};
}

namespace
{
    /** The usage lines, what kestrane-render does, and the inputs it reads. */
    juce::String usageHelp()
    {
        // The raw string is printed as it stands, line breaks and spaces included. The blank line
        // at its end separates it from the next section, as in the other sections but the last.
        return R"(Usage: kestrane-render IN OUT [options]
       kestrane-render IN... --out-dir DIR [--type NAME] [--jobs N] [options]

Runs the Kestrane room effect over an audio file, as the plug-in would in a
host, and writes the result. Files are read and written with libsndfile, a
block at a time, so memory does not grow with the file's length. OUT is only
written when the whole render succeeds.

IN is any mono or stereo file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis,
Opus, MP3, CAF, W64, RF64, AU and others) at 8 kHz to 192 kHz. A header that
announces more audio than the file holds is rendered as far as its audio
goes, with a warning; one with no audio behind it is refused.

)";
    }

    /** The output formats, the sample format and rate each output gets. */
    juce::String outputHelp()
    {
        // These names are typed by hand, while the error messages take theirs from
        // AudioFiles::typeNameList(), so a change to the formats has to be made here as well.
        return R"(OUT's extension names its format (or --type NAME, the name in brackets):
  .wav .wave   (wav)    WAV (WAVE_FORMAT_EXTENSIBLE for 24- and 32-bit
                        integers; RF64 if it would pass 4 GiB)
  .w64         (w64)    Sony Wave64
  .rf64        (rf64)   RF64
  .aiff .aif .aifc      AIFF (AIFF-C for float samples)
               (aiff)
  .flac        (flac)   FLAC (8, 16 or 24-bit)
  .caf         (caf)    Core Audio Format
  .ogg .oga    (ogg)    Ogg Vorbis (lossy)
  .opus        (opus)   Opus (lossy; 8, 12, 16, 24 or 48 kHz)
  .mp3         (mp3)    MP3 (lossy; 8 to 48 kHz)
  .au .snd     (au)     Sun/NeXT AU
  .raw         (raw)    headerless samples
OUT keeps IN's sample rate, channels and sample format (8, 16, 24 or 32-bit
integer, 32 or 64-bit float) wherever OUT's format holds it; where it does
not, the nearest it holds (24-bit for float into FLAC); a lossy IN becomes
32-bit float, or 24-bit in FLAC. Samples beyond full scale are clipped in an
integer OUT, with a warning giving how many.

Where OUT's format cannot hold IN's rate (44.1 kHz into Opus, 96 kHz into
MP3), the room is rendered at IN's rate, as the plug-in runs in a session at
that rate, and the result resampled (libsoxr, very high quality) to the rate
the format holds nearest: 48 kHz for Opus, the nearest lower rate for MP3. A
line says so. --rate asks for an output rate of your choice, in any format.

)";
    }

    /** Standard input and output, and several files at once. */
    juce::String streamsAndBatchHelp()
    {
        return R"(Standard input and output: - as IN reads standard input (WAV, AIFF, AU,
FLAC, Ogg Vorbis, Opus, MP3, or raw samples described by --type raw --rate
--channels [--bits --encoding] before IN, as sox takes them); - as OUT writes
standard output, in the format --type NAME gives (wav, flac, ogg, opus, mp3,
au or raw; AIFF, CAF, W64 and RF64 need their length in their header). A WAV
written to a pipe has its RIFF and data sizes set to 0xFFFFFFFF, "length
unknown", which readers such as sox and ffmpeg take as "read to the end". If
a render into a pipe fails halfway, the stream just ends early, and the exit
status and message say why. Messages always go to standard error.

Several files at once: with --out-dir DIR, every file named is an input,
rendered into DIR (made if missing) under its own name, with the extension
--type gives or its own; as many at once as there are cores, or --jobs N.
A file that fails gets its line and leaves no output; the others go on. An
output that would overwrite an input, or two inputs with one output name,
are refused before anything is rendered.

)";
    }

    /** What is kept of an input's metadata. */
    juce::String metadataHelp()
    {
        return R"(Metadata copied from IN wherever OUT's format holds it: the Broadcast WAV
bext chunk with its time reference (WAV and RF64 outputs), text tags such as
title, artist, comment and date (all outputs but W64), and cue points and
loops (WAV outputs below 2 GiB only; libsndfile writes them in no other
format). Text tags are written as UTF-8: valid UTF-8 is kept as it is, any
other text is read as Latin-1 (Windows-1252), control characters other than
tab and newline are dropped, and a tag is kept to 2000 bytes. A tag that
cannot be kept as it was gets a warning line.

)";
    }

    /** The options, those that set parameters among them. */
    juce::String optionsHelp()
    {
        // The literal is split so that the lines generated from the parameter table fall between
        // --program and --tail; a parameter added to the table appears without an edit here. The
        // limits and defaults are plain text, such as 65536 and 512 for --block, and must follow
        // largestBlockSize and blockSize by hand.
        return R"(Options:
  --program NAME|INDEX  start from a factory program: Air (0, the default),
                        Booth (1), Snap (2), Hall (3) or Plate (4)
)" + parameterOptionsHelp()
               + R"(  --tail                append the room's ring-out after the end of IN
  --block N             samples per processing block, 1 to 65536 (default 512)
  --quality Q           encoder quality of a lossy OUT, from 0 (smallest file)
                        to 1 (best sound); default: libsndfile's
  --dither              add triangular (TPDF) dither before rounding to an
                        8- or 16-bit OUT; 24 and 32-bit outputs are never
                        dithered (their rounding lies below any converter's
                        noise)
  --type NAME           after IN: OUT's format, whatever its name says;
                        before IN: raw, for headerless input
  --rate HZ             after IN: the output's sample rate (8000 to 192000);
                        before IN: the rate of raw input
  --channels N          before IN: the channels of raw input (1 or 2)
  --bits N              before IN: bits of a raw sample (8, 16, 24, 32 or
                        64; default 16)
  --encoding E          before IN: signed-integer (the default),
                        unsigned-integer or floating-point raw samples
  --out-dir DIR         render every input named into DIR
  --jobs N              with --out-dir: files rendered at once (default: one
                        per core)
  -h, --help            show this text
  --version             print the version and exit

)";
    }

    /** How values are typed, the progress bar and the exit status. */
    juce::String valuesAndExitStatusHelp()
    {
        // The last section, ending in a single line break because main() prints the text without
        // adding one. The statuses listed must agree with exitCodeFor() and with the codes main()
        // passes to complain().
        return R"(Values are typed as the plug-in shows them; a bare number is the plain value
(0 to 1 for Size, Amount, Density and Tone, decibels for Output Gain). Values
given with options apply on top of the program. Options may also be written
--name=value.

A progress bar appears on standard error for files longer than five seconds
(for a batch: for the batch) when it is a terminal.

Exit status: 0 done; 1 a file could not be read or written, or its sample
rate or channels cannot be used (in a batch: any file failed, with a count
at the end); 2 the command line is wrong (an unknown option, program or
value, a value out of range, an OUT extension or --type that names no
format, a format that cannot hold IN's audio, or a batch whose outputs
collide); 130 interrupted.
)";
    }
}

juce::String RenderOptions::helpText()
{
    // Joined in reading order with nothing added between the parts, so each section brings its own
    // separating blank line.
    return usageHelp() + outputHelp() + streamsAndBatchHelp() + metadataHelp() + optionsHelp() + valuesAndExitStatusHelp();
}
