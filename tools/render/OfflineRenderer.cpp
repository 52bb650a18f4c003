/*
 * Renders one input, a file or standard input, through the plug-in's processor into one output.
 * run() goes in a fixed order: settings and output format, input, processor, output, audio,
 * closing; the first step whose Result is not done ends it. Audio passes in blocks from
 * InputBlocks to the processor and then into Staging, directly or through a ResamplingThread where
 * the rates differ, and Staging writes it to libsndfile. The Output struct holds the open file and
 * the counts that commit() adds up and warnAfterRender() reports.
 */
#include "OfflineRenderer.h"

#include "Metadata.h"
#include "Resampler.h"
#include "ResamplingThread.h"
#include "SampleConversion.h"
#include "StandardOutput.h"

#include "core/Parameters.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <vector>

namespace
{
    using Result = OfflineRenderer::Result;
    using Outcome = OfflineRenderer::Outcome;

    Result failure (Outcome outcome, const juce::String& message)
    {
        return { outcome, message };
    }

    juce::String rangeText (juce::RangedAudioParameter& parameter)
    {
        return parameter.getText (0.0f, 0) + " to " + parameter.getText (1.0f, 0);
    }

    // Gives "48000 samples (1.00 s)" for 48000 frames at 48000 Hz; the rate must not be 0.
    juce::String describeFrames (juce::int64 frames, double rate)
    {
        return juce::String (frames) + " samples (" + juce::String ((double) frames / rate, 2) + " s)";
    }
}

/** The file being written: a hidden file beside OUT, which replaces OUT only
    once it is complete and is deleted on any failure. */
struct OfflineRenderer::Output
{
    std::unique_ptr<juce::TemporaryFile> temporary;  // none for standard output
    std::unique_ptr<StandardOutput> standardOutput;  // outlives `sound`, which writes through it
    AudioFiles::Handle sound;                        // closed before the temporary file goes
    std::unique_ptr<Resampler> resampler;            // where OUT's rate is not IN's
    int rate = 0;
    int format = 0;
    // commit() looks at countsClipping first, so a sample is counted as clipped or as limited, not
    // both.
    bool countsClipping = false;
    bool encodesLossily = false;
    juce::int64 limited = 0;  // samples kept from a lossy encoder
    int ditherBits = 0;
    juce::int64 clipped = 0;
    juce::StringArray metadataWarnings;  // tags of the input not kept as they were
};

namespace
{
    /** Finished audio on its way to libsndfile: gathered and handed over many
        blocks at a time (it writes what it converts in pieces of 8 KB, and a
        block of 512 stereo frames would otherwise cost a system call of its
        own), dithered and clamped where it lies. */
    class Staging
    {
    public:
        // Takes the dither bits from `outputToUse` here, so openOutput() must have set them
        // before. `largestPiece` is the most frames that one reserve() may ask for.
        Staging (OfflineRenderer::Output& outputToUse, int channelsToUse, int largestPiece);

        /** Room for `frames` interleaved frames, or nullptr where making room
            meant a write that failed. */
        float* reserve (int frames);

        /** Finishes the `frames` frames written at the last reserve(). */
        void commit (int frames);

        /** Hands over what is gathered; false where the write failed. */
        bool flush();

    private:
        OfflineRenderer::Output& output;
        // capacity and count are in frames, staged is in samples. staged is sized from capacity,
        // so capacity has to be declared first.
        int channels, capacity, count = 0;
        std::vector<float> staged;
        SampleConversion::Dither dither;
    };
}

OfflineRenderer::OfflineRenderer (RenderOptions optionsToUse)
    : options (std::move (optionsToUse))
{
}

OfflineRenderer::~OfflineRenderer() = default;

// Holds at least 16384 frames, or one largest piece if that is more, so that a piece fits once the
// buffer has been flushed.
Staging::Staging (OfflineRenderer::Output& outputToUse, int channelsToUse, int largestPiece)
    : output (outputToUse),
      channels (channelsToUse),
      capacity (std::max (largestPiece, 16384)),
      staged ((size_t) capacity * (size_t) channels),
      dither (outputToUse.ditherBits)
{
}

float* Staging::reserve (int frames)
{
    // With blocks of 512 frames and room for 16384, 32 blocks gather and the 33rd reserve() writes
    // them out first.
    if (count + frames > capacity && ! flush())
        return nullptr;

    return staged.data() + (std::ptrdiff_t) count * channels;
}

