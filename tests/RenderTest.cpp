// kestrane-render, run as a user runs it: the program is started with a
// command line, and its files, messages and exit status are checked.

#include "CommandRunner.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "TestSignals.h"
#include "core/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
    // The path comes in as a macro from the build, so the tests start the program that was built
    // along with them. commandLine and the failure test both put it first in the argument list.
    const std::string renderer = KESTRANE_RENDER_BINARY;

    /** A fresh folder for one test's files, removed afterwards. */
    struct Scratch
    {
        // Holds only an unused name in the temporary folder until the constructor makes a
        // directory of it. The directory goes when this member is destroyed, so paths handed out
        // by operator/ are good only while the Scratch lives.
        juce::TemporaryFile folder;
        Scratch() { folder.getFile().createDirectory(); }
        juce::File operator/ (const juce::String& name) const { return folder.getFile().getChildFile (name); }

        /** Every file and folder in it, hidden ones included. */
        juce::Array<juce::File> contents() const
        {
            // The search is not recursive: a file added inside a subfolder does not show up in
            // this list.
            auto files = folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, false);
            // The order in which a directory is read is not fixed. Sorting lets two listings be
            // compared with a plain ==, as the failure test does before and after each run.
            files.sort();
            return files;
        }
    };

    // Chooses a format by its extension, dot included and in lower case. Anything else falls
    // through to WAV, so a new format needs its own branch here or its files will be written and
    // read as WAV.
    std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& extension)
    {
        if (extension == ".aiff")
            return std::make_unique<juce::AiffAudioFormat>();
        if (extension == ".flac")
            return std::make_unique<juce::FlacAudioFormat>();
        return std::make_unique<juce::WavAudioFormat>();
    }

    /** Noise bursts and clicks with silence between, the same for a given seed. */
    juce::AudioBuffer<float> testSignal (int channels, int length, int seed = 7)
    {
        // One generator runs on from channel to channel, so the channels carry different noise.
        juce::AudioBuffer<float> signal (channels, length);
        signal.clear();
        juce::Random random (seed);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < length; ++i)
            {
                // Noise fills the first 2000 of every 6000 samples. At 8000 Hz the quarter second
                // used by the format test is 2000 samples, hence one burst and no silence.
                const bool burst = (i / 2000) % 3 == 0;
                // Clicks fall at 17, 3018, 6019, 9020 and so on in channel 0, and five samples
                // later in each further channel, so swapped channels would show. Where a click
                // falls inside a burst, as 17 and 6019 do, the noise takes its place.
                const bool click = i % 3001 == 17 + channel * 5;
                signal.setSample (channel, i, burst ? 0.7f * (random.nextFloat() * 2.0f - 1.0f) : (click ? 0.9f : 0.0f));
            }

        return signal;
    }

    // Returns false if the format cannot write this rate, channel count or depth, or if the
    // writing fails. Callers assert on it, since every later check depends on the input file. For
    // WAV, 32 bits means floating point.
    bool writeFile (const juce::File& file, const juce::AudioBuffer<float>& signal, double rate, int bits)
    {
        // A FileOutputStream opened on an existing file starts at its end, so without this a
        // second write would be appended to the first.
        file.deleteFile();
        auto format = formatFor (file.getFileExtension());
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) signal.getNumChannels(), bits, {}, 0));

        if (writer == nullptr)
            return false;

        // A writer that was created owns the stream, so the unique_ptr has to let go or it would
        // be deleted twice. On the failure path above, the stream is still ours and is freed
        // there.
        stream.release();
        // The header gets its final sizes when the writer is destroyed on return, so the file is
        // complete only after this function has ended.
        return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }

    // Audio with the properties of the file it came from. A default one, with no channels and a
    // rate of 0, stands for a file no reader could open, and then fails the comparisons that
    // follow.
    struct Decoded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0;
        int bits = 0;
        bool isFloat = false;
        juce::String formatName;
    };

    // Takes the reader over and loads the whole file at once; the lengths are cut to int, which is
    // ample for the short files made here.
    Decoded decode (std::unique_ptr<juce::AudioFormatReader> reader)
    {
        Decoded decoded;
        if (reader == nullptr)
            return decoded;

        // The buffer takes its shape from the reader, so a file of the wrong length or channel
        // count is caught by the shape check in sameSamples.
        decoded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&decoded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        decoded.rate = reader->sampleRate;
        decoded.bits = (int) reader->bitsPerSample;
        // Depth alone does not tell 32-bit float from 32-bit integer samples, so the kind is kept
        // beside it.
        decoded.isFloat = reader->usesFloatingPointData;
        decoded.formatName = reader->getFormatName();
        return decoded;
    }

    Decoded readFile (const juce::File& file)
    {
        auto format = formatFor (file.getFileExtension());
        // The reader takes the stream over. The last argument has the format delete it if no
        // reader can be made, so release leaks nothing either way.
        return decode (std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (file.createInputStream().release(), true)));
    }

    /** What the samples become once written in a format and read back. */
    juce::AudioBuffer<float> asStoredIn (const juce::String& extension, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        // Integer formats round and clip, so a computed result has to take the same trip before it
        // can be compared bit for bit with a file.
        auto format = formatFor (extension);
        juce::MemoryBlock memory;
        {
            // The inner block ends the writer before the memory is read. Its destruction completes
            // the header, and the stream it owns then trims the memory block to the bytes really
            // written.
            auto stream = std::make_unique<juce::MemoryOutputStream> (memory, false);
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
            // ASSERT_NE would not compile here, because it returns without a value from a function
            // that must return one. Hence the expectation followed by an explicit return of an
            // empty buffer.
            EXPECT_NE (writer, nullptr);
            if (writer == nullptr)
                return {};
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        // The input stream reads the block in place without copying it, so memory has to outlive
        // the reader, which is gone by the end of this statement.
        return decode (std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (new juce::MemoryInputStream (memory, false), true))).audio;
    }

    // One parameter and the text a user would type for it. The text is turned into a value by the
    // parameter itself, the same way for every setting.
    struct Setting
    {
        const char* parameterId;
        const char* text;
    };

    /** The plug-in's processor driven as a host drives it: program, then values,
        then buses, rate and blocks, with silence after the input for the tail. */
    juce::AudioBuffer<float> processedByThePlugIn (const juce::AudioBuffer<float>& input, double rate, int program,
                                                   const std::vector<Setting>& settings, int blockSize, bool tail)
    {
        KestraneAudioProcessor processor;
        // A negative number leaves the processor on the program it starts with, which is what a
        // command line without --program is compared against.
        if (program >= 0)
            processor.setCurrentProgram (program);

        // Values go in after the program so that a program change cannot overwrite them; the AIFF
        // row of the format test gives both.
        for (const auto& setting : settings)
        {
            // The id has to be one the processor knows, as getParameter gives null for others and
            // the next line uses the pointer directly.
            auto* parameter = processor.parameters.tree().getParameter (setting.parameterId);
            // getValueForText gives the normalised 0 to 1 value that setValueNotifyingHost
            // expects, not a figure in Hz or dB.
            parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
        }

        const auto channels = input.getNumChannels();
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The braces hold the input buses, then the output buses. The layout has to be in place
        // before prepareToPlay, which may size its state by it.
        processor.setBusesLayout ({ { layout }, { layout } });
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);

        // Asked for only once the settings and rate are in place, in case the tail depends on
        // them. Rounding up keeps a last partial sample: 0.0101 s at 44100 Hz is 445.41 samples
        // and becomes 446.
        const auto tailLength = tail ? (int) std::ceil (processor.getTailLengthSeconds() * rate) : 0;
        juce::AudioBuffer<float> output (channels, input.getNumSamples() + tailLength);
        // A new AudioBuffer holds undefined samples. The zeros left after the input is copied in
        // are the silence that the tail is rendered from.
        output.clear();
        for (int channel = 0; channel < channels; ++channel)
            output.copyFrom (channel, 0, input, channel, 0, input.getNumSamples());

        juce::MidiBuffer midi;
        for (int position = 0; position < output.getNumSamples(); position += blockSize)
        {
            // The block points into output rather than copying it, so processBlock replaces the
            // input with the result in place. The last block may be shorter: 11025 samples in
            // blocks of 64 make 172 full ones and one of 17.
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), channels, position,
                                            std::min (blockSize, output.getNumSamples() - position));
            processor.processBlock (block, midi);
        }

        return output;
    }

    // Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits are equal.
    // firstDifference is written only when the result is false.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::String& firstDifference)
    {
        // The shapes are settled first, because the loops below take their limits from a alone and
        // would read past the end of a shorter b.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        {
            firstDifference = "shape " + juce::String (a.getNumChannels()) + "x" + juce::String (a.getNumSamples())
                              + " vs " + juce::String (b.getNumChannels()) + "x" + juce::String (b.getNumSamples());
            return false;
        }

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (channel) + i, b.getReadPointer (channel) + i, sizeof (float)) != 0)
                {
                    // Nine decimals are enough to show a difference in the last bit of samples
                    // near full scale, which lie about 0.00000006 apart.
                    firstDifference = "channel " + juce::String (channel) + " sample " + juce::String (i) + ": "
                                      + juce::String (a.getSample (channel, i), 9) + " vs " + juce::String (b.getSample (channel, i), 9);
                    return false;
                }

        return true;
    }

    // Puts the program in front, as the runner takes the complete argument list.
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
    // Each row describes one render twice, as settings for the processor and as options for the
    // program, so a change to one side needs the same change on the other.
    struct Case
    {
        const char* file;
        int channels;
        double rate;
        int bits;
        int program;  // -1: none given
        std::vector<Setting> settings;
        std::vector<std::string> options;  // the same, as typed
        // Must match --block where it is given; rows without it use 512, the default checked in
        // the options test.
        int blockSize;
        bool tail;
    };

    // Between them the rows cover both spellings of an option, and programs given by number, by
    // name and by name in lower case: "booth" is program 1. Sizes such as 37 and 1000 leave a
    // short last block.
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
        Scratch scratch;
        const auto input = scratch / (juce::String ("in-") + c.file);
        const auto output = scratch / (juce::String ("out-") + c.file);
        // A quarter of a second at the row's own rate: 2000 samples at 8000 Hz, 48000 at 192000
        // Hz.
        ASSERT_TRUE (writeFile (input, testSignal (c.channels, (int) (c.rate * 0.25)), c.rate, c.bits));

        auto line = commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString() });
        line.insert (line.end(), c.options.begin(), c.options.end());
        const auto run = TestCommands::run (line);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        if (run.exitCode != 0)
            continue;  // the other rows still run
        EXPECT_EQ (run.err, "");
        EXPECT_EQ (run.out, "");

        // The expected result starts from the file as read back, not from testSignal, because the
        // program too sees only the samples as rounded to the file's depth.
        const auto dry = readFile (input);
        // Not const, since head below needs write pointers into its audio.
        auto written = readFile (output);
        EXPECT_EQ (written.formatName, dry.formatName);
        EXPECT_EQ (written.rate, c.rate);
        EXPECT_EQ (written.bits, c.bits);
        EXPECT_EQ (written.isFloat, c.bits == 32);

        const auto processed = processedByThePlugIn (dry.audio, c.rate, c.program, c.settings, c.blockSize, c.tail);
        // Float WAV keeps every bit, so the processor's output is compared directly. For lower
        // depths it goes through the same encoder first, which gives both sides the same rounding
        // and clipping.
        const auto expected = c.bits == 32 ? processed : asStoredIn (output.getFileExtension(), processed, c.rate, c.bits);
        juce::String difference;
        EXPECT_TRUE (sameSamples (written.audio, expected, difference)) << difference;

        // The room is really there: the wet file is not the dry one, and rings on after it when asked.
        EXPECT_GT (written.audio.getNumSamples(), c.tail ? dry.audio.getNumSamples() + (int) (c.rate * 0.1) : dry.audio.getNumSamples() - 1);
        // A view of the part that lines up with the input. Comparing the whole file would report a
        // difference from the tail's extra length alone and prove nothing about the sound.
        juce::AudioBuffer<float> head (written.audio.getArrayOfWritePointers(), c.channels, 0, dry.audio.getNumSamples());
        EXPECT_FALSE (sameSamples (head, dry.audio, difference));
    }
}

