// kestrane-render, run as a user runs it: the program is started with a
// command line, and its files, messages and exit status are checked.

#include "CommandRunner.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "SanitizerDetection.h"
#include "TestSignals.h"
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{
    // The build passes the renderer's path in. Several tests run the program from their scratch
    // folder, so the path has to be absolute to be found from there.
    const std::string renderer = KESTRANE_RENDER_BINARY;

    /** A fresh folder for one test's files, removed afterwards. */
    struct Scratch
    {
        // Holds the path for the folder's whole life. When the Scratch goes out of scope the
        // temporary path is deleted with what is in it, so files that a test wants to look at must
        // be read before then.
        juce::TemporaryFile folder;
        // TemporaryFile only picks an unused path; nothing exists on disk until this call makes a
        // folder of it.
        Scratch() { folder.getFile().createDirectory(); }
        // Only builds a path and creates nothing, so it serves both for inputs about to be written
        // and for outputs that must not exist yet.
        juce::File operator/ (const juce::String& name) const { return folder.getFile().getChildFile (name); }

        /** Every file and folder in it, hidden ones included. */
        juce::Array<juce::File> contents() const
        {
            // No ignoreHiddenFiles flag is given, so a half-written file whose name starts with a
            // dot is listed too; the false keeps the search out of subfolders. Sorting makes two
            // listings comparable with ==, since a directory search promises no order.
            auto files = folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, false);
            files.sort();
            return files;
        }
    };

    // libsndfile's codes, short.
    constexpr int wav = SF_FORMAT_WAV, wavex = SF_FORMAT_WAVEX, aiff = SF_FORMAT_AIFF, flac = SF_FORMAT_FLAC,
                  caf = SF_FORMAT_CAF, w64 = SF_FORMAT_W64, rf64 = SF_FORMAT_RF64, ogg = SF_FORMAT_OGG, mpeg = SF_FORMAT_MPEG;
    // libsndfile keeps container and sample type in separate bits of one int, so a full format is
    // one code from each group joined with |: wav | i16 is 0x010000 | 0x0002 = 0x010002.
    constexpr int u8 = SF_FORMAT_PCM_U8, s8 = SF_FORMAT_PCM_S8, i16 = SF_FORMAT_PCM_16, i24 = SF_FORMAT_PCM_24,
                  i32 = SF_FORMAT_PCM_32, f32 = SF_FORMAT_FLOAT, f64 = SF_FORMAT_DOUBLE, vorbis = SF_FORMAT_VORBIS,
                  opus = SF_FORMAT_OPUS, mp3 = SF_FORMAT_MPEG_LAYER_III;

    /** The format code of the tests' files: WAV, AIFF or FLAC by extension, and a bit depth (32: float). */
    int formatFor (const juce::String& extension, int bits)
    {
        // The extension comes with its dot and in lower case. Whatever is neither .aiff nor .flac
        // counts as WAV.
        const auto container = extension == ".aiff" ? aiff : extension == ".flac" ? flac
                                                                                  : wav;
        // Eight-bit samples are unsigned in WAV and signed in AIFF and FLAC, and libsndfile
        // refuses the wrong kind for a container. A depth other than 8, 16 or 24 falls through to
        // 32-bit float.
        const auto sample = bits == 8 ? (container == wav ? u8 : s8) : bits == 16 ? i16
                                                                   : bits == 24   ? i24
                                                                                  : f32;
        return container | sample;
    }

    /** Noise bursts and clicks with silence between, the same for a given seed. */
    juce::AudioBuffer<float> testSignal (int channels, int length, int seed = 7)
    {
        // The noise fills the first 2000 samples of each 6000. The silences between let the room's
        // decay be heard alone, and the clicks in them give it sharp onsets. Peaks stay at 0.9 or
        // below, so the dry signal fits every sample format, although the processed one may pass
        // full scale.
        juce::AudioBuffer<float> signal (channels, length);
        signal.clear();
        juce::Random random (seed);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < length; ++i)
            {
                // Integer division numbers the stretches of 2000 samples: 0 to 1999 is stretch 0
                // and noisy, 2000 to 5999 are stretches 1 and 2 and quiet, and 6000 starts noise
                // again.
                const bool burst = (i / 2000) % 3 == 0;
                // Channel 0 has click positions 17, 3018, 6019, 9020 and so on, channel 1 five
                // samples later, so swapped or merged channels show up as differences.
                const bool click = i % 3001 == 17 + channel * 5;
                // Noise wins where both fall together: the click at 17 lies in the first burst and
                // is dropped, so the first one heard in channel 0 is at 3018. A random number is
                // drawn only inside bursts, and the second channel goes on with the same
                // generator, so its noise differs from the first's.
                signal.setSample (channel, i, burst ? 0.7f * (random.nextFloat() * 2.0f - 1.0f) : (click ? 0.9f : 0.0f));
            }

        return signal;
    }

    // Turns JUCE's one array per channel into libsndfile's frame order, where sample i of a
    // channel sits at i * channels + channel: in stereo, sample 3 of channel 1 goes to index 7.
    // readFile undoes the same mapping.
    std::vector<float> interleave (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> samples ((size_t) audio.getNumChannels() * (size_t) audio.getNumSamples());
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                samples[(size_t) (i * audio.getNumChannels() + channel)] = audio.getSample (channel, i);
        return samples;
    }

    /** Writes as kestrane-render does: libsndfile, clipping on. `prepare` may add metadata. */
    bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& signal, double rate, int format,
                    const std::function<void (SNDFILE*)>& prepare = nullptr)
    {
        file.deleteFile();
        SF_INFO info {};
        info.samplerate = (int) rate;
        info.channels = signal.getNumChannels();
        info.format = format;
        // The container and sample type come from info.format and not from the file name, so a
        // name with any extension can be given.
        auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        // gtest's ASSERT macros need a function that returns void, so the failure is recorded here
        // and the return below hands it to the caller as false. With no handle to ask, sf_strerror
        // (nullptr) gives the reason of the last failed open.
        EXPECT_NE (sound, nullptr) << sf_strerror (nullptr) << " " << file.getFileName();
        if (sound == nullptr)
            return false;

        // Without this a float sample past full scale can wrap around to the opposite sign when it
        // becomes an integer. The expected audio is written through here too, so it has to clip
        // just as the renderer's output does.
        sf_command (sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // Runs before any audio is written, because libsndfile takes broadcast information only
        // until the first samples go out, and tags set later can land behind the audio or be lost.
        if (prepare != nullptr)
            prepare (sound);

        const auto samples = interleave (signal);
        // The "writef" call counts whole frames, not single samples, so its result is compared
        // with the samples per channel whatever the channel count.
        const auto written = sf_writef_float (sound, samples.data(), signal.getNumSamples());
        // The close stands first in the condition so that it runs even after a short write. The
        // other way round, && would skip it and leave the file open. Closing also finishes the
        // header, so its result counts as much as the write's.
        return sf_close (sound) == 0 && written == signal.getNumSamples();
    }

    // What readFile found. If the file could not be opened, this stays at its defaults: no audio,
    // rate 0, format 0.
    struct Decoded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0;
        int format = 0;
        // Tells a file that could not be opened from one that opened but held no frames; both give
        // an empty buffer.
        bool opened = false;
    };

    // Reads until libsndfile has no more frames to give and takes the length from what arrived.
    // The header's own frame count is not used, which matters for streams, lossy files and damaged
    // headers.
    Decoded readFile (const juce::File& file)
    {
        Decoded decoded;
        // Zeroed because libsndfile expects format 0 when it is to recognise the file by itself;
        // only raw files need it filled in.
        SF_INFO info {};
        auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        // Records no failure of its own: callers notice through `opened` or through a mismatch
        // against the expected audio.
        if (sound == nullptr)
            return decoded;

        std::vector<float> samples;
        // Room for 4096 frames; sf_readf_float is asked in frames but fills channels times as many
        // floats.
        std::vector<float> block (4096 * (size_t) info.channels);
        // The last read is usually short, so only got * channels values of the block are taken
        // over. The rest is left from the read before: 5000 stereo frames arrive as 4096 and then
        // 904, and the second time 1808 floats are appended.
        for (sf_count_t got; (got = sf_readf_float (sound, block.data(), 4096)) > 0;)
            samples.insert (samples.end(), block.begin(), block.begin() + got * info.channels);

        const auto frames = (int) (samples.size() / (size_t) info.channels);
        decoded.audio.setSize (info.channels, frames);
        for (int channel = 0; channel < info.channels; ++channel)
            for (int i = 0; i < frames; ++i)
                decoded.audio.setSample (channel, i, samples[(size_t) (i * info.channels + channel)]);

        decoded.rate = info.samplerate;
        decoded.format = info.format;
        decoded.opened = true;
        sf_close (sound);
        return decoded;
    }

    /** What the samples become once written in a format and read back. */
    juce::AudioBuffer<float> asStoredIn (int format, const juce::AudioBuffer<float>& audio, double rate)
    {
        // A write and a read through the same helpers give the format's own rounding and clipping,
        // so an expected result can be compared with the renderer's file bit for bit instead of
        // within a tolerance.
        juce::TemporaryFile file;
        EXPECT_TRUE (writeFile (file.getFile(), audio, rate, format));
        return readFile (file.getFile()).audio;
    }

    juce::String formatName (int format)
    {
        // In hexadecimal the container and the sample type can be read apart in a failure message:
        // wav | i16 shows as 10002, where decimal would give 65538.
        return juce::String::toHexString (format);
    }

    // One plug-in setting for processedByThePlugIn, given as text so that the plug-in's own parser
    // turns it into a value.
    struct Setting
    {
        // The plug-in's parameter ID, which is not always the option's spelling: the ID outputGain
        // goes with --output-gain.
        const char* parameterId;
        const char* text;
    };

    /** The plug-in's processor driven as a host drives it: program, then values,
        then buses, rate and blocks, with silence after the input for the tail. */
    juce::AudioBuffer<float> processedByThePlugIn (const juce::AudioBuffer<float>& input, double rate, int program,
                                                   const std::vector<Setting>& settings, int blockSize, bool tail)
    {
        // A new processor for each call, so no reverberation or setting from an earlier render can
        // leak into the expected audio.
        KestraneAudioProcessor processor;
        // A negative program leaves the processor as constructed, which is what a command line
        // without --program is compared with.
        if (program >= 0)
            processor.setCurrentProgram (program);

        // Comes after the program, so that a row naming both, such as program 4 with an output
        // gain of -6 dB, ends up with its own value and not the program's.
        for (const auto& setting : settings)
        {
            // The ID has to be one the plug-in knows, because the result is used directly.
            auto* parameter = processor.parameters.tree().getParameter (setting.parameterId);
            // getValueForText gives the parameter's normalised value between 0 and 1, the scale
            // setValueNotifyingHost expects; a plain 5000 for "5 kHz" would be wrong here.
            parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
        }

        const auto channels = input.getNumChannels();
        // Anything but one channel is treated as stereo, so the input must have one or two.
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // Input and output get the same layout. Layout, rate and block size are in place before
        // prepareToPlay, since that is where a processor sizes its state for them.
        processor.setBusesLayout ({ { layout }, { layout } });
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        // Asked only once settings and rate are in place. Rounding up keeps a fraction of a sample
        // from being cut: a tail of 48000.2 samples becomes 48001.
        const auto tailLength = tail ? (int) std::ceil (processor.getTailLengthSeconds() * rate) : 0;
        juce::AudioBuffer<float> output (channels, input.getNumSamples() + tailLength);
        // A new AudioBuffer's memory is not initialised. The input overwrites the first part, and
        // the rest must be silence for the room to ring out into.
        output.clear();
        for (int channel = 0; channel < channels; ++channel)
            output.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());

        juce::MidiBuffer midi;
        // Advances by the full block size each time. With 12000 samples and blocks of 512 there
        // are 23 full blocks and a last one of 12000 - 11776 = 224.
        for (int position = 0; position < output.getNumSamples(); position += blockSize)
        {
            // This constructor makes a view into output's memory, not a copy, so processBlock
            // replaces the input with the processed sound in place.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, position,
                                            std::min (blockSize, output.getNumSamples() - position));
            processor.processBlock (block, midi);
        }

        return output;
    }

    // Exact equality, with the first mismatch described for the failure message. firstDifference
    // is written only when the result is false, so after a true it still holds what it held
    // before.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::String& firstDifference)
    {
        // Shapes are compared first; the loop below relies on both buffers having the same
        // channels and length.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        {
            firstDifference = "shape " + juce::String (a.getNumChannels()) + "x" + juce::String (a.getNumSamples())
                              + " vs " + juce::String (b.getNumChannels()) + "x" + juce::String (b.getNumSamples());
            return false;
        }

        // Compares bit patterns rather than values: 0.0 and -0.0 count as different, and a NaN
        // matches an identical NaN, which == would deny.
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (channel) + i, b.getReadPointer (channel) + i, sizeof (float)) != 0)
                {
                    firstDifference = "channel " + juce::String (channel) + " sample " + juce::String (i) + ": "
                                      + juce::String (a.getSample (channel, i), 9) + " vs " + juce::String (b.getSample (channel, i), 9);
                    return false;
                }

        return true;
    }

    // Builds the argument list with the program first. Each string stays one argument, so a value
    // with a space such as "5 kHz" needs no quoting.
    std::vector<std::string> commandLine (std::initializer_list<std::string> arguments)
    {
        std::vector<std::string> line { renderer };
        line.insert (line.end(), arguments);
        return line;
    }
}