// Must follow a reserve() of at least as many frames, since it works out the same place from
// count.
void Staging::commit (int frames)
{
    auto* const joined = staged.data() + (std::ptrdiff_t) count * channels;
    const auto samples = (size_t) frames * (size_t) channels;

    // Dither goes in before the clamp, so a sample it pushes past full scale is still caught.
    if (dither.active())
        for (size_t i = 0; i < samples; ++i)
            joined[i] += dither.next();

    // Counted here and clamped here too: libsndfile clips PCM itself, but
    // its companding codes (u-law, A-law) take only values within full scale.
    if (output.countsClipping)
        output.clipped += SampleConversion::clampToFullScale (joined, samples);
    else if (output.encodesLossily)
        output.limited += SampleConversion::limitForEncoder (joined, samples);

    count += frames;
}

bool Staging::flush()
{
    // An empty buffer writes nothing and counts as success; a short write counts as a failure. The
    // count returns to 0 either way, so a failed piece is not tried again.
    const auto written = count > 0 ? sf_writef_float (output.sound.get(), staged.data(), count) : 0;
    const bool complete = written == count;
    count = 0;
    return complete;
}

//==============================================================================
Result OfflineRenderer::selectProgram (KestraneAudioProcessor& processor) const
{
    if (options.program.isEmpty())
        return {};

    juce::StringArray names;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto name = processor.getProgramName (i);
        names.add (juce::String (i) + " " + name);

        // A program goes by its name or by its number, from 0. The digits are checked first
        // because "3x" would otherwise read as 3, and the 64-bit value keeps a number just past
        // the range of int from wrapping onto a small one.
        if (name.equalsIgnoreCase (options.program)
            || (options.program.containsOnly ("0123456789") && options.program.getLargeIntValue() == i))
        {
            processor.setCurrentProgram (i);
            return {};
        }
    }

    return failure (Outcome::badSettings, "unknown program \"" + options.program + "\" (the programs are "
                                              + names.joinIntoString (", ") + ")");
}

Result OfflineRenderer::applySettings (KestraneAudioProcessor& processor) const
{
    // The program comes first so that the settings given one by one lie over it.
    if (auto result = selectProgram (processor); result.outcome != Outcome::done)
        return result;

    for (const auto& [parameterId, text] : options.values)
    {
        // The ids must be known to both the tree and the descriptions; the assertion checks this
        // in debug builds alone.
        auto* parameter = processor.parameters.tree().getParameter (parameterId);
        const auto* description = Kestrane::Parameters::find (parameterId);
        jassert (parameter != nullptr && description != nullptr);

        // Read without limits so that a value outside the range is refused with a message rather
        // than drawn to the nearest end.
        const auto asked = Kestrane::Parameters::readUnlimited (*description, text);
        const auto prefix = description->renderOption + (" " + text + ": ");

        if (! asked.has_value())
            return failure (Outcome::badSettings, prefix + "not a value of this setting (it takes "
                                                      + rangeText (*parameter) + ")");

        // Allow for texts that only round across an end ("16.00 kHz").
        const auto& range = parameter->getNormalisableRange();
        // One ten-thousandth of the range: from 20 to 20000 the slack is 1.998, so 20001 passes
        // and 20003 does not.
        const auto slack = 1.0e-4f * (range.end - range.start);

        if (*asked < range.start - slack || *asked > range.end + slack)
            return failure (Outcome::badSettings, prefix + "out of range (" + rangeText (*parameter) + ")");

        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    return {};
}

//==============================================================================
Result OfflineRenderer::openInput (AudioFiles::Input& input) const
{
    const auto& raw = options.rawInput;
    const auto rawFormat = raw.used ? raw.format() : 0;

    if (options.readsStandardInput())
    {
        if (auto problem = input.openStandardInput (rawFormat, raw.rate, raw.channels); problem.isNotEmpty())
            return failure (Outcome::fileProblem, "cannot read standard input: not audio libsndfile can read from a stream ("
                                                      + problem + ")");
    }
    else
    {
        // A folder is not a file to existsAsFile() either, so it is tested first to get its own
        // message.
        if (options.input.isDirectory())
            return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": it is a folder");

        if (! options.input.existsAsFile())
            return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": no such file");

        if (auto problem = input.open (options.input, rawFormat, raw.rate, raw.channels); problem.isNotEmpty())
            return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": not an audio file libsndfile can read ("
                                                      + problem + ")");
    }

    const auto& info = input.info();

    // The later steps count on one or two channels; prepareProcessor() takes anything but 1 as
    // stereo.
    if (info.channels != 1 && info.channels != 2)
        return failure (Outcome::fileProblem, options.inputName + " has " + juce::String (info.channels)
                                                  + " channels; kestrane-render takes mono or stereo files");

    if (! (info.samplerate >= lowestSampleRate && info.samplerate <= highestSampleRate))
        return failure (Outcome::fileProblem, options.inputName + " is at " + juce::String (info.samplerate) + " Hz; the plug-in runs at "
                                                  + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz");

    // A header with no audio behind it at all (the count libsndfile measured is
    // zero while the header claims more) is refused before anything is rendered.
    if (info.frames == 0 && input.announcedFrames() > 0)
        return noAudioBehindHeader (input.announcedFrames(), info.samplerate);

    return {};
}