// Each way a render can fail: one line on standard error naming the problem,
// its exit status, nothing on standard output, and no output file at all.
TEST (Renderer, EachFailureExplainsItselfAndLeavesNoOutput)
{
    struct Case
    {
        std::vector<std::string> arguments;  // IN, OUT and the scratch files are filled in below
        // 2 for a command line that is wrong in itself, 1 for a file that cannot be read, rendered
        // or written.
        int exitCode;
        // Looked for anywhere in the message, so a row may quote just the telling part of a longer
        // line.
        const char* message;
    };

    // Files appear in the messages as they were typed, which is why the rows use relative names.
    // "512x" makes sure that a number followed by other characters is not read as 512, and "-30"
    // that a negative value is not taken for an option.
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
        { { "IN", "out.flac" }, 2, "out.flac: the output is written as WAV, like the input, so give it a name ending in .wav" },
        { { "missing.wav", "OUT" }, 1, "cannot read missing.wav: no such file" },
        { { "notes.wav", "OUT" }, 1, "cannot read notes.wav: not a WAV, AIFF or FLAC file" },
        { { "folder", "OUT" }, 1, "cannot read folder: it is a folder" },
        { { "IN", "no-such-folder/out.wav" }, 1, "cannot write no-such-folder/out.wav: " },
        { { "IN", "folder" }, 1, "cannot write folder: it is a folder" },
        { { "three.wav", "OUT" }, 1, "three.wav has 3 channels; kestrane-render takes mono or stereo files" },
        { { "slow.wav", "OUT" }, 1, "slow.wav is at 4000 Hz; the plug-in runs at 8000 to 192000 Hz" },
        { { "fast.wav", "OUT" }, 1, "fast.wav is at 384000 Hz" },
        { { "int32.wav", "OUT" }, 1, "int32.wav holds 32-bit integer samples, which WAV output cannot keep" },
    };

    // One folder serves all rows, which works because no row may change what is in it.
    Scratch scratch;
    const auto folder = scratch.folder.getFile();
    ASSERT_TRUE (writeFile (scratch / "in.wav", testSignal (2, 4000), 48000, 16));
    ASSERT_TRUE (writeFile (scratch / "three.wav", testSignal (3, 4000), 48000, 16));
    // This rate and the 384000 Hz below lie on either side of the accepted 8000 to 192000 Hz.
    ASSERT_TRUE (writeFile (scratch / "slow.wav", testSignal (1, 4000), 4000, 16));
    ASSERT_TRUE (writeFile (scratch / "fast.wav", testSignal (1, 4000), 384000, 16));
    ASSERT_TRUE ((scratch / "notes.wav").replaceWithText ("not audio"));
    ASSERT_TRUE ((scratch / "folder").createDirectory());

    // The framework writes no 32-bit integer WAV, so this one is put together by hand.
    {
        juce::MemoryOutputStream wav;
        const int frames = 100, bytes = frames * 4;
        wav.write ("RIFF", 4);
        // The RIFF size counts all that follows this field: 4 bytes of "WAVE", 24 of format chunk
        // and 8 of data chunk header make 36, plus 400 bytes of samples. writeInt and writeShort
        // write little-endian, as WAV requires.
        wav.writeInt (36 + bytes);
        wav.write ("WAVE", 4);
        wav.write ("fmt ", 4);
        wav.writeInt (16);
        // Format tag 1 marks integer PCM; the next field is the channel count.
        wav.writeShort (1);
        wav.writeShort (1);
        wav.writeInt (48000);
        // Bytes per second, then bytes per frame and bits per sample: with one channel of 32 bits
        // a frame is 4 bytes.
        wav.writeInt (48000 * 4);
        wav.writeShort (4);
        wav.writeShort (32);
        wav.write ("data", 4);
        wav.writeInt (bytes);
        // The largest sample, 99 times 1000000, still fits in 32 bits.
        for (int i = 0; i < frames; ++i)
            wav.writeInt (i * 1000000);
        ASSERT_TRUE ((scratch / "int32.wav").replaceWithData (wav.getData(), wav.getDataSize()));
    }

    // Taken once all inputs exist, so anything that differs later was made by a run. Hidden files
    // count too, which catches temporary ones left behind.
    const auto before = scratch.contents();

    for (const auto& c : cases)
    {
        std::vector<std::string> line { renderer };
        for (auto argument : c.arguments)
            line.push_back (argument == "IN" ? "in.wav" : argument == "OUT" ? "out.wav"
                                                                            : argument);

        std::string trace;
        for (const auto& argument : c.arguments)
            trace += argument + " ";
        SCOPED_TRACE (trace);
        // The program inherits the working directory, and the relative names resolve against it.
        // It belongs to the whole test process, so it is put back straight after the run, before
        // any check.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        const auto run = TestCommands::run (line);
        previous.setAsCurrentWorkingDirectory();

        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ (run.err.rfind ("kestrane-render: ", 0), 0u) << run.err;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << "said: " << run.err;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ (run.out, "");
        // Compares paths, not contents: it notices files that were added or removed, not one that
        // was rewritten.
        EXPECT_EQ (scratch.contents(), before) << "files were left behind";
    }
}