//==============================================================================
// Every format and sample type the renderer keeps, with programs, values, tails
// and block sizes: the file it writes holds exactly what the processor makes.
TEST (Renderer, WritesWhatTheProcessorMakesInTheInputsFormat)
{
    // Each row describes one render twice: program, settings, blockSize and tail drive the
    // processor directly, and options say the same as a user types it. The two must be changed
    // together, or the comparison fails though the renderer is right.
    struct Case
    {
        const char* file;
        int channels;
        double rate;
        int bits;
        int program;  // -1: none given
        std::vector<Setting> settings;
        std::vector<std::string> options;  // the same, as typed
        int blockSize;
        bool tail;
    };

    // The rows mix the spellings the command line takes: a program by name, by number and in lower
    // case, values as percentages or plain fractions, and options with = or a space. Where options
    // has no --block, blockSize is 512, the renderer's default. A block of 37 does not divide the
    // usual lengths, so short last blocks are covered.
    const Case cases[] = {
        { "float.wav", 2, 48000, 32, 3, {}, { "--program", "Hall", "--tail" }, 512, true },
        { "mono16.wav", 1, 44100, 16, -1, { { "amount", "80%" }, { "tone", "5 kHz" } }, { "--amount", "80%", "--tone", "5 kHz", "--block", "64" }, 64, false },
        { "mono8.wav", 1, 8000, 8, -1, { { "size", "Large 70%" }, { "density", "100%" } }, { "--size=Large 70%", "--density", "100%", "--block", "1000" }, 1000, false },
        { "stereo24.aiff", 2, 96000, 24, 4, { { "outputGain", "-6 dB" } }, { "--output-gain", "-6 dB", "--program", "4", "--tail", "--block", "4096" }, 4096, true },
        { "mono16.aiff", 1, 22050, 16, -1, {}, {}, 512, false },
        { "stereo24.flac", 2, 44100, 24, 1, {}, { "--program", "booth", "--tail", "--block=37" }, 37, true },
        { "mono16.flac", 1, 192000, 16, -1, { { "size", "0.9" }, { "amount", "1" } }, { "--size", "0.9", "--amount=1" }, 512, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // A folder for each row, so no row can pass on a file that an earlier one left.
        Scratch scratch;
        const auto input = scratch / (juce::String ("in-") + c.file);
        const auto output = scratch / (juce::String ("out-") + c.file);
        const auto extension = input.getFileExtension();
        ASSERT_TRUE (writeFile (input, testSignal (c.channels, (int) (c.rate * 0.25)), c.rate, formatFor (extension, c.bits)));

        auto line = commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() });
        line.insert (line.end(), c.options.begin(), c.options.end());
        const auto run = TestCommands::run (line);
        // Recorded without stopping the test, unlike an ASSERT, which would leave the function and
        // the remaining rows with it.
        EXPECT_EQ (run.exitCode, 0) << run.err;
        if (run.exitCode != 0)
            continue;  // the other rows still run
        // Where the room takes a click past full scale, an integer output says so.
        EXPECT_TRUE (run.err.empty() || (run.err.rfind ("kestrane-render: warning: ", 0) == 0 && run.err.find (" clipped at full scale in ") != std::string::npos && std::count (run.err.begin(), run.err.end(), '\n') == 1))
            << run.err;
        // Standard output is for audio when OUT is "-", so a render into a file must leave it
        // empty.
        EXPECT_EQ (run.out, "");

        const auto dry = readFile (input);
        auto written = readFile (output);
        // 24-bit WAV is written as WAVE_FORMAT_EXTENSIBLE.
        const auto expectedFormat = extension == ".wav" && c.bits == 24 ? (wavex | i24) : formatFor (extension, c.bits);
        EXPECT_EQ (formatName (written.format), formatName (expectedFormat));
        EXPECT_EQ (written.rate, c.rate);

        // Starts from the samples read back from the input file and not from testSignal, because
        // the renderer too sees them after rounding to the file's bit depth.
        const auto processed = processedByThePlugIn (dry.audio, c.rate, c.program, c.settings, c.blockSize, c.tail);
        // A 32-bit float file holds the processor's floats as they are. For the integer depths the
        // expected audio takes the same trip through the format as the renderer's output.
        const auto expected = c.bits == 32 ? processed : asStoredIn (expectedFormat, processed, c.rate);
        juce::String difference;
        EXPECT_TRUE (sameSamples (written.audio, expected, difference)) << difference;

        // The room is really there: the wet file is not the dry one, and rings on after it when asked.
        EXPECT_GT (written.audio.getNumSamples(), c.tail ? dry.audio.getNumSamples() + (int) (c.rate * 0.1) : dry.audio.getNumSamples() - 1);
        // With a tail the output is longer than the input, and sameSamples would tell them apart
        // by shape alone. This view covers just the input's length, so only changed samples can
        // make the difference.
        juce::AudioBuffer<float> head (written.audio.getArrayOfWritePointers(), c.channels, 0, dry.audio.getNumSamples());
        EXPECT_FALSE (sameSamples (head, dry.audio, difference));
    }
}

namespace
{
    // One conversion. The input's sample type is set by inFormat, since several rows share an
    // extension; the command line names no output format, so the renderer has to reach outFormat
    // from OUT's extension and the input.
    struct Pair
    {
        const char* in;  // file names: the extension names the format
        int inFormat;
        const char* out;
        int outFormat;  // what OUT must be
        double rate;
        bool lossy;  // OUT or IN lossy: level and length instead of samples
    };

    /** Root mean square over all channels. */
    double rms (const juce::AudioBuffer<float>& audio, int length)
    {
        // Summed in double, as tens of thousands of small squares would lose precision in a float.
        // The length must not exceed the buffer's.
        double sum = 0;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            for (int i = 0; i < length; ++i)
                sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);
        // Silence of no length gives 0 here; without the floor of 1 it would be 0 / 0, a NaN that
        // makes comparisons fail confusingly.
        return std::sqrt (sum / std::max (1, length * audio.getNumChannels()));
    }
}