// Refused before rendering when libsndfile counts no audio, and again after
// when the header's count was not exact and nothing could be read.
Result OfflineRenderer::noAudioBehindHeader (juce::int64 announcedFrames, double rate) const
{
    return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": its header announces "
                                              + describeFrames (announcedFrames, rate) + " but the file holds no audio (it is damaged or cut short)");
}

// Settles output.rate, and leaves the resampler null where it equals the input's rate; the later
// steps take a null resampler to mean that audio goes straight through. A rate given with --rate
// is refused where the format does not hold it, while a rate changed without being asked for
// brings a warning.
Result OfflineRenderer::chooseOutputRate (const AudioFiles::Input& input, Output& output, const std::function<void (const juce::String&)>& warn) const
{
    const auto inputRate = input.info().samplerate;
    const auto asked = options.outputRate;

    if (asked != 0 && ! (asked >= lowestSampleRate && asked <= highestSampleRate))
        return failure (Outcome::badSettings, "--rate " + juce::String (asked) + ": kestrane-render writes " + juce::String (lowestSampleRate)
                                                  + " to " + juce::String (highestSampleRate) + " Hz");

    if (asked != 0 && ! outputFormat->holdsRate (asked))
        return failure (Outcome::badSettings, "--rate " + juce::String (asked) + ": " + outputFormat->name + " holds only "
                                                  + outputFormat->rateList() + " Hz");

    // For a format that does not hold 44100 Hz and whose codec works at 48000 Hz, a 44100 Hz input
    // goes out at 48000 Hz.
    output.rate = asked != 0 ? asked : outputFormat->rateFor (inputRate);

    if (output.rate == inputRate)
        return {};

    // Made before the output is opened, because the expected length depends on it.
    output.resampler = std::make_unique<Resampler> ((double) inputRate, (double) output.rate, input.info().channels, options.blockSize);

    if (const auto* problem = output.resampler->error(); problem != nullptr)
        return failure (Outcome::fileProblem, "cannot resample to " + juce::String (output.rate) + " Hz: " + AudioFiles::asciiText (problem));

    if (asked == 0 && warn != nullptr)
        warn (options.outputName + ": " + outputFormat->name + " holds no " + juce::String (inputRate) + " Hz audio; rendered at "
              + juce::String (inputRate) + " Hz and resampled to " + juce::String (output.rate) + " Hz");

    return {};
}