namespace
{
    /** A file's bytes with a 32-bit field overwritten, as damage or a crashed recorder leaves it. */
    struct DamagedFile
    {
        juce::MemoryBlock bytes;

        // Gives the offset of the first match, so the tag must not occur earlier in the file by
        // chance. It searches by length because the bytes contain zeros, which would end a C
        // string.
        size_t find (const char* tag) const
        {
            const auto* data = static_cast<const char*> (bytes.getData());
            const auto* found = std::search (data, data + bytes.getSize(), tag, tag + std::strlen (tag));
            EXPECT_NE (found, data + bytes.getSize()) << tag;
            return (size_t) (found - data);
        }

        // WAV stores its sizes in this order; AIFF and FLAC use the big-endian one below.
        void putLittleEndian (size_t at, juce::uint32 value) { writeBytes (at, value, false); }
        void putBigEndian (size_t at, juce::uint32 value) { writeBytes (at, value, true); }

        void writeBytes (size_t at, juce::uint32 value, bool bigEndian)
        {
            auto* data = static_cast<juce::uint8*> (bytes.getData());
            // For 0x7fffffff, big-endian order shifts by 24 first and stores 0x7f at the lowest
            // address; little-endian order stores it last.
            for (int i = 0; i < 4; ++i)
                data[at + (size_t) i] = (juce::uint8) (value >> (8 * (bigEndian ? 3 - i : i)));
        }
    };