// A short signal through every input format to the same output format, and a
// few pairs across formats: OUT's format, rate, channels and sample format as
// promised, and the audio the processor's own rendering of the frames read
// (bit for bit for PCM and float; level and length for lossy formats).
TEST (Renderer, EveryFormatPairHoldsWhatTheProcessorMakes)
{
    // The table fixes how the sample type is chosen. An input's type is kept where OUT can hold
    // it; 24- and 32-bit integer WAVs come out as WAVE_FORMAT_EXTENSIBLE. Float, double and Vorbis
    // inputs become 24-bit in FLAC, A-law becomes 16-bit there, and MP3 into WAV becomes float.
    // "o.WAV" checks that an extension's case does not matter.
    const Pair pairs[] = {
        { "u8.wav", wav | u8, "o.wav", wav | u8, 22050, false },
        { "16.wav", wav | i16, "o.wav", wav | i16, 44100, false },
        { "24.wav", wav | i24, "o.wav", wavex | i24, 48000, false },
        { "32.wav", wav | i32, "o.wav", wavex | i32, 48000, false },
        { "f.wav", wav | f32, "o.wav", wav | f32, 96000, false },
        { "d.wav", wav | f64, "o.wav", wav | f64, 48000, false },
        { "16.w64", w64 | i16, "o.w64", w64 | i16, 48000, false },
        { "f.rf64", rf64 | f32, "o.rf64", rf64 | f32, 48000, false },
        { "8.aiff", aiff | s8, "o.aiff", aiff | s8, 8000, false },
        { "24.aiff", aiff | i24, "o.aif", aiff | i24, 48000, false },
        { "f.aifc", aiff | f32, "o.aifc", aiff | f32, 48000, false },
        { "16.flac", flac | i16, "o.flac", flac | i16, 44100, false },
        { "24.flac", flac | i24, "o.flac", flac | i24, 192000, false },
        { "24.caf", caf | i24, "o.caf", caf | i24, 48000, false },
        { "in.ogg", ogg | vorbis, "o.ogg", ogg | vorbis, 44100, true },
        { "in.opus", ogg | opus, "o.opus", ogg | opus, 48000, true },
        { "in.mp3", mpeg | mp3, "o.mp3", mpeg | mp3, 44100, true },
        // Across formats.
        { "f.wav", wav | f32, "o.flac", flac | i24, 48000, false },
        { "d.caf", caf | f64, "o.flac", flac | i24, 48000, false },
        { "24.flac", flac | i24, "o.WAV", wavex | i24, 48000, false },
        { "16.aiff", aiff | i16, "o.caf", caf | i16, 48000, false },
        { "16.wav", wav | i16, "o.mp3", mpeg | mp3, 48000, true },
        { "24.wav", wav | i24, "o.ogg", ogg | vorbis, 48000, true },
        { "f.wav", wav | f32, "o.opus", ogg | opus, 48000, true },
        { "in.mp3", mpeg | mp3, "o.wav", wav | f32, 44100, true },
        { "in.ogg", ogg | vorbis, "o.flac", flac | i24, 48000, true },
        { "ulaw.wav", wav | SF_FORMAT_ULAW, "o.aiff", aiff | SF_FORMAT_ULAW, 8000, false },
        { "alaw.wav", wav | SF_FORMAT_ALAW, "o.flac", flac | i16, 8000, false },
    };

    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (std::string (pair.in) + " -> " + pair.out);
        Scratch scratch;
        const auto input = scratch / pair.in;
        const auto output = scratch / pair.out;
        // The rows that start from a 24-bit WAV are mono and the others stereo, which takes one
        // channel through both a lossless and a lossy output.
        const auto channels = pair.inFormat == (wav | i24) ? 1 : 2;
        // Half scale, so that no sample format clips.
        auto signal = testSignal (channels, (int) (pair.rate * 0.3));
        signal.applyGain (0.5f);
        ASSERT_TRUE (writeFile (input, signal, pair.rate, pair.inFormat));

        const auto run = TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        if (run.exitCode != 0)
            continue;
        // No warning at all: nothing clips at this level, and each output format holds its input's
        // rate, so there is nothing to resample.
        EXPECT_EQ (run.err, "");

        const auto dry = readFile (input);
        const auto written = readFile (output);
        // Stops here if OUT cannot be opened; the comparisons below would only repeat the same
        // failure with empty audio.
        ASSERT_TRUE (written.opened);
        EXPECT_EQ (formatName (written.format), formatName (pair.outFormat));
        EXPECT_EQ (written.rate, pair.rate);
        EXPECT_EQ (written.audio.getNumChannels(), channels);

        // These arguments match a command line without options: no program, no settings, blocks of
        // 512 and no tail.
        const auto processed = processedByThePlugIn (dry.audio, pair.rate, -1, {}, 512, false);

        if (! pair.lossy)
        {
            juce::String difference;
            EXPECT_TRUE (sameSamples (written.audio, asStoredIn (pair.outFormat, processed, pair.rate), difference)) << difference;
            continue;
        }

        // A lossy encoder keeps the length (to within its padding) and the level.
        EXPECT_NEAR (written.audio.getNumSamples(), processed.getNumSamples(), 0.02 * pair.rate);
        // The lengths may differ by up to 0.02 s, 960 frames at 48 kHz, so the levels are taken
        // over the part both have; rms would read past the end of the shorter one otherwise.
        const auto length = std::min (written.audio.getNumSamples(), processed.getNumSamples());
        const auto level = juce::Decibels::gainToDecibels (rms (written.audio, length));
        EXPECT_NEAR (level, juce::Decibels::gainToDecibels (rms (processed, length)), 2.0);
    }
}

// Float into an integer format: what passes full scale is clipped there (never
// wrapped around), and one warning line counts the samples.
TEST (Renderer, ClippedSamplesAreCountedInOneWarning)
{
    Scratch scratch;
    const auto input = scratch / "hot.wav";
    const auto output = scratch / "hot.flac";
    auto signal = testSignal (2, 24000);
    // Lifts the clicks from 0.9 to 1.44 and the noise peaks to about 1.12. The input is a float
    // WAV, which stores them unclipped, so the clipping can only happen in the output.
    signal.applyGain (1.6f);
    ASSERT_TRUE (writeFile (input, signal, 48000, wav | f32));

    const auto run = TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));
    EXPECT_EQ (run.exitCode, 0) << run.err;

    // Left in float, without asStoredIn, because the count below needs the values as they are
    // before clipping.
    const auto processed = processedByThePlugIn (readFile (input).audio, 48000, -1, {}, 512, false);
    int beyond = 0;
    // Counts single samples, not frames: a frame over full scale in both channels counts twice. A
    // sample of exactly 1.0 is not counted.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < processed.getNumSamples(); ++i)
            beyond += std::abs (processed.getSample (channel, i)) > 1.0f ? 1 : 0;

    // Makes sure the signal really clips; with a count near zero the exact message below would
    // prove little.
    ASSERT_GT (beyond, 100);
    // The whole text is compared, so a second line or a different count fails as well. It says
    // 24-bit because a float input goes into FLAC at that depth.
    EXPECT_EQ (run.err, "kestrane-render: warning: " + std::to_string (beyond) + " samples clipped at full scale in "
                            + output.getFullPathName().toStdString() + " (24-bit integer); lower --output-gain to keep them\n");

    const auto written = readFile (output);
    juce::String difference;
    EXPECT_TRUE (sameSamples (written.audio, asStoredIn (flac | i24, processed, 48000), difference)) << difference;
    EXPECT_LE (written.audio.getMagnitude (0, written.audio.getNumSamples()), 1.0f);
}

// --dither moves a 16-bit output by at most one step and leaves 24-bit alone.
TEST (Renderer, DitherOnlyForSixteenBitsOrFewer)
{
    Scratch scratch;
    for (const auto format : { wav | i16, wav | i24 })
    {
        // The format's hex code in the name keeps the two inputs apart; plain.wav and dithered.wav
        // are written afresh in each round.
        const auto input = scratch / ("in" + formatName (format) + ".wav");
        ASSERT_TRUE (writeFile (input, testSignal (2, 12000), 48000, format));
        const auto plain = scratch / "plain.wav", dithered = scratch / "dithered.wav";
        EXPECT_EQ (TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), plain.getFullPathName().toStdString() })).exitCode, 0);
        EXPECT_EQ (TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), dithered.getFullPathName().toStdString(), "--dither" })).exitCode, 0);

        const auto a = readFile (plain).audio, b = readFile (dithered).audio;
        // Dither must not change the length, and the loop below indexes both buffers with a's.
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        int moved = 0;
        float largest = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                const auto difference = std::abs (a.getSample (channel, i) - b.getSample (channel, i));
                moved += difference > 0 ? 1 : 0;
                largest = std::max (largest, difference);
            }

        if (format == (wav | i16))
        {
            // A lower bound to show that dither does something: more than 3000 of the 24000
            // samples must have changed.
            EXPECT_GT (moved, a.getNumSamples() / 4);
            // One step of a 16-bit sample is 1/32768 once libsndfile has scaled it to float. Both
            // files hold whole multiples of that, so the difference is exact and the bound needs
            // no extra tolerance.
            EXPECT_LE (largest, 1.0f / 32768.0f);
        }
        else
        {
            EXPECT_EQ (moved, 0);
        }
    }
}

// A Broadcast WAV's time reference places it on a timeline; it and the text
// tags reach OUT wherever OUT's format holds them.
TEST (Renderer, BroadcastTimeReferenceAndTagsSurvive)
{
    Scratch scratch;
    const auto input = scratch / "take.wav";
    // Needs both 32-bit halves of the bext field: the low half is 0x23456789 and the high half 1.
    // A renderer that kept only the low half would fail.
    const juce::uint64 timeReference = 0x123456789ull;  // beyond 32 bits

    ASSERT_TRUE (writeFile (input, testSignal (2, 9600), 48000, wav | i24, [&] (SNDFILE* sound)
                            {
                                SF_BROADCAST_INFO broadcast {};
                                std::strcpy (broadcast.description, "Scene 12 take 3");
                                std::strcpy (broadcast.originator, "Field recorder");
                                std::strcpy (broadcast.origination_date, "2024-05-01");
                                std::strcpy (broadcast.origination_time, "10:20:30");
                                // The cast keeps the lower 32 bits, and the shift below brings the
                                // upper ones down; the check after the render joins them again.
                                broadcast.time_reference_low = (juce::uint32) timeReference;
                                broadcast.time_reference_high = (juce::uint32) (timeReference >> 32);
                                broadcast.version = 1;
                                EXPECT_EQ (sf_command (sound, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast)), SF_TRUE);
                                sf_set_string (sound, SF_STR_TITLE, "Scene 12");
                                sf_set_string (sound, SF_STR_ARTIST, "Unit B");
                                SF_CUES cues {};
                                cues.cue_count = 1;
                                cues.cue_points[0].indx = 1;
                                // Given in samples from the start, 0.1 s at 48 kHz, half way
                                // through the 9600-frame file.
                                cues.cue_points[0].position = 4800;
                                cues.cue_points[0].sample_offset = 4800;
                                // The tag is stored with its lowest byte first, so the number
                                // reads backwards: 0x64 'd', 0x61 'a', 0x74 't', 0x61 'a'.
                                cues.cue_points[0].fcc_chunk = 0x61746164;  // "data"
                                sf_command (sound, SFC_SET_CUE, &cues, sizeof (cues)); }));

    // The three outputs are held to different promises: text tags in each, the broadcast
    // information in WAV and RF64, and the cue point in WAV alone.
    for (const auto* name : { "out.wav", "out.rf64", "out.flac" })
    {
        SCOPED_TRACE (name);
        const auto output = scratch / name;
        const auto run = TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));
        EXPECT_EQ (run.exitCode, 0) << run.err;

        SF_INFO info {};
        auto* sound = sf_open (output.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (sound, nullptr);
        // These strings belong to the open file, so they are compared before sf_close; afterwards
        // the pointers would be dangling.
        const auto* title = sf_get_string (sound, SF_STR_TITLE);
        const auto* artist = sf_get_string (sound, SF_STR_ARTIST);
        EXPECT_STREQ (title != nullptr ? title : "", "Scene 12");
        EXPECT_STREQ (artist != nullptr ? artist : "", "Unit B");

        SF_BROADCAST_INFO broadcast {};
        const bool hasBroadcast = sf_command (sound, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)) == SF_TRUE;
        if (juce::String (name) != "out.flac")
        {
            EXPECT_TRUE (hasBroadcast);
            // The high half is widened to 64 bits before the shift, because shifting a 32-bit
            // value by 32 is undefined.
            EXPECT_EQ (((juce::uint64) broadcast.time_reference_high << 32) | broadcast.time_reference_low, timeReference);
            EXPECT_STREQ (broadcast.description, "Scene 12 take 3");
            EXPECT_STREQ (broadcast.originator, "Field recorder");
        }

        SF_CUES cues {};
        const bool hasCues = sf_command (sound, SFC_GET_CUE, &cues, sizeof (cues)) == SF_TRUE;
        if (juce::String (name) == "out.wav")
        {
            EXPECT_TRUE (hasCues);
            EXPECT_EQ (cues.cue_count, 1u);
            EXPECT_EQ (cues.cue_points[0].sample_offset, 4800u);
        }
        sf_close (sound);
    }
}

