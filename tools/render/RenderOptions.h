#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** What a kestrane-render command line asks for. */
struct RenderOptions
{
    juce::String inputName, outputName;  // as typed, for messages
    juce::File input, output;

    juce::String program;  // a name or an index; empty keeps the first program

    /** Parameter identifier and typed text, in the order given. */
    std::vector<std::pair<juce::String, juce::String>> values;

    /** How to read a headerless input: --type raw and its --rate, --channels,
        --bits and --encoding, given before IN as sox takes them. */
    struct RawInput
    {
        bool used = false;
        int rate = 0, channels = 0, bits = 16;
        juce::String encoding = "signed-integer";

        /** The SF_FORMAT_RAW code for libsndfile. */
        int format() const;
    } rawInput;

    juce::String outputType;  // --type after IN: OUT's format, whatever its name; empty: by extension
    int outputRate = 0;       // --rate after IN; 0: IN's, or the nearest OUT's format holds

    /** Several inputs rendered into one folder (--out-dir), --jobs at a time. */
    juce::StringArray inputNames;
    juce::Array<juce::File> inputs;
    juce::File outputDirectory;
    juce::String outputDirectoryName;  // as typed
    int jobs = 0;                      // 0: one per core

    /** The options as given, less the batch's own (--out-dir, --jobs and the
        output's --type), split where IN stood: what each input's render in a
        batch is given around its IN and OUT. */
    juce::StringArray argumentsBeforeInput, argumentsAfterInput;

    bool isBatch() const { return outputDirectory != juce::File(); }

    /** "-" as IN or OUT: standard input or output. */
    static constexpr const char* standardStream = "-";
    bool readsStandardInput() const { return inputName == standardStream; }
    bool writesStandardOutput() const { return outputName == standardStream; }

    bool appendTail = false;
    bool dither = false;  // TPDF dither for integer outputs of 16 bits or fewer
    double quality = -1;  // 0 to 1 for a lossy output; below 0: libsndfile's default
    int blockSize = 512;
    bool showHelp = false;
    bool showVersion = false;

    static constexpr int largestBlockSize = 65536;
    static constexpr int mostJobs = 256;

    /** Reads the arguments that follow the program's name. Returns why they
        cannot be used, or an empty string when they can.
    */
    static juce::String parse (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderOptions& result);

    /** The --help text. */
    static juce::String helpText();

private:
    static juce::String readBatch (const juce::StringArray& files, const juce::String& directoryName, const juce::File& workingDirectory,
                                   RenderOptions& result);
    static juce::String readInputAndOutput (const juce::StringArray& files, const juce::File& workingDirectory, RenderOptions& result);
};