    // Copies the start of every channel; frames must not exceed the length of audio.
    juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& audio, int frames)
    {
        juce::AudioBuffer<float> part (audio.getNumChannels(), frames);
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            part.copyFrom (channel, 0, audio, channel, 0, frames);
        return part;
    }
}

// A header that announces more audio than the file holds (a recorder that
// crashed mid-take, a damaged copy): the renderer renders what is there, says
// so in one line and succeeds; a header that leaves no audio at all is refused.
TEST (Renderer, DamagedHeadersRenderOnlyTheAudioThatIsThere)
{
    constexpr double rate = 48000;
    constexpr int frames = 3 * 4096;  // three whole blocks of the FLAC writer at its usual level

    // Stereo at 16 bits makes 4 bytes a frame, the factor behind the byte counts in the rows
    // below.
    const auto noise = KestraneTest::noise (2, frames, 5);

    struct Case
    {
        const char* name;
        const char* extension;
        std::function<void (DamagedFile&)> damage;
        // Whole frames only: the WAV cut 1000 * 4 + 3 bytes into its audio keeps 1000 and drops
        // the 3 stray bytes. The FLAC file that loses its last 100 bytes loses its whole third
        // block, leaving 8192.
        int framesThere;        // frames of the input still in the file; -1: refused
        // The claimed bytes divided by 4 and rounded down: 1846069760 gives 461517440, and
        // 0xffffffff gives 1073741823. It is null where the header breaks off before any claim can
        // be read.
        const char* announced;  // the header's claim, as the warning gives it
        bool tail;
    };

    // A WAV chunk has its size 4 bytes after the tag and its content 8 bytes after it. The FLAC
    // sample count has 36 bits: the low half of byte 21 and bytes 22 to 25. Clearing that half
    // while keeping the other, which belongs to the sample depth, leaves exactly the number
    // written at 22.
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
                                // The frame count sits 10 bytes after "COMM", past the tag, the
                                // size and the channel count. Both claims are raised, and the
                                // figure expected is the one from this chunk's size: 0x7ffffff0 /
                                // 4 = 536870908.
                                f.putBigEndian (f.find ("SSND") + 4, 0x7ffffff0u); },
          frames, "536870908 samples", false },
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
        // Written intact first, then loaded, damaged in memory and written back, so each row
        // differs from a good file only by its own damage.
        ASSERT_TRUE (writeFile (in, noise, rate, 16));

        DamagedFile file;
        ASSERT_TRUE (in.loadFileAsData (file.bytes));
        c.damage (file);
        ASSERT_TRUE (in.replaceWithData (file.bytes.getData(), file.bytes.getSize()));

        auto line = commandLine ({ in.getFullPathName().toStdString(), out.getFullPathName().toStdString() });
        if (c.tail)
            line.push_back ("--tail");
        const auto run = TestCommands::run (line);

        // Holds for both outcomes: the warning of a render that succeeds and the error of one that
        // is refused are one line each.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;

        if (c.framesThere < 0)
        {
            EXPECT_EQ (run.exitCode, 1) << run.err;
            EXPECT_EQ (run.err.rfind ("kestrane-render: ", 0), 0u) << run.err;
            // The row cut inside its format chunk has no claim to quote, so only its status and
            // prefix are checked.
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

        // Built from the undamaged noise, never from the damaged file, so a misreading of that
        // file cannot slip into the expectation too.
        const auto input = firstFrames (asStoredIn (c.extension, noise, rate, 16), c.framesThere);
        // No program, no settings and blocks of 512 match the bare command line. As the comparison
        // includes the length, extra silence up to the announced length would fail it.
        const auto expected = asStoredIn (c.extension, processedByThePlugIn (input, rate, -1, {}, 512, c.tail), rate, 16);
        const auto written = readFile (out);
        juce::String difference;
        EXPECT_TRUE (sameSamples (written.audio, expected, difference)) << difference;
    }
}