namespace
{
    /** A tag's text as it reads back, or "(none)"; "(not UTF-8)" where it is not valid UTF-8. */
    std::string tagAsRead (const juce::File& file, int tag)
    {
        SF_INFO info {};
        auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sound == nullptr)
            return "(unreadable)";

        // The pointer is valid only while the file is open, so the text is copied into a
        // std::string before sf_close.
        const auto* text = sf_get_string (sound, tag);
        std::string result = text == nullptr                                                          ? "(none)"
                             : juce::CharPointer_UTF8::isValidString (text, (int) std::strlen (text)) ? text
                                                                                                      : "(not UTF-8)";
        sf_close (sound);
        return result;
    }
}

// Text tags are whatever the tool that wrote a file chose: Latin-1 in RIFF
// INFO, stray bytes in a damaged file. Every output format gets them as UTF-8
// (libsndfile's FLAC writer crashed on anything else), the audio is always
// written, and a tag that cannot be kept as it was gets its one line.
TEST (Renderer, TagsOfAnyEncodingReachEveryFormatAsUtf8)
{
    Scratch scratch;
    // Five times the 2000 bytes a tag keeps, all plain ASCII, so bytes and characters count the
    // same when the expected text is cut.
    const juce::String overlong = juce::String::repeatedString ("a", 10000);

    // A row names either a kept file or the raw artist bytes for a file to be made; an empty File
    // means the second.
    struct Input
    {
        const char* name;
        juce::File file;          // a kept file, or
        std::string artistBytes;  // the artist tag of a file made here
        std::string expected;
        const char* warning;  // in the one line the renderer prints, or nullptr for none
    };

    // Bytes that are not valid UTF-8 are read as Windows-1252, one by one: 0x92 becomes U+2019,
    // 0x93 and 0x94 the double quotes. The surrogate row, ED A0 80, has the shape of UTF-8 but is
    // not valid, so it becomes U+00ED, U+00A0 and U+20AC. Among control characters tab and line
    // feed stay; 0x01, escape, carriage return and 0x7F go. What is left of an escape sequence,
    // "[0m", is ordinary text and stays.
    const std::vector<Input> inputs {
        { "Latin-1 (kept file)", juce::File (KESTRANE_TEST_DATA_DIR "/latin1-artist-tag.wav"), {}, "Caf\u00e9 Ensemble", nullptr },
        { "0xFF bytes (kept file)", juce::File (KESTRANE_TEST_DATA_DIR "/ff-bytes-in-comment-tag.flac"), {}, "\u00ff\u00ff\u00ff\u00ff Ensemble", nullptr },
        { "Windows-1252 quotes", {}, "Don\x92t \x93stop\x94", "Don\u2019t \u201cstop\u201d", nullptr },
        { "encoded surrogate", {}, "\xed\xa0\x80", "\u00ed\u00a0\u20ac", nullptr },
        { "control characters", {}, "One\x01\x1b[0m\ttwo\r\nthree\x7f", "One[0m\ttwo\nthree", nullptr },
        { "valid UTF-8", {}, "Caf\u00e9 \u266a Ensemble", "Caf\u00e9 \u266a Ensemble", nullptr },
        // (made as FLAC: a WAV's INFO list cannot hold it)
        { "overlong", {}, overlong.toStdString(), overlong.substring (0, 2000).toStdString(), "artist tag is longer than 2000 bytes; kept shortened" },
        { "nothing but controls", {}, "\x01\x02\x03", "(none)", "artist tag holds no text that can be kept; dropped" },
    };

    for (const auto& input : inputs)
    {
        auto file = input.file;

        if (file == juce::File())
        {
            // Only the overlong row passes 2000 bytes, so it alone is made as FLAC.
            const bool flacInput = input.artistBytes.size() > 2000;
            file = scratch / (juce::String (input.name).replaceCharacter (' ', '-') + (flacInput ? ".flac" : ".wav"));
            auto signal = testSignal (1, 4000);
            signal.applyGain (0.5f);
            // c_str() ends at the first zero byte, so a row's bytes must not contain one. The tag
            // is set inside the callback, before the audio is written.
            ASSERT_TRUE (writeFile (file, signal, 8000, (flacInput ? flac : wav) | i16, [&] (SNDFILE* sound)
                                    { sf_set_string (sound, SF_STR_ARTIST, input.artistBytes.c_str()); }));
        }

        for (const auto* extension : { ".flac", ".ogg", ".opus", ".mp3", ".wav", ".aiff" })
        {
            SCOPED_TRACE (std::string (input.name) + " into " + extension);
            const auto output = scratch / (juce::String ("out") + extension);
            const auto run = TestCommands::run (commandLine ({ file.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));

            EXPECT_EQ (run.exitCode, 0) << run.err;
            EXPECT_GT (readFile (output).audio.getNumSamples(), 0);
            const auto artist = tagAsRead (output, SF_STR_ARTIST);
            // Printed only up to 100 characters, since the overlong row would put 2000 into the
            // log.
            EXPECT_TRUE (artist == input.expected) << artist.substr (0, 100) << "...";

            // Rows without a warning must leave standard error empty, so the signal made above is
            // halved to keep a clipping warning out.
            if (input.warning == nullptr)
                EXPECT_EQ (run.err, "");
            else
                EXPECT_NE (run.err.find (input.warning), std::string::npos) << run.err;

            // The output names repeat for each input, so the file is removed; a leftover from the
            // row before could otherwise pass for a new one.
            output.deleteFile();
        }
    }
}

// A float file may hold anything: LAME failed an assertion on samples of
// 6.7e36 (a 96 kHz float WAV the audio-input fuzzer made). The lossy encoders
// get samples limited to 24 dB over full scale, with one line saying so.
TEST (Renderer, SamplesNoEncoderTakesAreLimited)
{
    Scratch scratch;
    const juce::File input (KESTRANE_TEST_DATA_DIR "/float-wav-near-float-max.wav");

    for (const auto* name : { "out.mp3", "out.ogg", "out.opus" })
    {
        SCOPED_TRACE (name);
        const auto output = scratch / name;
        const auto run = TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));
        EXPECT_EQ (run.exitCode, 0) << run.err;
        // Looked for inside the text rather than compared whole, because a 96 kHz input also has
        // to be resampled for some of these formats, which has its own message.
        EXPECT_NE (run.err.find ("lay more than 24 dB over full scale, or were not numbers; limited before the encoder"), std::string::npos) << run.err;
        EXPECT_TRUE (readFile (output).opened);
    }
}

namespace
{
    /** A 1 kHz tone at -12 dBFS, stereo. */
    juce::AudioBuffer<float> tone (double rate, int length)
    {
        // A steady tone makes a level comparison meaningful at different rates, where samples
        // cannot be compared one to one. The amplitude of 0.25 is 20 * log10 (0.25), about -12 dB,
        // and leaves room for what the processor adds.
        juce::AudioBuffer<float> signal (2, length);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                signal.setSample (channel, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        return signal;
    }

    /** The level in dB of the middle half of `audio`, where a tone stands still. */
    double middleLevel (const juce::AudioBuffer<float>& audio)
    {
        // Skips the first quarter, where the room builds up, and the last, where the sound ends.
        // The cut goes by proportion, so files of the same sound at different rates are measured
        // over the same stretch of time: 48000 frames give 12000 to 35999, and 22050 give 5512 to
        // 16535.
        const auto quarter = audio.getNumSamples() / 4;
        juce::AudioBuffer<float> middle (audio.getNumChannels(), 2 * quarter);
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            middle.copyFrom (channel, 0, audio, channel, quarter, 2 * quarter);
        return juce::Decibels::gainToDecibels (rms (middle, middle.getNumSamples()));
    }

    // For pipelines and relative names, which need a shell. The exit code is that of the script's
    // last command, so in a pipeline it is the last program's and not the renderer's. What any of
    // the programs writes to standard error arrives together.
    TestCommands::Finished runShell (const std::string& script, const juce::File& folder)
    {
        // The single quotes let the folder's path contain spaces, and && keeps the script's first
        // command from running elsewhere if cd fails.
        return TestCommands::run ({ "/bin/sh", "-c", "cd '" + folder.getFullPathName().toStdString() + "' && " + script });
    }
}

// Where OUT's format cannot hold IN's rate, or --rate asks for another, the
// room is rendered at IN's rate and resampled: the same sound at a new rate.
TEST (Renderer, AnyRateIntoAnyFormatIsResampled)
{
    Scratch scratch;

    // One rate change, either forced by the output format or asked for with --rate.
    struct Case
    {
        int inputRate;
        const char* output;
        std::vector<std::string> options;
        int outputRate;
        bool saysSo;  // a line says the rate changed, where it was not asked for
    };

    // Opus has no 44100 Hz and MP3 no 96000 Hz, so the first two rows are moved to 48000 Hz and
    // the renderer must say so. The last two ask for their rate and expect no message about it.
    const Case cases[] = {
        { 44100, "out.opus", {}, 48000, true },
        { 96000, "out.mp3", {}, 48000, true },
        { 48000, "out.wav", { "--rate", "22050" }, 22050, false },
        { 44100, "out.flac", { "--rate", "96000", "--tail" }, 96000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.output) + " from " + std::to_string (c.inputRate) + " Hz");
        const auto input = scratch / "in.wav";
        const auto unresampled = scratch / "same-rate.wav";
        const auto output = scratch / c.output;
        const int inputLength = c.inputRate;  // one second
        // A float input takes sample rounding out of the level comparison.
        ASSERT_TRUE (writeFile (input, tone (c.inputRate, inputLength), c.inputRate, wav | f32));

        auto line = commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() });
        line.insert (line.end(), c.options.begin(), c.options.end());
        const auto run = TestCommands::run (line);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.err.find ("resampled to " + std::to_string (c.outputRate) + " Hz") != std::string::npos, c.saysSo) << run.err;

        // The reference needs the tail as well, or its length and its middle half would not
        // correspond to the resampled file's.
        const bool tail = std::find (c.options.begin(), c.options.end(), "--tail") != c.options.end();
        auto sameRateLine = commandLine ({ input.getFullPathName().toStdString(), unresampled.getFullPathName().toStdString() });
        if (tail)
            sameRateLine.push_back ("--tail");
        ASSERT_EQ (TestCommands::run (sameRateLine).exitCode, 0);

        const auto resampled = readFile (output);
        const auto reference = readFile (unresampled);
        EXPECT_EQ (resampled.rate, c.outputRate);

        // Computed in double, since the product can pass what an int holds: 96000 * 48000 is
        // 4,608,000,000. For one second at 48000 Hz taken to 22050 the result is 22050 frames, and
        // the check allows one more or less for rounding.
        const auto expected = (double) reference.audio.getNumSamples() * c.outputRate / c.inputRate;
        EXPECT_NEAR (resampled.audio.getNumSamples(), expected, 1.0);
        EXPECT_NEAR (middleLevel (resampled.audio), middleLevel (reference.audio), 0.1);
    }
}

