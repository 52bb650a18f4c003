// Feeds arbitrary bytes to kestrane-render's input side, as a damaged or
// hostile audio file would: the file is opened through the framework's
// readers as the renderer opens it, measured, and read. Nothing may crash,
// and the audio the renderer would render may never be more than the file's
// size can hold (a header may claim hours; the file decides).

#include "AvailableAudio.h"
#include "OfflineRenderer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
    [[noreturn]] void fail (const char* what, juce::int64 frames, size_t size)
    {
        std::fprintf (stderr, "audio input fuzz: %s (%lld frames from %zu bytes)\n", what, (long long) frames, size);
        std::abort();
    }

    // A FLAC frame takes at least a frame header, one byte per channel and a
    // checksum, about ten bytes, and holds at most 65535 samples.
    juce::int64 mostFramesIn (size_t fileSize, const juce::AudioFormat& format, const juce::AudioFormatReader& reader)
    {
        if (dynamic_cast<const juce::FlacAudioFormat*> (&format) != nullptr)
            return ((juce::int64) fileSize / 10 + 1) * 65535;

        const auto bytesPerFrame = juce::jmax (1, (int) reader.numChannels * (int) reader.bitsPerSample / 8);
        return (juce::int64) fileSize / bytesPerFrame;
    }

    const char* extensionFor (const uint8_t* data, size_t size)
    {
        if (size >= 4 && std::memcmp (data, "fLaC", 4) == 0)
            return ".flac";

        if (size >= 4 && std::memcmp (data, "FORM", 4) == 0)
            return ".aiff";

        return ".wav";
    }

    void readFramesThere (juce::AudioFormatReader& reader, juce::int64 frames)
    {
        // Enough to reach every kind of block the reader meets without
        // spending the fuzzer's time on megabytes of one kind.
        const auto toRead = juce::jmin<juce::int64> (frames, 1 << 16);
        juce::AudioBuffer<float> buffer ((int) juce::jlimit (1u, 2u, reader.numChannels), 4096);

        for (juce::int64 position = 0; position < toRead; position += buffer.getNumSamples())
            reader.read (&buffer, 0, (int) juce::jmin<juce::int64> (buffer.getNumSamples(), toRead - position), position, true,
                         buffer.getNumChannels() > 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrane-audio-fuzz-" + juce::String ((int) getpid()));
        f.createDirectory();
        return f;
    }();

    const auto file = folder.getChildFile (juce::String ("input") + extensionFor (data, size));

    if (! file.replaceWithData (data, size))
        fail ("cannot write the input file", 0, size);

    juce::AudioFormatManager formats;
    OfflineRenderer::registerInputFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader != nullptr)
    {
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        const auto frames = AvailableAudio::framesIn (file, *format, *reader);

        // A header can announce a negative length (a field read as signed); nothing is rendered then.
        if (frames < 0 || frames > juce::jmax<juce::int64> (0, reader->lengthInSamples))
            fail ("the measured length is outside the header's", frames, size);

        if (frames > mostFramesIn (size, *format, *reader))
            fail ("more audio than the file can hold", frames, size);

        readFramesThere (*reader, frames);
    }

    file.deleteFile();
    return 0;
}

//==============================================================================
namespace
{
    void writeSeed (const juce::File& file, int channels, int bits, int frames, double rate)
    {
        juce::AudioFormatManager formats;
        OfflineRenderer::registerInputFormats (formats);
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());

        juce::AudioBuffer<float> audio (channels, frames);
        juce::Random random (1);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < frames; ++n)
                audio.setSample (c, n, (n % 50 == 0 ? 0.9f : 0.0f) + 0.1f * (random.nextFloat() - 0.5f));

        file.deleteFile();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
    }
}

/** Small files of every format and sample type the renderer takes. */
int makeFuzzSeeds (const juce::File& directory)
{
    directory.createDirectory();
    writeSeed (directory.getChildFile ("stereo-16.wav"), 2, 16, 300, 48000);
    writeSeed (directory.getChildFile ("mono-24.wav"), 1, 24, 200, 44100);
    writeSeed (directory.getChildFile ("stereo-float.wav"), 2, 32, 100, 96000);
    writeSeed (directory.getChildFile ("mono-8.wav"), 1, 8, 300, 8000);
    writeSeed (directory.getChildFile ("stereo-16.aiff"), 2, 16, 300, 48000);
    writeSeed (directory.getChildFile ("mono-24.aiff"), 1, 24, 200, 22050);
    writeSeed (directory.getChildFile ("stereo-16.flac"), 2, 16, 2000, 48000);
    writeSeed (directory.getChildFile ("mono-24.flac"), 1, 24, 1200, 44100);
    return 0;
}
