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

    bool appendTail = false;
    bool dither = false;  // TPDF dither for integer outputs of 16 bits or fewer
    double quality = -1;  // 0 to 1 for a lossy output; below 0: libsndfile's default
    int blockSize = 512;
    bool showHelp = false;
    bool showVersion = false;

    static constexpr int largestBlockSize = 65536;

    /** Reads the arguments that follow the program's name. Returns why they
        cannot be used, or an empty string when they can.
    */
    static juce::String parse (const juce::StringArray& arguments, const juce::File& workingDirectory, RenderOptions& result);

    /** The --help text. */
    static juce::String helpText();
};