// "-" reads standard input and writes standard output, so the renderer sits
// in a pipeline between other tools: what comes out is what a file render
// writes, and a reader that goes away ends the render with one line.
TEST (Renderer, PipesCarryWhatFilesCarry)
{
    Scratch scratch;
    const auto folder = scratch.folder.getFile();
    ASSERT_TRUE (writeFile (scratch / "in.wav", testSignal (2, 48000), 48000, wav | i16));
    ASSERT_TRUE (writeFile (scratch / "in.flac", testSignal (2, 48000), 48000, flac | i16));
    // Shared by the piped and the file commands; the comparison only holds if both render with the
    // same settings.
    const std::string options = " --program Hall --tail";
    // The first "-" is IN and the second OUT. What is appended later, such as --type, stands after
    // IN and so describes the output.
    const std::string render = renderer + " - -" + options;

    struct Case
    {
        const char* name;
        std::string piped, throughFiles;  // leave their results in piped.wav and file.wav
    };

    // Each row renders the same input once through pipes and once through files. In the raw row
    // the options before the first "-" describe the input and the --type raw after it the output.
    // It gives no --bits, and sox hands over and reads back 16-bit samples, so 16 bits must be the
    // default on both sides.
    const Case cases[] = {
        { "sox | render | sox", "sox in.wav -t wav - | " + render + " --type wav | sox -t wav - piped.wav",
          renderer + " in.wav file.wav" + options },
        { "render | ffmpeg", "cat in.wav | " + render + " --type wav | ffmpeg -nostdin -loglevel error -f wav -i pipe:0 -c:a pcm_s16le piped.wav",
          renderer + " in.wav file.wav" + options },
        // (sox turns both FLACs into WAV: libsndfile scales FLAC and WAV samples differently)
        { "FLAC in and out", "cat in.flac | " + render + " --type flac | sox -t flac - piped.wav",
          renderer + " in.flac file.flac" + options + " && sox file.flac file.wav" },
        { "raw in, raw out",
          "sox in.wav -t raw - | " + renderer + " --type raw --rate 48000 --channels 2 - - --type raw" + options
              + " | sox -t raw -r 48000 -c 2 -e signed-integer -b 16 - piped.wav",
          renderer + " in.wav file.wav" + options },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        (scratch / "piped.wav").deleteFile();
        // A zero exit here vouches only for the last program of the pipe. That the renderer did
        // its part is shown by the sample comparison below.
        const auto run = runShell (c.piped, folder);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.out, "");
        ASSERT_EQ (runShell (c.throughFiles, folder).exitCode, 0);

        juce::String difference;
        EXPECT_TRUE (sameSamples (readFile (scratch / "piped.wav").audio, readFile (scratch / "file.wav").audio, difference)) << difference;
    }

    // The WAV stream marks its length unknown, as readers of pipes expect.
    const auto header = runShell (render + " --type wav < in.wav | head -c 44 | od -A n -t x1 -v", folder);
    // od prints 16 bytes on a line, so the twelve bytes looked for stay together on the first one.
    EXPECT_NE (header.out.find ("52 49 46 46 ff ff ff ff 57 41 56 45"), std::string::npos) << header.out;  // RIFF, unknown size, WAVE

    // A reader that stops reading halfway: the render ends with exit 1 and one line.
    const auto status = runShell ("sox -n -r 48000 -c 2 -t wav - synth 60 sine 440 | { " + render
                                      + " --type wav 2>err.txt; echo $? >code.txt; } | head -c 1000 >/dev/null; cat code.txt err.txt",
                                  folder);
    // The pipeline's own exit status would be that of head, so the braces save the renderer's
    // status in code.txt. The printed text is that file and then err.txt: it starts with "1", and
    // two line ends mean the status and exactly one message.
    EXPECT_EQ (status.out.rfind ("1\n", 0), 0u) << status.out;
    EXPECT_NE (status.out.find ("kestrane-render: cannot write "), std::string::npos) << status.out;
    EXPECT_EQ (std::count (status.out.begin(), status.out.end(), '\n'), 2) << status.out;
}

// Many inputs into one folder, several at a time: a damaged one gets its line
// and no output, the others are rendered as alone, whatever the jobs.
TEST (Renderer, BatchRendersEachInputIntoTheFolder)
{
    Scratch scratch;
    const auto folder = scratch.folder.getFile();
    const juce::StringArray names { "a.wav", "b.wav", "damaged.wav", "c.wav" };

    // The seed changes with the position, so each input has its own noise and an output written
    // under the wrong name is caught.
    for (int i = 0; i < names.size(); ++i)
    {
        auto signal = testSignal (2, 12000, i + 1);
        signal.applyGain (0.5f);  // nothing clips, so the only line is the damaged file's
        if (names[i] != "damaged.wav")
        {
            ASSERT_TRUE (writeFile (scratch / names[i], signal, 44100, wav | i16));
        }
    }
    // Starts with the letters of a real WAV but holds no valid header, so it is refused for its
    // content although name and first bytes look right.
    ASSERT_TRUE ((scratch / "damaged.wav").replaceWithText ("RIFF not really"));

    // Run with one job and then with two, each into its own folder, so the results can be compared
    // afterwards.
    for (const auto* jobs : { "1", "2" })
    {
        SCOPED_TRACE (std::string ("--jobs ") + jobs);
        const auto run = runShell (renderer + " a.wav b.wav damaged.wav c.wav --out-dir out" + jobs + " --type flac --size 0.7 --jobs " + jobs, folder);
        // One failed input makes the whole batch exit with 1, although the other three are
        // rendered.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (run.err.find ("kestrane-render: cannot read damaged.wav: not an audio file"), std::string::npos) << run.err;
        EXPECT_NE (run.err.find ("kestrane-render: 1 of 4 files failed\n"), std::string::npos) << run.err;
        // Two lines: the damaged file's own and the summary.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 2) << run.err;

        const auto out = folder.getChildFile (juce::String ("out") + jobs);
        // Counted twice, first without hidden files and then with them. If both give 3, the three
        // outputs are there and no temporary file remains.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "a hidden file was left behind";
        EXPECT_FALSE (out.getChildFile ("damaged.flac").exists());
    }

    for (const auto* name : { "a", "b", "c" })
    {
        SCOPED_TRACE (name);
        const auto alone = scratch / (juce::String (name) + "-alone.flac");
        ASSERT_EQ (runShell (renderer + " " + name + ".wav " + alone.getFileName().toStdString() + " --size 0.7", folder).exitCode, 0);
        const auto one = (scratch / "out1").getChildFile (juce::String (name) + ".flac");
        const auto two = (scratch / "out2").getChildFile (juce::String (name) + ".flac");
        // The same command with another number of jobs must give the same bytes.
        EXPECT_TRUE (one.hasIdenticalContentTo (two));
        juce::String difference;
        // Against a render on its own, the audio is what is compared.
        EXPECT_TRUE (sameSamples (readFile (one).audio, readFile (alone).audio, difference)) << difference;
    }
}

// A WAV output past 4 GiB reads back as RF64. It writes 4.3 GB (about 20 s of
// disk writing), so it runs only when asked: KESTRANE_TEST_4GIB=1.
TEST (Renderer, WavPastFourGibBecomesRf64)
{
    // Only whether the variable is set matters; its value is not looked at.
    if (std::getenv ("KESTRANE_TEST_4GIB") == nullptr)
        GTEST_SKIP() << "writes 4.3 GB; set KESTRANE_TEST_4GIB=1 to run it";

    Scratch scratch;
    const auto input = scratch / "long.w64";
    const auto output = scratch / "long.wav";

    // A Wave64 file of 64-bit float silence, a little past 4 GiB of audio, made
    // sparse (the file system stores no zeros), so only OUT takes disk space.
    const juce::int64 frames = (juce::int64 (1) << 32) / 16 + 48000;
    {
        const juce::uint8 tail[] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
        const juce::uint8 riff[] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
        juce::MemoryOutputStream header;
        // Writes a chunk's 24-byte head: a 16-byte identifier, made of the four letters and the
        // twelve bytes of `tail`, and a 64-bit size. In Wave64 the size includes these 24 bytes,
        // which is why the callers add them.
        const auto chunk = [&] (const char* tag, juce::int64 size)
        {
            header.write (tag, 4);
            header.write (tail, sizeof (tail));
            header.writeInt64 (size);
        };
        // In order: the 16-byte file identifier, the 8-byte size, the 16-byte "wave" identifier,
        // the format chunk with its 16 bytes, the head of the data chunk, and the audio. That is
        // 104 bytes and 268,483,456 * 16, or 4,295,735,400 in all.
        const auto total = 16 + 8 + 16 + (24 + 16) + 24 + frames * 16;
        header.write (riff, sizeof (riff));
        header.writeInt64 (total);
        header.write ("wave", 4);
        header.write (tail, sizeof (tail));
        chunk ("fmt ", 24 + 16);
        header.writeShort (3);  // float
        header.writeShort (2);
        header.writeInt (48000);
        // Bytes per second, then bytes per frame and bits per sample; the three must agree with
        // two channels of 8 bytes at 48000 Hz.
        header.writeInt (48000 * 16);
        header.writeShort (16);
        header.writeShort (64);
        chunk ("data", 24 + frames * 16);
        ASSERT_TRUE (input.replaceWithData (header.getData(), header.getDataSize()));
        // Extends the file from its 104-byte header to the full size. The new part reads as zeros,
        // which are silent doubles, without being written.
        ASSERT_EQ (truncate (input.getFullPathName().toRawUTF8(), (off_t) total), 0);
    }

    const auto run = TestCommands::run (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() }));
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "");

    SF_INFO info {};
    auto* sound = sf_open (output.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);
    // The input's 64-bit float is kept; only the container changes, although the output is named
    // .wav.
    EXPECT_EQ (formatName (info.format), formatName (rf64 | f64));
    EXPECT_EQ (info.frames, frames);
    sf_close (sound);
    EXPECT_GT (output.getSize(), juce::int64 (1) << 32);
    // Just the input and the output, so no temporary file of several gigabytes stays behind.
    EXPECT_EQ (scratch.contents().size(), 2);
}

