// Feeds arbitrary bytes to kestrane-render's whole path, as a damaged or
// hostile audio file would: the file is opened through libsndfile as the
// renderer opens it (AudioFiles::Input), an output of every format it writes
// is opened and given the input's metadata as the renderer gives it, and the
// audio is read block by block and written into each of them. Nothing may
// crash, and a file of fixed-size samples may never deliver more audio than
// its size can hold (a header may claim hours; the file decides).

#include "AudioFiles.h"
#include "Metadata.h"
#include "OfflineRenderer.h"
#include "SampleConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
    [[noreturn]] void fail (const char* what, juce::int64 frames, size_t size)
    {
        std::fprintf (stderr, "audio input fuzz: %s (%lld frames from %zu bytes)\n", what, (long long) frames, size);
        std::abort();
    }

    /** One output of each format the renderer writes, opened as the renderer
        opens them (the sample format and rate it picks, the input's channels)
        and given the input's metadata before any audio, as the renderer does:
        libsndfile writes some formats' tags with the first audio. */
    using Outputs = std::vector<std::pair<AudioFiles::Handle, bool>>;  // each with whether its codec is lossy

    Outputs openOutputsAsTheRendererDoes (const AudioFiles::Input& input, const juce::File& folder)
    {
        Outputs outputs;

        for (const auto& format : AudioFiles::outputFormats())
        {
            SF_INFO info {};
            // The renderer resamples to a rate the format holds.
            info.samplerate = format.rateFor (input.info().samplerate);
            info.channels = input.info().channels;
            info.format = AudioFiles::outputFormatCode (format, input.info().format, info.channels);

            if (info.format == 0)
                continue;

            const auto file = folder.getChildFile (juce::String ("output") + format.extensions.front());
            AudioFiles::Handle output (sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info));

            if (output == nullptr)
                continue;

            sf_command (output.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
            Metadata::copy (input.handle(), output.get());
            outputs.emplace_back (std::move (output), format.lossySubtype != 0);
        }

        return outputs;
    }

    juce::int64 readAndWriteAsTheRendererDoes (AudioFiles::Input& input, const Outputs& outputs)
    {
        // Enough to reach every kind of block the reader meets without
        // spending the fuzzer's time on megabytes of one kind; the encoders
        // get the first block, which is what starts each of them.
        constexpr int blockSize = 4096, mostFrames = 1 << 16;
        std::vector<float> block ((size_t) blockSize * (size_t) input.info().channels);
        juce::int64 total = 0;

        while (total < mostFrames)
        {
            const auto got = input.read (block.data(), blockSize);

            // Limited for the lossy encoders, as the renderer limits them.
            if (total == 0)
                for (const auto& [output, lossy] : outputs)
                {
                    if (lossy)
                        SampleConversion::limitForEncoder (block.data(), block.size());
                    sf_writef_float (output.get(), block.data(), std::max (got, 1));
                }

            total += got;

            if (got < blockSize)
                break;
        }

        return total;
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

    // libsndfile goes by the file's contents, not its name.
    const auto file = folder.getChildFile ("input");

    if (! file.replaceWithData (data, size))
        fail ("cannot write the input file", 0, size);

    AudioFiles::Input input;

    // The renderer goes on only with mono or stereo audio at a rate the plug-in runs at.
    if (input.open (file).isEmpty() && (input.info().channels == 1 || input.info().channels == 2)
        && input.info().samplerate >= OfflineRenderer::lowestSampleRate && input.info().samplerate <= OfflineRenderer::highestSampleRate)
    {
        if (input.announcedFrames() < 0)
            fail ("a negative announced length", input.announcedFrames(), size);

        const auto frames = readAndWriteAsTheRendererDoes (input, openOutputsAsTheRendererDoes (input, folder));
        // FLAC, Ogg and MPEG compress, so only the others' sizes bound their audio.
        const auto container = input.info().format & SF_FORMAT_TYPEMASK;
        const bool compresses = container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG || container == SF_FORMAT_MPEG;
        const auto bytesPerFrame = compresses ? 0 : AudioFiles::bytesPerSample (input.info().format) * input.info().channels;

        if (bytesPerFrame > 0 && frames * bytesPerFrame > (juce::int64) size)
            fail ("more audio than the file can hold", frames, size);
    }

    for (const auto& leftOver : folder.findChildFiles (juce::File::findFiles, false))
        leftOver.deleteFile();

    return 0;
}

//==============================================================================
namespace
{
    void writeSeed (const juce::File& file, int format, int channels, int frames, int rate, bool metadata = false)
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        file.deleteFile();
        AudioFiles::Handle sound (sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info));

        if (sound == nullptr)
        {
            std::fprintf (stderr, "cannot write %s: %s\n", file.getFileName().toRawUTF8(), sf_strerror (nullptr));
            return;
        }

        if (metadata)
        {
            SF_BROADCAST_INFO broadcast {};
            std::strcpy (broadcast.description, "seed");
            broadcast.time_reference_low = 48000;
            broadcast.version = 1;
            sf_command (sound.get(), SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast));
            sf_set_string (sound.get(), SF_STR_TITLE, "seed");
            SF_CUES cues {};
            cues.cue_count = 1;
            cues.cue_points[0].indx = 1;
            cues.cue_points[0].sample_offset = 10;
            cues.cue_points[0].fcc_chunk = 0x61746164;
            sf_command (sound.get(), SFC_SET_CUE, &cues, sizeof (cues));
            SF_INSTRUMENT instrument {};
            instrument.loop_count = 1;
            instrument.loops[0].mode = SF_LOOP_FORWARD;
            instrument.loops[0].end = (unsigned int) frames;
            sf_command (sound.get(), SFC_SET_INSTRUMENT, &instrument, sizeof (instrument));
        }

        std::vector<float> audio ((size_t) channels * (size_t) frames);
        juce::Random random (1);
        for (size_t n = 0; n < audio.size(); ++n)
            audio[n] = (n % 100 == 0 ? 0.9f : 0.0f) + 0.1f * (random.nextFloat() - 0.5f);

        sf_writef_float (sound.get(), audio.data(), frames);
    }
}

/** Small files of the formats and sample types the renderer meets most. */
int makeFuzzSeeds (const juce::File& directory)
{
    directory.createDirectory();
    writeSeed (directory.getChildFile ("stereo-16.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 300, 48000);
    writeSeed (directory.getChildFile ("mono-24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 200, 44100);
    writeSeed (directory.getChildFile ("stereo-float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 100, 96000);
    writeSeed (directory.getChildFile ("mono-8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 300, 8000);
    writeSeed (directory.getChildFile ("stereo-16.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 300, 48000);
    writeSeed (directory.getChildFile ("mono-24.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 200, 22050);
    writeSeed (directory.getChildFile ("stereo-16.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 2000, 48000);
    writeSeed (directory.getChildFile ("mono-24.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 1200, 44100);
    writeSeed (directory.getChildFile ("broadcast-tags-cues-loops.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 200, 48000, true);
    writeSeed (directory.getChildFile ("stereo-double.w64"), SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2, 100, 48000);
    writeSeed (directory.getChildFile ("stereo-16.rf64"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 200, 48000, true);
    writeSeed (directory.getChildFile ("mono-24.caf"), SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 200, 48000);
    writeSeed (directory.getChildFile ("aifc-float.aifc"), SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 200, 48000);
    writeSeed (directory.getChildFile ("mono.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 2000, 8000);
    writeSeed (directory.getChildFile ("mono.opus"), SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 2000, 8000);
    writeSeed (directory.getChildFile ("mono.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 2000, 8000);
    return 0;
}
