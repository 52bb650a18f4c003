#pragma once

#include <juce_core/juce_core.h>

#include "StandardInput.h"

#include <sndfile.h>

#include <memory>
#include <vector>

/** kestrane-render's audio files, read and written through libsndfile. */
namespace AudioFiles
{
    /** A format kestrane-render writes, chosen by the output's extension. */
    struct OutputFormat
    {
        const char* name;                     // "WAV", for messages and --help
        std::vector<const char*> extensions;  // ".wav", lower case, the first is the usual one
        int major;                            // SF_FORMAT_WAV, ...
        int lossySubtype;                     // the codec of a lossy format, 0 for the others
        std::vector<int> rates;               // the sample rates it holds; empty for any
        int codingRate = 0;                   // the rate its codec works at inside, if it has one

        /** The name --type takes: the usual extension without its dot ("wav"). */
        juce::String typeName() const { return juce::String (extensions.front()).substring (1); }

        bool holdsRate (int rate) const;

        /** "8000, 12000, ..." */
        juce::String rateList() const;

        /** The rate to write audio of `rate` at: the same where the format holds
            it, else its codec's own rate where it has one, else the nearest it
            holds below (or the lowest, where none is below). */
        int rateFor (int rate) const;
    };

    const std::vector<OutputFormat>& outputFormats();

    /** The format an output name's extension asks for (any case), or nullptr. */
    const OutputFormat* outputFormatFor (const juce::File& output);

    /** The format --type NAME asks for (any case; "wav", "flac", ...), or nullptr. */
    const OutputFormat* outputFormatNamed (const juce::String& name);

    /** "wav, w64, rf64, ..." */
    juce::String typeNameList();

    /** ".wav/.wave (WAV), .w64 (W64), ..." */
    juce::String extensionList();

    /** The sample format (SF_FORMAT_PCM_16, ...) `format` writes for an input of
        `inputFormat`: the input's own wherever the output format holds it, else
        the nearest it does; 0 when none is possible. A WAV output of integer
        samples wider than 16 bits becomes WAVE_FORMAT_EXTENSIBLE.
    */
    int outputFormatCode (const OutputFormat& format, int inputFormat, int channels);

    /** Bits of an integer sample format (8, 16, 24, 32), or 0 for float and codecs. */
    int integerBits (int format);

    /** Bytes of one sample of a fixed-size sample format, or 0 for a codec. */
    int bytesPerSample (int format);

    /** Whether samples are stored as integers (PCM or a companding code), so
        that values beyond full scale clip. */
    bool storesIntegers (int format);

    /** "16-bit integer", "32-bit float", "Vorbis" ... */
    juce::String describeSampleFormat (int format);

    /** "WAV", "FLAC" ... as libsndfile names the container. */
    juce::String describeContainer (int format);

    struct Closer
    {
        void operator() (SNDFILE* file) const { sf_close (file); }
    };

    using Handle = std::unique_ptr<SNDFILE, Closer>;

    /** A text from libsndfile, non-ASCII bytes replaced by '?'. */
    juce::String asciiText (const char* text);

    /** libsndfile's error text on one line. */
    juce::String errorText (SNDFILE* file);

    /** An input file, read in blocks of interleaved float samples (full scale
        at +-1) so that memory does not grow with the file's length.
    */
    class Input
    {
    public:
        /** Opens `file`; returns why it cannot be read, or an empty string.
            `rawFormat` describes a headerless file (SF_FORMAT_RAW | ..., with
            its rate and channels), 0 for any other. */
        juce::String open (const juce::File& file, int rawFormat = 0, int rawRate = 0, int rawChannels = 0);

        /** Opens standard input, as `open` opens a file. A stream's length is
            not known until it ends: it announces nothing. */
        juce::String openStandardInput (int rawFormat = 0, int rawRate = 0, int rawChannels = 0);

        const SF_INFO& info() const { return sfInfo; }
        SNDFILE* handle() const { return sound.get(); }

        /** The sample frames the header announces. libsndfile counts only what
            the file holds where it can measure it (WAV, AIFF and the like), and
            then notes the header's own claim in its log, which this reads; a
            FLAC or Ogg stream's count is the header's, and the audio decides.
            Zero when nothing more than the count is known.
        */
        juce::int64 announcedFrames() const { return announced; }

        /** Whether this is standard input, whose length is known only at its end. */
        bool isStream() const { return stream; }

        /** Whether the count libsndfile gives is the header's own, which the
            decoded audio must reach (not an estimate, as for MPEG).
        */
        bool countIsExact() const;

        /** Reads up to `frames` frames into `interleaved`, as many as there are:
            fewer only at the end of the audio (or where the file is damaged).
        */
        int read (float* interleaved, int frames);

    private:
        void presetRaw (int rawFormat, int rawRate, int rawChannels);
        juce::String opened();

        std::unique_ptr<StandardInput> standardInput;  // outlives `sound`, which reads through it
        Handle sound;
        SF_INFO sfInfo {};
        juce::int64 announced = 0;
        bool stream = false;
    };

    /** The frames a libsndfile log says a header announced beyond what the file
        holds ("data : 1846069760 (should be 49152)"), or -1 when it says nothing.
    */
    juce::int64 framesClaimedInLog (const juce::String& log, int bytesPerFrame);
}