// Opens the file or stream, then sets what libsndfile has to know before the first sample:
// clipping, quality and metadata. A format code of 0 ends it before anything is created.
Result OfflineRenderer::openOutput (const AudioFiles::Input& input, juce::int64 expectedFrames, Output& output) const
{
    const auto& in = input.info();
    output.format = AudioFiles::outputFormatCode (*outputFormat, in.format, in.channels);

    if (output.format == 0)
        return failure (Outcome::badSettings, options.outputName + ": " + outputFormat->name + " cannot hold "
                                                  + juce::String (in.channels) + "-channel "
                                                  + AudioFiles::describeSampleFormat (in.format) + " audio");

    SF_INFO info {};
    info.samplerate = output.rate;
    info.channels = in.channels;
    info.format = output.format;

    auto result = options.writesStandardOutput() ? openStandardOutput (info, output)
                                                 : openOutputFile (info, expectedFrames, output);
    if (result.outcome != Outcome::done)
        return result;

    auto* sound = output.sound.get();

    // libsndfile wraps values beyond full scale around unless told to clip.
    sf_command (sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    if (options.quality >= 0.0)
    {
        auto quality = options.quality;
        sf_command (sound, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
    }

    output.countsClipping = AudioFiles::storesIntegers (output.format);
    output.encodesLossily = outputFormat->lossySubtype != 0;

    // integerBits() gives 0 for float and codecs, which leaves dither off as well; 24-bit and
    // 32-bit integers get none.
    if (options.dither && AudioFiles::integerBits (output.format) <= 16)
        output.ditherBits = AudioFiles::integerBits (output.format);

    output.metadataWarnings = Metadata::copy (input.handle(), sound);

    if (output.standardOutput != nullptr)
        output.standardOutput->beginAudio (sound);

    return {};
}

Result OfflineRenderer::openOutputFile (SF_INFO& info, juce::int64 expectedFrames, Output& output) const
{
    // Plain WAV keeps cue points and loops; a WAV that may pass 4 GiB is opened
    // as RF64 with libsndfile's automatic downgrade, so that it stays WAV
    // unless it gets that long, and is never corrupt by size.
    const auto container = info.format & SF_FORMAT_TYPEMASK;
    const bool wav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    // bytesPerSample() gives 0 for a codec, so at least 1 is used to keep the division below
    // valid.
    const auto bytesPerFrame = (juce::int64) info.channels * std::max (1, AudioFiles::bytesPerSample (info.format));
    // An unknown length, 0, counts as one that may pass the limit. Dividing the limit avoids the
    // overflow that a huge frame count times the frame size could bring; for 16-bit stereo it is
    // divided by 4.
    const bool mayPassLimit = expectedFrames <= 0 || expectedFrames > largestPlainWav / bytesPerFrame;
    const bool downgradingRf64 = wav && mayPassLimit;

    if (downgradingRf64)
        info.format = SF_FORMAT_RF64 | (info.format & SF_FORMAT_SUBMASK);

    output.temporary = std::make_unique<juce::TemporaryFile> (options.output, juce::TemporaryFile::useHiddenFile);
    const auto path = output.temporary->getFile();

    {
        // Creates the file through JUCE to get the system's reason when that fails. The inner
        // scope closes it again before libsndfile opens the same path.
        juce::FileOutputStream stream (path);

        if (stream.failedToOpen())
            return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + stream.getStatus().getErrorMessage());
    }

    output.sound.reset (sf_open (path.getFullPathName().toRawUTF8(), SFM_WRITE, &info));

    if (output.sound == nullptr)
        return cannotOpenOutput (info);

    // Has to be set before any audio is written.
    if (downgradingRf64)
        sf_command (output.sound.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    return {};
}

Result OfflineRenderer::openStandardOutput (SF_INFO& info, Output& output) const
{
    if (! StandardOutput::canWrite (info.format))
        return failure (Outcome::badSettings, "--type " + options.outputType + ": " + outputFormat->name
                                                  + " cannot be written to a stream (its header needs the length); use wav, flac, ogg, opus, mp3, au or raw");

    output.standardOutput = std::make_unique<StandardOutput>();
    output.sound.reset (output.standardOutput->open (info));

    if (output.sound == nullptr)
        return cannotOpenOutput (info);

    return {};
}

Result OfflineRenderer::cannotOpenOutput (const SF_INFO& info) const
{
    // No handle exists after a failed open, so the error is libsndfile's global one and is read at
    // once, before another call can replace it.
    const auto reason = AudioFiles::errorText (nullptr);

    // A system error concerns the disk or the path; anything else is put down to the mix of
    // format, rate and channels, which is a matter of the settings.
    if (sf_error (nullptr) == SF_ERR_SYSTEM)
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + reason);

    return failure (Outcome::badSettings, options.outputName + ": libsndfile cannot write " + outputFormat->name + " at "
                                              + juce::String (info.samplerate) + " Hz, " + juce::String (info.channels)
                                              + (info.channels == 1 ? " channel" : " channels") + " (" + reason + ")");
}

//==============================================================================
namespace
{
    /** The input a block at a time, and after its end the silence the tail
        is rendered from: where the render stands, and what its next block
        holds.
    */
    struct InputBlocks
    {
        InputBlocks (AudioFiles::Input& inputToRead, int blockSizeToUse, juce::int64 tailLengthToUse)
            : input (inputToRead),
              blockSize (blockSizeToUse),
              tailLength (tailLengthToUse),
              interleaved ((size_t) blockSize * (size_t) input.info().channels)
        {
        }

        /** Reads the next block's frames of the input (fewer, or none, once it
            has ended); returns the length of the block to render, 0 or less
            once everything is rendered. */
        int next()
        {
            // Take 1000 frames, blocks of 512 and a tail of 100. The first read gives 512. The
            // second gives 488, so the input has ended and total is 1100; the block stays 512
            // long, with 24 frames of the tail. The next block has 1100 - 1024 = 76 frames, and
            // the one after has 0.
            fromInput = 0;

            if (! inputEnded)
            {
                fromInput = input.read (interleaved.data(), blockSize);
                framesRead += fromInput;

                // A short read is the sign of the end. An input that fills an exact number of
                // blocks ends on a read of 0 frames.
                if (fromInput < blockSize)
                {
                    inputEnded = true;
                    total = framesRead + tailLength;
                }
            }

            // Depends on the caller adding each rendered block to position; otherwise the tail
            // would never end.
            return inputEnded ? (int) std::min<juce::int64> (blockSize, total - position) : blockSize;
        }

        AudioFiles::Input& input;
        const int blockSize;
        const juce::int64 tailLength;
        std::vector<float> interleaved;  // the block's frames of the input
        int fromInput = 0;               // how many frames of the block came from the input
        juce::int64 framesRead = 0;
        juce::int64 position = 0;  // frames rendered before this block
        juce::int64 total = 0;     // known once the input has ended
        bool inputEnded = false;
    };

    /** The block's frames of the input, silence after them, through the processor. */
    void renderBlock (KestraneAudioProcessor& processor, const InputBlocks& blocks, int length,
                      juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const auto channels = buffer.getNumChannels();
        buffer.setSize (channels, length, false, false, true);

        SampleConversion::deinterleave (blocks.interleaved.data(), blocks.fromInput, buffer);

        // The rest of the block may still hold old audio, as setSize() was told not to clear it.
        // fromInput is never more than length, because total includes the frames just read.
        for (int channel = 0; channel < channels; ++channel)
            std::fill (buffer.getWritePointer (channel) + blocks.fromInput, buffer.getWritePointer (channel) + length, 0.0f);

        processor.processBlock (buffer, midi);
    }

    /** Resampled audio comes out, on the resampling thread, in pieces of its
        own length, and goes to `staging`; nothing where there is no resampler. */
    std::unique_ptr<ResamplingThread> startResampling (Resampler* resampler, int channels, Staging& staging)
    {
        if (resampler == nullptr)
            return nullptr;

        // The function holds `staging` by reference and runs on the thread, so `staging` must
        // outlive the thread, and nothing else may use it until finish() has returned.
        return std::make_unique<ResamplingThread> (*resampler, channels, [&staging, channels] (const float* frames, size_t count)
                                                   {
                                                       auto* destination = staging.reserve ((int) count);
                                                       if (destination == nullptr)
                                                           return false;
                                                       std::copy (frames, frames + count * (size_t) channels, destination);
                                                       staging.commit ((int) count);
                                                       return true; });
    }

    /** Hands a rendered block on: to the resampling thread where there is one,
        else joined straight into the staging buffer, and finished there.
        Returns false where a write failed. */
    bool handOver (const juce::AudioBuffer<float>& buffer, ResamplingThread* resampling, std::vector<float>& toResample,
                   Staging& staging)
    {
        const auto length = buffer.getNumSamples();

        // One side alone fills the staging buffer in a render: the thread where there is one, this
        // function otherwise.
        if (resampling != nullptr)
        {
            SampleConversion::interleave (buffer, toResample.data());
            return resampling->add (toResample.data(), (size_t) length);
        }

        auto* joined = staging.reserve (length);

        if (joined == nullptr)
            return false;

        SampleConversion::interleave (buffer, joined);
        staging.commit (length);
        return true;
    }

    /** What the output will hold, where the input's length is known; 0 where it is not. */
    juce::int64 expectedOutputFrames (const AudioFiles::Input& input, juce::int64 tailLength, const Resampler* resampler)
    {
        // The larger of the header's claim and libsndfile's count, so that the choice of container
        // allows for the longer of the two.
        const auto inputLength = input.isStream() ? 0 : std::max (input.announcedFrames(), (juce::int64) input.info().frames);

        // A count of 0 and libsndfile's largest one both mean that the length is not known.
        if (inputLength <= 0 || inputLength >= SF_COUNT_MAX)
            return 0;

        // The tail is rendered at the input's rate, so it is added before the conversion.
        return resampler != nullptr ? resampler->outputLength (inputLength + tailLength) : inputLength + tailLength;
    }
}

// Runs the audio through the processor and leaves the output complete but not yet closed.
// framesRead tells the caller how much the input really held. A return from the middle needs no
// extra clean-up here: the locals go in reverse order, the thread before the staging buffer it
// writes to.
Result OfflineRenderer::renderBlocks (KestraneAudioProcessor& processor, AudioFiles::Input& input, Output& output,
                                      juce::int64 tailLength, juce::int64& framesRead,
                                      const std::function<void (double, double)>& progress,
                                      const std::atomic<bool>& stopRequested) const
{
    const auto channels = input.info().channels;
    const auto rate = (double) input.info().samplerate;
    // At least 1, since the progress is divided by it.
    const auto expected = std::max<juce::int64> (1, std::max (input.announcedFrames(), (juce::int64) 0) + tailLength);

    InputBlocks blocks (input, options.blockSize, tailLength);
    // Big enough for one block or the resampler's largest output, the two sizes that reserve() may
    // be asked for.
    Staging staging (output, channels, std::max (options.blockSize, output.resampler != nullptr ? output.resampler->largestOutput() : 0));
    const auto resampling = startResampling (output.resampler.get(), channels, staging);
    std::vector<float> toResample (resampling != nullptr ? blocks.interleaved.size() : 0);
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;

    for (;;)
    {
        if (stopRequested.load())
            return failure (Outcome::interrupted, "interrupted; " + options.outputName + " was not written");

        const auto length = blocks.next();
        // Copied before the loop can end, so that the last read counts.
        framesRead = blocks.framesRead;

        if (length <= 0)
            break;

        renderBlock (processor, blocks, length, buffer, midi);

        if (! handOver (buffer, resampling.get(), toResample, staging))
            return cannotWrite (output);

        blocks.position += length;

        // Until the input ends the length rests on the header's claim, which may be too short, so
        // the fraction is held at 1; after that the total is exact.
        if (progress != nullptr)
            progress (std::min (1.0, (double) blocks.position / (double) (blocks.inputEnded ? blocks.total : expected)), (double) expected / rate);
    }

    // The thread has to finish first: until then it may still be adding to the staging buffer, and
    // the flush would race with it or leave out its last frames.
    const bool written = resampling == nullptr || resampling->finish();

    if (! written || ! staging.flush())
        return cannotWrite (output);

    return {};
}

Result OfflineRenderer::cannotWrite (const Output& output) const
{
    return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + AudioFiles::errorText (output.sound.get()));
}