// Checks that each word is present, not how the text is laid out. The help goes to standard
// output, and no input or output file is needed to get it.
TEST (Renderer, HelpDescribesEveryOptionAndExitsCleanly)
{
    const auto run = TestCommands::run (commandLine ({ "--help" }));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");

    for (auto* text : { "Usage: kestrane-render IN OUT", "--program", "--size", "--amount", "--density", "--tone",
                        "--output-gain", "--tail", "--block", "--version", "Air", "Booth", "Snap", "Hall", "Plate", "Exit status" })
        EXPECT_NE (run.out.find (text), std::string::npos) << text;
}

// The version is the build's own, printed alone so that scripts can read it.
TEST (Renderer, VersionIsTheBuildsOwn)
{
    const auto run = TestCommands::run (commandLine ({ "--version" }));
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
    // The same macro is compiled into this test, so a new version number needs no change here.
    // Comparing the whole output rules out any extra text.
    EXPECT_EQ (run.out, std::string (JucePlugin_VersionString) + "\n");
}

// A bar only helps on a terminal and for files that take a moment; piped or
// short, the renderer says nothing.
TEST (Renderer, ProgressBarOnlyOnATerminalForLongFiles)
{
    Scratch scratch;
    const auto longInput = scratch / "long.wav";
    const auto shortInput = scratch / "short.wav";
    // Eight seconds should bring up the bar and two should not, so the limit may move between the
    // two without breaking the test.
    ASSERT_TRUE (writeFile (longInput, testSignal (2, 48000 * 8), 48000, 16));
    ASSERT_TRUE (writeFile (shortInput, testSignal (2, 48000 * 2), 48000, 16));

    // Uses the long file, so that silence here can only be due to the missing terminal and not to
    // the length.
    const auto piped = TestCommands::run (commandLine ({ longInput.getFullPathName().toStdString(), (scratch / "a.wav").getFullPathName().toStdString() }));
    EXPECT_EQ (piped.exitCode, 0);
    EXPECT_EQ (piped.err, "");

    // `script` gives the program a terminal and copies what it draws there.
    const auto onTerminal = [&] (const juce::File& input)
    {
        // script takes the command as one string and hands it to a shell, hence the quotes around
        // the file names.
        const auto command = juce::String (renderer) + " " + input.getFullPathName().quoted() + " "
                             + (scratch / "b.wav").getFullPathName().quoted();
        // q drops script's own messages, e.g. on start, e passes on the program's exit status, f
        // flushes as it goes and c gives the command; the transcript goes to /dev/null. A terminal
        // merges both output streams, so the bar is looked for in out, not err.
        return TestCommands::run ({ "script", "-qefc", command.toStdString(), "/dev/null" });
    };

    const auto longOnTerminal = onTerminal (longInput);
    EXPECT_EQ (longOnTerminal.exitCode, 0) << longOnTerminal.out;
    EXPECT_NE (longOnTerminal.out.find ("] 100%"), std::string::npos) << longOnTerminal.out;
    // A bar filled over its full width has to have been drawn, not just the figure 100%.
    EXPECT_NE (longOnTerminal.out.find ("[" + std::string (ProgressBar::width, '#') + "]"), std::string::npos);

    const auto shortOnTerminal = onTerminal (shortInput);
    EXPECT_EQ (shortOnTerminal.exitCode, 0);
    EXPECT_EQ (shortOnTerminal.out.find ('%'), std::string::npos) << shortOnTerminal.out;
}