// Each way a render can fail: one line on standard error naming the problem,
// its exit status, nothing on standard output, and no output file at all.
TEST (Renderer, EachFailureExplainsItselfAndLeavesNoOutput)
{
    // One failing command line, with the status and the words it must produce.
    struct Case
    {
        std::vector<std::string> arguments;  // IN, OUT and the scratch files are filled in below
        int exitCode;
        // Looked for anywhere in the line, so a row can leave out endings that depend on the
        // system or list many formats.
        const char* message;
    };

    // Status 2 is for a command line that makes no sense, status 1 for files that cannot be read,
    // rendered or written. The rows are sorted that way, with "missing.wav" the first to give 1.
    // An explicit --rate 44100 into Opus is refused, whereas the same input without --rate is
    // resampled: a rate that was asked for is not replaced.
    const Case cases[] = {
        { {}, 2, "give an input file and an output file" },
        { { "IN", "OUT", "EXTRA" }, 2, "unexpected argument EXTRA" },
        { { "IN", "OUT", "--room", "big" }, 2, "unknown option --room" },
        { { "IN", "OUT", "--amount" }, 2, "--amount needs a value" },
        { { "IN", "OUT", "--tail=yes" }, 2, "--tail takes no value" },
        { { "IN", "OUT", "--block", "0" }, 2, "--block 0: the block size is a whole number of samples from 1 to 65536" },
        { { "IN", "OUT", "--block", "512x" }, 2, "--block 512x: the block size" },
        { { "IN", "OUT", "--program", "Cave" }, 2, "unknown program \"Cave\" (the programs are 0 Air, 1 Booth, 2 Snap, 3 Hall, 4 Plate)" },
        { { "IN", "OUT", "--program", "5" }, 2, "unknown program \"5\"" },
        { { "IN", "OUT", "--amount", "150%" }, 2, "--amount 150%: out of range (0% to 100%)" },
        { { "IN", "OUT", "--size", "-0.1" }, 2, "--size -0.1: out of range (Tight 0% to Hall 100%)" },
        { { "IN", "OUT", "--tone", "20 kHz" }, 2, "--tone 20 kHz: out of range (200 Hz to 16.00 kHz)" },
        { { "IN", "OUT", "--tone", "0 Hz" }, 2, "--tone 0 Hz: out of range" },
        { { "IN", "OUT", "--output-gain", "-30" }, 2, "--output-gain -30: out of range (-24.0 dB to +12.0 dB)" },
        { { "IN", "OUT", "--tone", "loud" }, 2, "--tone loud: not a value of this setting (it takes 200 Hz to 16.00 kHz)" },
        { { "IN", "OUT", "--density", "45 dB" }, 2, "--density 45 dB: not a value of this setting" },
        { { "IN", "out.mp4" }, 2, "out.mp4: the output's extension names its format; kestrane-render writes .wav/.wave (WAV), .w64 (W64)" },
        { { "IN", "out" }, 2, "out: the output's extension names its format" },
        { { "IN", "OUT", "--quality", "0.5" }, 2, "--quality is for lossy outputs (Ogg Vorbis, Opus, MP3); out.wav is WAV" },
        { { "IN", "out.ogg", "--quality", "1.5" }, 2, "--quality 1.5: the quality is a number from 0 (smallest file) to 1 (best sound)" },
        { { "IN", "out.mp3", "--quality=high" }, 2, "--quality high: the quality is a number" },
        { { "IN", "OUT", "--dither=yes" }, 2, "--dither takes no value" },
        { { "in44.wav", "out.opus", "--rate", "44100" }, 2, "--rate 44100: Opus holds only 8000, 12000, 16000, 24000, 48000 Hz" },
        { { "IN", "OUT", "--rate", "4000" }, 2, "--rate 4000: kestrane-render writes 8000 to 192000 Hz" },
        { { "IN", "OUT", "--rate", "fast" }, 2, "--rate fast: the sample rate is a whole number of hertz" },
        { { "IN", "-" }, 2, "writing to standard output (-) needs the format: --type NAME (wav, " },
        { { "IN", "-", "--type", "aiff" }, 2, "--type aiff: AIFF cannot be written to a stream" },
        { { "IN", "OUT", "--type", "m4a" }, 2, "--type m4a: not a format kestrane-render writes (wav, w64, " },
        { { "--type", "wav", "IN", "OUT" }, 2, "--type wav: before IN, --type takes only raw" },
        { { "--type", "raw", "IN", "OUT" }, 2, "raw input needs its --rate and --channels before IN" },
        { { "--type", "raw", "--rate", "44100", "--channels", "2", "--bits", "12", "IN", "OUT" }, 2, "--bits 12: raw samples have 8, 16, 24, 32 or 64 bits" },
        { { "--rate", "44100", "IN", "OUT" }, 2, "--rate and --channels before IN describe raw input: add --type raw" },
        { { "IN", "OUT", "--channels", "2" }, 2, "--channels describes raw input: give it before IN" },
        { { "IN", "OUT", "--jobs", "2" }, 2, "--jobs is for several inputs rendered into a folder with --out-dir" },
        { { "IN", "in44.wav", "--out-dir", ".", "--jobs", "0" }, 2, "--jobs 0: the number of files rendered at once is a whole number from 1 to 256" },
        { { "IN", "in44.wav", "--out-dir", "." }, 2, "in.wav: its output " },
        { { "IN", "./in.wav", "--out-dir", "new", "--type", "flac" }, 2, "in.wav and ./in.wav would both be rendered into " },
        { { "IN", "-", "--out-dir", "new" }, 2, "standard input (-) is one stream: render it without --out-dir" },
        { { "notes.txt", "--out-dir", "new" }, 2, "notes.txt: its extension names no format kestrane-render writes; give the outputs' with --type NAME" },
        { { "missing.wav", "OUT" }, 1, "cannot read missing.wav: no such file" },
        { { "notes.wav", "OUT" }, 1, "cannot read notes.wav: not an audio file libsndfile can read (" },
        { { "folder", "OUT" }, 1, "cannot read folder: it is a folder" },
        { { "IN", "no-such-folder/out.wav" }, 1, "cannot write no-such-folder/out.wav: " },
        { { "IN", "folder" }, 1, "cannot write folder: it is a folder" },
        { { "three.wav", "OUT" }, 1, "three.wav has 3 channels; kestrane-render takes mono or stereo files" },
        { { "slow.wav", "OUT" }, 1, "slow.wav is at 4000 Hz; the plug-in runs at 8000 to 192000 Hz" },
        { { "fast.wav", "OUT" }, 1, "fast.wav is at 384000 Hz" },
    };

    Scratch scratch;
    const auto folder = scratch.folder.getFile();
    ASSERT_TRUE (writeFile (scratch / "in.wav", testSignal (2, 4000), 48000, wav | i16));
    ASSERT_TRUE (writeFile (scratch / "in44.wav", testSignal (2, 4000), 44100, wav | i16));
    ASSERT_TRUE (writeFile (scratch / "in96.wav", testSignal (2, 4000), 96000, wav | i16));
    // This file and the next two are valid audio beyond what the renderer takes: too many
    // channels, too low a rate and too high a rate.
    ASSERT_TRUE (writeFile (scratch / "three.wav", testSignal (3, 4000), 48000, wav | i16));
    ASSERT_TRUE (writeFile (scratch / "slow.wav", testSignal (1, 4000), 4000, wav | i16));
    ASSERT_TRUE (writeFile (scratch / "fast.wav", testSignal (1, 4000), 384000, wav | i16));
    ASSERT_TRUE ((scratch / "notes.wav").replaceWithText ("not audio"));
    ASSERT_TRUE ((scratch / "folder").createDirectory());

    // Taken after the inputs are made and before the first run, so anything extra later must come
    // from the renderer.
    const auto before = scratch.contents();

    for (const auto& c : cases)
    {
        std::vector<std::string> line { renderer };
        // IN and OUT become plain relative names, so the expected messages can quote files as the
        // user typed them, without the scratch folder's path.
        for (auto argument : c.arguments)
            line.push_back (argument == "IN" ? "in.wav" : argument == "OUT" ? "out.wav"
                                                                            : argument);

        std::string trace;
        for (const auto& argument : c.arguments)
            trace += argument + " ";
        SCOPED_TRACE (trace);
        // The working directory belongs to the whole process and is inherited by the program
        // started. It is put back right after the run, so nothing later depends on it.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        const auto run = TestCommands::run (line);
        previous.setAsCurrentWorkingDirectory();

        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        // rfind with position 0 looks only at the start, so this asks whether the line begins with
        // the program's name.
        EXPECT_EQ (run.err.rfind ("kestrane-render: ", 0), 0u) << run.err;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << "said: " << run.err;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ (run.out, "");
        // contents() lists folders as well, so the rows with --out-dir new also prove that a
        // refused batch does not create its folder.
        EXPECT_EQ (scratch.contents(), before) << "files were left behind";
    }
}

namespace
{
    /** A file's bytes with a 32-bit field overwritten, as damage or a crashed recorder leaves it. */
    struct DamagedFile
    {
        juce::MemoryBlock bytes;

        // The offset of the tag's first occurrence. The callers add to it to reach a field: + 4 is
        // a chunk's size and + 8 the start of its content. The tag has to be in the file.
        size_t find (const char* tag) const
        {
            const auto* data = static_cast<const char*> (bytes.getData());
            const auto* found = std::search (data, data + bytes.getSize(), tag, tag + std::strlen (tag));
            EXPECT_NE (found, data + bytes.getSize()) << tag;
            return (size_t) (found - data);
        }