//==============================================================================
Result OfflineRenderer::run (const std::function<void (double, double)>& progress, const std::atomic<bool>& stopRequested,
                             const std::function<void (const juce::String&)>& warn)
{
    auto processor = std::make_unique<KestraneAudioProcessor>();

    // Wrong settings and formats are found before the input is opened.
    if (auto result = applySettings (*processor); result.outcome != Outcome::done)
        return result;

    if (auto result = chooseOutputFormat(); result.outcome != Outcome::done)
        return result;

    AudioFiles::Input input;

    if (auto result = openInput (input); result.outcome != Outcome::done)
        return result;

    // The tail depends on the file's rate, so the input must be open by now.
    const auto tailLength = prepareProcessor (*processor, input.info());
    // An early return below destroys this, which closes the handle and deletes the temporary file;
    // a failure before the final replacement leaves OUT as it was.
    Output output;

    if (auto result = prepareOutput (input, tailLength, output, warn); result.outcome != Outcome::done)
        return result;

    juce::int64 framesRead = 0;

    if (auto result = renderBlocks (*processor, input, output, tailLength, framesRead, progress, stopRequested);
        result.outcome != Outcome::done)
        return result;

    processor->releaseResources();

    if (auto result = finishOutput (input, framesRead, output); result.outcome != Outcome::done)
        return result;

    if (warn != nullptr)
        warnAfterRender (input, framesRead, output, warn);

    return {};
}