// Ctrl-C in the middle of a render: the output is as it was before (here an
// older file of the same name), and nothing half-written is left beside it.
TEST (Renderer, InterruptedRenderLeavesTheOldOutputAlone)
{
    Scratch scratch;
    const auto input = scratch / "minute.wav";
    const auto output = scratch / "out.wav";
    // 2880000 frames, which at one sample a block is as many calls to the processor.
    ASSERT_TRUE (writeFile (input, testSignal (2, 48000 * 60), 48000, 32));
    ASSERT_TRUE (output.replaceWithText ("an older render"));

    // One-sample blocks make the render take seconds rather than a fraction of one.
    TestCommands::Running running (commandLine ({ input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "--block", "1" }));
    ASSERT_TRUE (running.started());

    // The name pattern matches files that begin with a dot. Neither the input nor the old output
    // does, so a match is the file the render is writing.
    const auto hiddenFiles = [&]
    { return scratch.folder.getFile().findChildFiles (juce::File::findFiles, false, ".*").size(); };
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Waiting for the file, rather than for a fixed time, makes sure the signal arrives once
    // writing has begun, on slow and fast machines alike. The deadline keeps a render that never
    // starts from hanging the test.
    while (hiddenFiles() == 0 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    ASSERT_EQ (hiddenFiles(), 1) << "the render never started writing";
    running.signal (SIGINT);
    const auto run = running.finish();

    // The shell convention for a program ended by a signal: 128 plus the signal's number, which is
    // 2 for SIGINT.
    EXPECT_EQ (run.exitCode, 130);
    EXPECT_EQ (run.err, "kestrane-render: interrupted; " + output.getFullPathName().toStdString() + " was not written\n");
    EXPECT_EQ (output.loadFileAsString(), "an older render");
    EXPECT_EQ (hiddenFiles(), 0);
}

// The command line itself: both spellings of an option, names after "--",
// paths relative to where the program runs.
TEST (RendererOptions, ReadsTheCommandLine)
{
    // Nothing here creates this folder or the files in it, so parsing is expected to work on names
    // alone and leave the disk to later steps.
    const auto here = juce::File ("/tmp/work");
    RenderOptions options;
    // An empty string means success. The options stand before, between and after the first file on
    // purpose, and "--" turns "--b.wav" into a file name.
    EXPECT_EQ (RenderOptions::parse ({ "--tone=5 kHz", "a.wav", "--size", "Hall 86%", "--tail", "--block=64", "--", "--b.wav" }, here, options), "");
    EXPECT_EQ (options.input, here.getChildFile ("a.wav"));
    EXPECT_EQ (options.output, here.getChildFile ("--b.wav"));
    // The name as typed is kept beside the resolved path.
    EXPECT_EQ (options.outputName, "--b.wav");
    ASSERT_EQ (options.values.size(), 2u);
    // Settings keep the order of the command line and their text as typed; converting it is left
    // to later code.
    EXPECT_EQ (options.values[0], std::make_pair (juce::String ("tone"), juce::String ("5 kHz")));
    EXPECT_EQ (options.values[1], std::make_pair (juce::String ("size"), juce::String ("Hall 86%")));
    EXPECT_TRUE (options.appendTail);
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_FALSE (options.showHelp);

    // A word after an option that needs a value is that value, even if it starts with a dash.
    RenderOptions negative;
    EXPECT_EQ (RenderOptions::parse ({ "a.wav", "b.wav", "--output-gain", "-3" }, here, negative), "");
    EXPECT_EQ (negative.values.front().second, "-3");
    EXPECT_EQ (negative.blockSize, 512);

    // Only one file is named, which would be an error in a render; asking for help takes
    // precedence over that.
    RenderOptions help;
    EXPECT_EQ (RenderOptions::parse ({ "a.wav", "--size", "2", "-h" }, here, help), "");
    EXPECT_TRUE (help.showHelp);
}