        // RIFF files store their numbers with the lowest byte first, AIFF and FLAC with the
        // highest, hence the two forms.
        void putLittleEndian (size_t at, juce::uint32 value) { writeBytes (at, value, false); }
        void putBigEndian (size_t at, juce::uint32 value) { writeBytes (at, value, true); }

        // Overwrites four bytes in place and never grows the file, so at + 4 must lie within it.
        // For 0x12345678 the little-endian form writes 78 56 34 12, since the shift goes 0, 8, 16,
        // 24; the big-endian form starts at 24 and writes 12 34 56 78.
        void writeBytes (size_t at, juce::uint32 value, bool bigEndian)
        {
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            for (int i = 0; i < 4; ++i)
                data[at + (size_t) i] = (juce::uint8) (value >> (8 * (bigEndian ? 3 - i : i)));
        }
    };

    // A copy of the beginning, for the audio that a cut file still holds; frames must not exceed
    // the length.
    juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& audio, int frames)
    {
        juce::AudioBuffer<float> part (audio.getNumChannels(), frames);
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            part.copyFrom (channel, 0, audio, channel, 0, frames);
        return part;
    }
}

namespace
{
#ifdef KESTRANE_TEST_SANITIZED
    // Sanitizers slow a program down and enlarge its memory, so such builds get ten times the CPU
    // time, and their memory is not checked.
    constexpr bool sanitized = true;
    constexpr double slowestHostileFile = 10.0;
#else
    constexpr bool sanitized = false;
    constexpr double slowestHostileFile = 1.0;
#endif

    /** The CPU time, user and system, of this process's children that have
        ended: what a render cost, however busy the machine is with others. */
    double endedChildrenCpuSeconds()
    {
        rusage children {};
        // The total covers all children so far that have ended and been waited for, so the cost of
        // one render is the difference between a reading before it and one after it.
        getrusage (RUSAGE_CHILDREN, &children);
        const auto seconds = [] (const timeval& time)
        { return (double) time.tv_sec + (double) time.tv_usec * 1.0e-6; };
        return seconds (children.ru_utime) + seconds (children.ru_stime);
    }
}

// A header that announces more audio than the file holds (a recorder that
// crashed mid-take, a damaged copy): the renderer renders what is there, says
// so in one line and succeeds; a header that leaves no audio at all is refused.
TEST (Renderer, DamagedHeadersRenderOnlyTheAudioThatIsThere)
{
    constexpr double rate = 48000;
    constexpr int frames = 3 * 4096;  // three whole blocks of the FLAC writer at its usual level

    const auto noise = KestraneTest::noise (2, frames, 5);

    // A good file is written, `damage` spoils its bytes, and the render is checked against
    // framesThere.
    struct Case
    {
        const char* name;
        const char* extension;
        std::function<void (DamagedFile&)> damage;
        int framesThere;        // frames of the input still in the file; -1: refused
        const char* announced;  // the header's claim, as the warning gives it
        bool tail;
    };

    // The announced numbers follow from 4 bytes per 16-bit stereo frame: 1846069760 / 4 =
    // 461517440, and 0xffffffff / 4 = 1073741823, rounded down. The cut WAV keeps 1000 frames and
    // 3 stray bytes that make no frame. In FLAC the sample count has 36 bits, the low half of byte
    // 21 and bytes 22 to 25, so the first part is cleared and 872000000 put in the rest. Cutting
    // 100 bytes off a FLAC spoils its last block of 4096, which leaves 8192 frames.
    const Case cases[] = {
        { "WAV data chunk claiming 1.8 GB", ".wav",
          [] (DamagedFile& f)
          { f.putLittleEndian (f.find ("data") + 4, 1846069760u); },
          frames, "461517440 samples", false },
        { "WAV data chunk claiming 0xFFFFFFFF bytes, with the tail", ".wav",
          [] (DamagedFile& f)
          { f.putLittleEndian (f.find ("data") + 4, 0xffffffffu); },
          frames, "1073741823 samples", true },
        { "WAV cut inside its audio", ".wav",
          [] (DamagedFile& f)
          { f.bytes.setSize (f.find ("data") + 8 + 1000 * 4 + 3); },
          1000, "12288 samples", false },
        { "AIFF sound chunk and frame count claiming 2^31 - 1", ".aiff",
          [] (DamagedFile& f)
          { f.putBigEndian (f.find ("COMM") + 10, 0x7fffffffu);
                                // An AIFF sound chunk begins with 8 bytes of offset and block
                                // size, which are not audio: (0x7ffffff0 - 8) / 4 = 536870906
                                // samples. The frame count in COMM, 10 bytes after the tag, is
                                // raised too, so that both fields make a huge claim.
                                f.putBigEndian (f.find ("SSND") + 4, 0x7ffffff0u); },
          frames, "536870906 samples", false },
        { "FLAC whose header claims 872 million samples", ".flac",
          [] (DamagedFile& f)
          { auto* b = static_cast<juce::uint8*> (f.bytes.getData()); b[21] &= 0xf0; f.putBigEndian (22, 872000000u); },
          frames, "872000000 samples", false },
        { "FLAC cut inside its last frame", ".flac",
          [] (DamagedFile& f)
          { f.bytes.setSize (f.bytes.getSize() - 100); },
          2 * 4096, "12288 samples", false },
        { "WAV header announcing audio the file does not have", ".wav",
          [] (DamagedFile& f)
          { f.bytes.setSize (f.find ("data") + 8); },
          -1, "12288 samples", false },
        { "WAV of 20 KB whose bext chunk claims 1.3 GB", ".wav",
          [] (DamagedFile& f)
          {
              // Broadcast WAV metadata placed before the audio, whose size field
              // claims 1,300,000,000 bytes; 0.1 s of the audio follows.
              const auto data = f.find ("data");
              juce::MemoryOutputStream bytes;
              // Keeps what stands before the data chunk, which includes the format chunk, so the
              // file is damaged only in the chunk that comes next.
              bytes.write (f.bytes.getData(), data);
              bytes.write ("bext", 4);
              bytes.writeInt (1300000000);
              // Only 600 bytes follow where 1,300,000,000 are announced. A reader that believes
              // the size skips past the end of the file and never reaches the data chunk, which is
              // why this row expects a refusal.
              bytes.writeRepeatedByte (0, 600);
              bytes.write ("data", 4);
              bytes.writeInt (4800 * 4);
              // The + 8 steps over the old tag and size, as new ones were just written. 4800
              // frames of 4 bytes are 19200 bytes.
              bytes.write (static_cast<const char*> (f.bytes.getData()) + data + 8, 4800 * 4);
              f.bytes = bytes.getMemoryBlock();
              // The file's overall size is set right again, not counting the first 8 bytes, so the
              // bext chunk's size is the one false claim.
              f.putLittleEndian (4, (juce::uint32) f.bytes.getSize() - 8); },
          -1, nullptr, false },
        { "WAV cut inside its format chunk", ".wav",
          [] (DamagedFile& f)
          { f.bytes.setSize (f.find ("fmt ") + 12); },
          -1, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scratch scratch;
        const auto in = scratch / (juce::String ("in") + c.extension);
        const auto out = scratch / (juce::String ("out") + c.extension);
        ASSERT_TRUE (writeFile (in, noise, rate, formatFor (c.extension, 16)));

        DamagedFile file;
        ASSERT_TRUE (in.loadFileAsData (file.bytes));
        c.damage (file);
        ASSERT_TRUE (in.replaceWithData (file.bytes.getData(), file.bytes.getSize()));

        auto line = commandLine ({ in.getFullPathName().toStdString(), out.getFullPathName().toStdString() });
        if (c.tail)
            line.push_back ("--tail");
        // Read just before and just after the run, so that only this render falls between the two
        // readings.
        const auto cpuBefore = endedChildrenCpuSeconds();
        const auto run = TestCommands::run (line);
        const auto seconds = endedChildrenCpuSeconds() - cpuBefore;

        // Fast and small, whatever the header claims: measured in the render's
        // own CPU time, which other work on a loaded machine does not stretch.
        EXPECT_LT (seconds, slowestHostileFile) << run.err;
        rusage children {};
        // Unlike the times, ru_maxrss is not a sum but the size of the largest child so far. Linux
        // gives it in kB, so the limit is 100 MB and holds for the programs started earlier in
        // this process as well.
        getrusage (RUSAGE_CHILDREN, &children);
        if (! sanitized)
        {
            EXPECT_LT (children.ru_maxrss, 100 * 1024) << "kB resident";
        }

        // Holds for both outcomes: either one warning or one error.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;

        if (c.framesThere < 0)
        {
            EXPECT_EQ (run.exitCode, 1) << run.err;
            EXPECT_EQ (run.err.rfind ("kestrane-render: ", 0), 0u) << run.err;
            // Rows without a claim fail before a length is known, so only the form of the message
            // is checked for them.
            if (c.announced != nullptr)
            {
                EXPECT_NE (run.err.find (std::string ("announces ") + c.announced), std::string::npos) << run.err;
            }
            EXPECT_FALSE (out.exists());
            continue;
        }

        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.err.rfind ("kestrane-render: warning: ", 0), 0u) << run.err;
        EXPECT_NE (run.err.find (std::string ("announces ") + c.announced), std::string::npos) << run.err;
        EXPECT_NE (run.err.find ("holds only " + std::to_string (c.framesThere) + " samples"), std::string::npos) << run.err;

        // Rounded to 16 bits first, as the file's samples were, and then cut to the frames still
        // there. With a tail, the silence therefore begins where the real audio ends, not where
        // the header said it would.
        const auto input = firstFrames (asStoredIn (formatFor (c.extension, 16), noise, rate), c.framesThere);
        const auto expected = asStoredIn (formatFor (c.extension, 16), processedByThePlugIn (input, rate, -1, {}, 512, c.tail), rate);
        const auto written = readFile (out);
        juce::String difference;
        EXPECT_TRUE (sameSamples (written.audio, expected, difference)) << difference;
    }
}

// libsndfile 1.2.0 loops forever reading this 1.8 KB WAV's header (LIST and
// bext chunks the audio-input fuzzer bent into each other): the renderer gives
// up after a few seconds, with one line, exit 1 and no file.
TEST (Renderer, HeaderLibsndfileCannotFinishIsRefusedInSeconds)
{
    Scratch scratch;
    const auto output = scratch / "out.wav";
    // Wall-clock time here, not CPU time, because what matters is how long a user waits. The
    // steady clock is not moved by changes to the system's time.
    const auto started = std::chrono::steady_clock::now();
    const auto run = TestCommands::run (commandLine ({ KESTRANE_TEST_DATA_DIR "/libsndfile-loops-on-this-header.wav", output.getFullPathName().toStdString() }));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.err.find ("libsndfile did not finish reading its header within 5 s"), std::string::npos) << run.err;
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Well above the 5 s limit in the message, so a busy machine does not fail it, while a render
    // that hangs does.
    EXPECT_LT (seconds, 15.0);
    // The input lies outside the scratch folder, so an empty folder means neither an output nor a
    // temporary file was left.
    EXPECT_TRUE (scratch.contents().isEmpty());
}