Result OfflineRenderer::chooseOutputFormat()
{
    if (! options.writesStandardOutput() && options.output.isDirectory())
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": it is a folder");

    // An explicit type wins over the extension: "song.dat" with a type of flac is written as FLAC.
    // The later steps use outputFormat without testing it, so this has to succeed first.
    outputFormat = options.outputType.isNotEmpty() ? AudioFiles::outputFormatNamed (options.outputType)
                                                   : AudioFiles::outputFormatFor (options.output);

    if (outputFormat == nullptr)
        return failure (Outcome::badSettings, options.outputName + ": the output's extension names its format; kestrane-render writes "
                                                  + AudioFiles::extensionList());

    if (options.quality >= 0.0 && outputFormat->lossySubtype == 0)
        return failure (Outcome::badSettings, "--quality is for lossy outputs (Ogg Vorbis, Opus, MP3); " + options.outputName
                                                  + " is " + outputFormat->name);

    return {};
}

// The channel layout is set before prepareToPlay(), so that the processor prepares for the file's
// channels. A tail of 2.5 s at 44100 Hz gives 110250 frames; part of a frame is rounded up.
juce::int64 OfflineRenderer::prepareProcessor (KestraneAudioProcessor& processor, const SF_INFO& info) const
{
    const auto rate = (double) info.samplerate;
    const auto layout = info.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.setRateAndBufferSizeDetails (rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);

    // The tail is the prepared processor's, at the file's rate.
    return options.appendTail ? (juce::int64) std::ceil (processor.getTailLengthSeconds() * rate) : 0;
}