// Help that was asked for is a result and not an error, so it goes to standard output with status
// 0. The list is kept by hand: an option, program or format added to the renderer is checked only
// once its name is added here.
TEST (Renderer, HelpDescribesEveryOptionAndExitsCleanly)
{
    const auto run = TestCommands::run (commandLine ({ "--help" }));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");

    for (auto* text : { "Usage: kestrane-render IN OUT", "--program", "--size", "--amount", "--density", "--tone",
                        "--output-gain", "--tail", "--block", "--quality", "--dither", "--version", "Air", "Booth", "Snap", "Hall",
                        "Plate", "Exit status", ".wav", ".w64", ".rf64", ".aiff", ".flac", ".caf", ".ogg", ".opus", ".mp3",
                        "bext", "cue points", "--type", "--rate", "--channels", "--out-dir", "--jobs", ".au", ".raw", "libsoxr",
                        "standard input", "0xFFFFFFFF", "UTF-8" })
        EXPECT_NE (run.out.find (text), std::string::npos) << text;
}

// The version is the build's own, printed alone so that scripts can read it.
TEST (Renderer, VersionIsTheBuildsOwn)
{
    const auto run = TestCommands::run (commandLine ({ "--version" }));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
    // The whole output is compared, so a program name before the number or a second line would
    // fail.
    EXPECT_EQ (run.out, std::string (JucePlugin_VersionString) + "\n");
}

// A bar only helps on a terminal and for files that take a moment; piped or
// short, the renderer says nothing.
TEST (Renderer, ProgressBarOnlyOnATerminalForLongFiles)
{
    Scratch scratch;
    const auto longInput = scratch / "long.wav";
    const auto shortInput = scratch / "short.wav";
    // Half scale: nothing clips, so nothing is said.
    auto longSignal = testSignal (2, 48000 * 8), shortSignal = testSignal (2, 48000 * 2);
    longSignal.applyGain (0.5f);
    shortSignal.applyGain (0.5f);
    ASSERT_TRUE (writeFile (longInput, longSignal, 48000, wav | i16));
    ASSERT_TRUE (writeFile (shortInput, shortSignal, 48000, wav | i16));

    // Standard error is captured rather than shown on a terminal here, so even the long file must
    // not draw a bar.
    const auto piped = TestCommands::run (commandLine ({ longInput.getFullPathName().toStdString(), (scratch / "a.wav").getFullPathName().toStdString() }));
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.err, "");

    // `script` gives the program a terminal and copies what it draws there. It
    // needs a pseudo-terminal of the system's (in a chroot, /dev/pts mounted).
    const auto probe = TestCommands::run ({ "script", "-qefc", "true", "/dev/null" });
    // Checks the environment by itself first, so that a machine without pseudo-terminals is
    // reported as that and not as a missing progress bar.
    ASSERT_EQ (probe.exitCode, 0) << "script cannot open a terminal here: " << probe.err;

    const auto onTerminal = [&] (const juce::File& input)
    {
        // `script` takes the command as one string for a shell, so the file names are quoted;
        // passed bare, a space in a path would split it.
        const auto command = juce::String (renderer) + " " + input.getFullPathName().quoted() + " "
                             + (scratch / "b.wav").getFullPathName().quoted();
        // With -e `script` returns the command's own exit status, and its typescript goes to
        // /dev/null. What the terminal shows arrives in `out`, whether the renderer drew it on
        // standard output or standard error.
        return TestCommands::run ({ "script", "-qefc", command.toStdString(), "/dev/null" });
    };

    const auto longOnTerminal = onTerminal (longInput);
    EXPECT_EQ (longOnTerminal.exitCode, 0) << longOnTerminal.out << longOnTerminal.err;
    EXPECT_NE (longOnTerminal.out.find ("] 100%"), std::string::npos) << longOnTerminal.out;
    // The finished bar is filled over its whole width, which is taken from ProgressBar so that a
    // new width needs no change here.
    EXPECT_NE (longOnTerminal.out.find ("[" + std::string (ProgressBar::width, '#') + "]"), std::string::npos);

    const auto shortOnTerminal = onTerminal (shortInput);
    EXPECT_EQ (shortOnTerminal.exitCode, 0);
    // Not a single percent sign, so a bar drawn only briefly would be found too.
    EXPECT_EQ (shortOnTerminal.out.find ('%'), std::string::npos) << shortOnTerminal.out;
}

// Ctrl-C in the middle of a render: the output is as it was before (here an
// older file of the same name), and nothing half-written is left beside it.
TEST (Renderer, InterruptedRenderLeavesTheOldOutputAlone)
{
    Scratch scratch;
    const auto input = scratch / "minute.wav";
    const auto output = scratch / "out.wav";
    // A minute of sound, together with the one-sample blocks below, leaves enough time for the
    // signal to arrive in the middle of the render.
    ASSERT_TRUE (writeFile (input, testSignal (2, 48000 * 60), 48000, wav | f32));
    ASSERT_TRUE (output.replaceWithText ("an older render"));

    // One-sample blocks make the render take seconds rather than a fraction of one.
    TestCommands::Running running (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--block", "1" }));
    ASSERT_TRUE (running.started());

    // Counts files whose names begin with a dot: the renderer writes into such a file beside the
    // output until it is done.
    const auto hiddenFiles = [&]
    { return scratch.folder.getFile().findChildFiles (juce::File::findFiles, false, ".*").size(); };
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The signal must not be sent before the temporary file exists, or there would be nothing to
    // clean up and the last check would pass without proof. The deadline of 20 s keeps a render
    // that never starts from hanging the test.
    while (hiddenFiles() == 0 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    ASSERT_EQ (hiddenFiles(), 1) << "the render never started writing";
    running.signal (SIGINT);
    const auto run = running.finish();

    // 128 plus the signal's number, 2 for SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ (run.exitCode, 130);
    EXPECT_EQ (run.err, "kestrane-render: interrupted; " + output.getFullPathName().toStdString() + " was not written\n");
    EXPECT_EQ (output.loadFileAsString(), "an older render");
    EXPECT_EQ (hiddenFiles(), 0);
}

// The command line itself: both spellings of an option, names after "--",
// paths relative to where the program runs.
TEST (RendererOptions, ReadsTheCommandLine)
{
    // Used only to resolve relative names; parse is handed the folder, so the result does not
    // depend on where the test runs.
    const auto here = juce::File ("/tmp/work");
    RenderOptions options;
    // An empty string means success, anything else is the error message. After "--" an argument is
    // a file name even if it starts with dashes, so "--b.wav" becomes the output.
    EXPECT_EQ (RenderOptions::parse ({ "--tone=5 kHz", "a.wav", "--size", "Hall 86%", "--tail", "--block=64", "--", "--b.wav" }, here, options), "");
    EXPECT_EQ (options.input, here.getChildFile ("a.wav"));
    EXPECT_EQ (options.output, here.getChildFile ("--b.wav"));
    // The name as typed is kept beside the resolved file, so messages can repeat what the user
    // wrote.
    EXPECT_EQ (options.outputName, "--b.wav");
    // Only the plug-in's settings are collected, in the order given and as text; --tail and
    // --block go into fields of their own.
    ASSERT_EQ (options.values.size(), 2u);
    EXPECT_EQ (options.values[0], std::make_pair (juce::String ("tone"), juce::String ("5 kHz")));
    EXPECT_EQ (options.values[1], std::make_pair (juce::String ("size"), juce::String ("Hall 86%")));
    EXPECT_TRUE (options.appendTail);
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_FALSE (options.showHelp);

    RenderOptions negative;
    // A value may begin with a dash: the argument after --output-gain is taken as its value and
    // not as another option.
    EXPECT_EQ (RenderOptions::parse ({ "a.wav", "b.wav", "--output-gain", "-3" }, here, negative), "");
    EXPECT_EQ (negative.values.front().second, "-3");
    // The default block size, which the tests above rely on when they pass 512 for a command line
    // without --block.
    EXPECT_EQ (negative.blockSize, 512);

    // The options that describe a stream describe the input before IN and
    // the output after it, as sox takes them; a batch's own are not passed on.
    RenderOptions streams;
    // --rate and --type each appear on both sides of IN, so the checks below show that 44100 and
    // raw go to the input and 48000 and flac to the output.
    EXPECT_EQ (RenderOptions::parse ({ "--type", "raw", "--rate=44100", "--channels", "2", "--bits", "24", "-", "-", "--rate", "48000", "--type", "FLAC" },
                                     here, streams),
               "");
    EXPECT_TRUE (streams.readsStandardInput() && streams.writesStandardOutput());
    EXPECT_EQ (streams.rawInput.rate, 44100);
    EXPECT_EQ (streams.rawInput.channels, 2);
    EXPECT_EQ (streams.rawInput.format(), SF_FORMAT_RAW | SF_FORMAT_PCM_24);
    EXPECT_EQ (streams.outputRate, 48000);
    // The type was typed as FLAC; it is stored in lower case, so later code has one spelling to
    // compare with.
    EXPECT_EQ (streams.outputType, "flac");

    RenderOptions batch;
    // With --out-dir each plain name is an input, the last one too, where a single render would
    // take the last as OUT.
    EXPECT_EQ (RenderOptions::parse ({ "a.wav", "b.flac", "c.wav", "--out-dir", "out", "--jobs", "3", "--type", "ogg", "--size", "0.5", "--tail" }, here, batch), "");
    EXPECT_TRUE (batch.isBatch());
    EXPECT_EQ (batch.inputNames, juce::StringArray ({ "a.wav", "b.flac", "c.wav" }));
    EXPECT_EQ (batch.outputDirectory, here.getChildFile ("out"));
    EXPECT_EQ (batch.jobs, 3);
    // Settings and --tail are handed on for each file, while --out-dir, --jobs and --type are left
    // out, as they concern the batch as a whole.
    EXPECT_EQ (batch.argumentsAfterInput, juce::StringArray ({ "--size", "0.5", "--tail" }));

    RenderOptions help;
    // Only one file name is given, yet this counts as success: a request for help is answered even
    // when the rest of the command line is incomplete.
    EXPECT_EQ (RenderOptions::parse ({ "a.wav", "--size", "2", "-h" }, here, help), "");
    EXPECT_TRUE (help.showHelp);
}