// The order matters: the rate decides the resampler, the resampler the expected length, and the
// length the container that openOutput() may pick for a WAV file.
Result OfflineRenderer::prepareOutput (const AudioFiles::Input& input, juce::int64 tailLength, Output& output,
                                       const std::function<void (const juce::String&)>& warn) const
{
    if (auto result = chooseOutputRate (input, output, warn); result.outcome != Outcome::done)
        return result;

    const auto expectedFrames = expectedOutputFrames (input, tailLength, output.resampler.get());

    if (auto result = openOutput (input, expectedFrames, output); result.outcome != Outcome::done)
        return result;

    if (warn != nullptr)
        for (const auto& warning : output.metadataWarnings)
            warn (options.inputName + ": " + warning);

    return {};
}

Result OfflineRenderer::finishOutput (const AudioFiles::Input& input, juce::int64 framesRead, Output& output) const
{
    const auto announced = input.announcedFrames();

    // Checked before OUT is replaced, so that an input without audio does not cost the user an
    // earlier output.
    if (framesRead == 0 && announced > 0)
        return noAudioBehindHeader (announced, (double) input.info().samplerate);

    // Closing writes what libsndfile still holds and completes the header, so it can fail.
    // release() gives up the handle first, or the destructor would close it a second time; the
    // error is a number because no handle is left to ask.
    if (const auto error = sf_close (output.sound.release()); error != 0)
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + sf_error_number (error));

    // Asked after the close, which can still write to the stream.
    if (output.standardOutput != nullptr && output.standardOutput->failed())
        return failure (Outcome::fileProblem, "cannot write standard output: the reader went away");

    // Comes last, with the handle closed and the file complete; an empty file is refused rather
    // than put over OUT.
    if (output.temporary != nullptr
        && (output.temporary->getFile().getSize() <= 0 || ! output.temporary->overwriteTargetFileWithTemporary()))
        return failure (Outcome::fileProblem, "cannot write " + options.outputName);

    return {};
}

void OfflineRenderer::warnAfterRender (const AudioFiles::Input& input, juce::int64 framesRead, const Output& output,
                                       const std::function<void (const juce::String&)>& warn) const
{
    const auto rate = (double) input.info().samplerate;
    const auto announced = input.announcedFrames();

    // An estimated count is left out, as it may differ from the audio without any damage. A header
    // of 480000 frames at 48000 Hz over 120000 in the file reads as 10.00 s against 2.50 s.
    if (input.countIsExact() && framesRead < announced)
        warn (options.inputName + ": its header announces " + describeFrames (announced, rate) + " but the file holds only "
              + describeFrames (framesRead, rate) + " (it is damaged or cut short); rendered what is there");

    if (output.limited > 0)
        warn (juce::String (output.limited) + (output.limited == 1 ? " sample" : " samples") + " in " + options.outputName
              + " lay more than 24 dB over full scale, or were not numbers; limited before the encoder");

    if (output.clipped > 0)
        warn (juce::String (output.clipped) + (output.clipped == 1 ? " sample" : " samples") + " clipped at full scale in " + options.outputName + " ("
              + AudioFiles::describeSampleFormat (output.format) + "); lower --output-gain to keep them");
}
