#include "OfflineRenderer.h"

#include "AvailableAudio.h"

#include "core/Parameters.h"
#include "core/PluginProcessor.h"

#include <cmath>

namespace
{
    using Result = OfflineRenderer::Result;
    using Outcome = OfflineRenderer::Outcome;

    Result failure (Outcome outcome, const juce::String& message)
    {
        return { outcome, message };
    }

    juce::String describeSampleType (const juce::AudioFormatReader& reader)
    {
        return juce::String (reader.bitsPerSample) + "-bit " + (reader.usesFloatingPointData ? "float" : "integer");
    }

    /** Whether the format's writer stores samples exactly as the input has them. */
    bool canWriteSameSampleType (juce::AudioFormat& format, const juce::AudioFormatReader& reader)
    {
        if (! format.getPossibleBitDepths().contains ((int) reader.bitsPerSample))
            return false;

        // The WAV writer stores 32-bit samples as float; the others only write integers.
        const bool writesFloat = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr && reader.bitsPerSample == 32;
        return writesFloat == reader.usesFloatingPointData;
    }

    juce::String rangeText (juce::RangedAudioParameter& parameter)
    {
        return parameter.getText (0.0f, 0) + " to " + parameter.getText (1.0f, 0);
    }

    /** "WAV" for the framework's "WAV file". */
    juce::String formatName (juce::AudioFormat& format)
    {
        return format.getFormatName().upToFirstOccurrenceOf (" file", false, true);
    }

    juce::String optionName (const juce::String& parameterId)
    {
        return parameterId == Kestrane::Parameters::outputGainId ? juce::String ("--output-gain") : "--" + parameterId;
    }
}

OfflineRenderer::OfflineRenderer (RenderOptions optionsToUse)
    : options (std::move (optionsToUse))
{
    registerInputFormats (formats);
}

void OfflineRenderer::registerInputFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

OfflineRenderer::~OfflineRenderer() = default;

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
    if (auto result = selectProgram (processor); result.outcome != Outcome::done)
        return result;

    for (const auto& [parameterId, text] : options.values)
    {
        auto* parameter = processor.parameters.tree().getParameter (parameterId);
        jassert (parameter != nullptr);

        const auto asked = Kestrane::Parameters::readUnlimited (parameterId, text);
        const auto prefix = optionName (parameterId) + " " + text + ": ";

        if (! asked.has_value() || std::isnan (*asked))
            return failure (Outcome::badSettings, prefix + "not a value of this setting (it takes "
                                                      + rangeText (*parameter) + ")");

        // Allow for texts that only round across an end ("16.00 kHz").
        const auto& range = parameter->getNormalisableRange();
        const auto slack = 1.0e-4f * (range.end - range.start);

        if (*asked < range.start - slack || *asked > range.end + slack)
            return failure (Outcome::badSettings, prefix + "out of range (" + rangeText (*parameter) + ")");

        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    }

    return {};
}

Result OfflineRenderer::checkInput (const juce::AudioFormatReader& reader, juce::AudioFormat*& format) const
{
    for (int i = 0; i < formats.getNumKnownFormats() && format == nullptr; ++i)
        if (formats.getKnownFormat (i)->getFormatName() == reader.getFormatName())
            format = formats.getKnownFormat (i);

    jassert (format != nullptr);

    if (reader.numChannels != 1 && reader.numChannels != 2)
        return failure (Outcome::fileProblem, options.inputName + " has " + juce::String (reader.numChannels)
                                                  + " channels; kestrane-render takes mono or stereo files");

    if (! (reader.sampleRate >= lowestSampleRate && reader.sampleRate <= highestSampleRate))
        return failure (Outcome::fileProblem, options.inputName + " is at " + juce::String (reader.sampleRate) + " Hz; the plug-in runs at "
                                                  + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz");

    if (! canWriteSameSampleType (*format, reader))
        return failure (Outcome::fileProblem, options.inputName + " holds " + describeSampleType (reader) + " samples, which "
                                                  + formatName (*format) + " output cannot keep (WAV: 8, 16, 24-bit or 32-bit float; "
                                                                           "AIFF: 8, 16 or 24-bit; FLAC: 16 or 24-bit)");

    const auto extension = options.output.getFileExtension();

    if (! format->getFileExtensions().contains (extension, true))
        return failure (Outcome::badSettings, options.outputName + ": the output is written as " + formatName (*format)
                                                  + ", like the input, so give it a name ending in "
                                                  + format->getFileExtensions().joinIntoString (" or "));

    return {};
}

//==============================================================================
Result OfflineRenderer::openInput (std::unique_ptr<juce::AudioFormatReader>& reader, juce::AudioFormat*& format)
{
    if (options.input.isDirectory())
        return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": it is a folder");

    if (! options.input.existsAsFile())
        return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": no such file");

    reader.reset (formats.createReaderFor (options.input));

    if (reader == nullptr)
        return failure (Outcome::fileProblem, "cannot read " + options.inputName
                                                  + ": not a WAV, AIFF or FLAC file that can be read (or no permission to read it)");

    if (options.output.isDirectory())
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": it is a folder");

    return checkInput (*reader, format);
}

// Never more than the file holds: a header may announce hours of audio that a
// damaged file does not have, which the reader would deliver as silence.
Result OfflineRenderer::measureInput (const juce::AudioFormatReader& reader, juce::AudioFormat& format, juce::int64& inputLength,
                                      const std::function<void (const juce::String&)>& warn) const
{
    const auto announced = reader.lengthInSamples;
    inputLength = AvailableAudio::framesIn (options.input, format, reader);

    if (inputLength >= announced)
        return {};

    const auto describe = [&reader] (juce::int64 frames)
    {
        return juce::String (frames) + " samples (" + juce::String ((double) frames / reader.sampleRate, 2) + " s)";
    };

    if (inputLength <= 0)
        return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": its header announces " + describe (announced)
                                                  + " but the file holds no audio (it is damaged or cut short)");

    if (warn != nullptr)
        warn (options.inputName + ": its header announces " + describe (announced) + " but the file holds only "
              + describe (inputLength) + " (it is damaged or cut short); rendering what is there");

    return {};
}

Result OfflineRenderer::renderBlocks (KestraneAudioProcessor& processor, juce::AudioFormatReader& reader, juce::int64 inputLength,
                                      juce::AudioFormatWriter& writer, const std::function<void (double, double)>& progress,
                                      const std::atomic<bool>& stopRequested) const
{
    const auto channels = (int) reader.numChannels;
    const auto tailLength = options.appendTail ? (juce::int64) std::ceil (processor.getTailLengthSeconds() * reader.sampleRate) : 0;
    const auto totalLength = inputLength + tailLength;

    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < totalLength; position += buffer.getNumSamples())
    {
        if (stopRequested.load())
            return failure (Outcome::interrupted, "interrupted; " + options.outputName + " was not written");

        const auto length = (int) std::min<juce::int64> (options.blockSize, totalLength - position);
        const auto fromInput = (int) juce::jlimit<juce::int64> (0, length, inputLength - position);

        buffer.setSize (channels, length, false, false, true);
        buffer.clear();

        if (fromInput > 0 && ! reader.read (&buffer, 0, fromInput, position, true, channels > 1))
            return failure (Outcome::fileProblem, "cannot read " + options.inputName + ": the file ends early or is damaged");

        processor.processBlock (buffer, midi);

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, length))
            return failure (Outcome::fileProblem, "cannot write " + options.outputName + " (is the disk full?)");

        if (progress != nullptr)
            progress ((double) (position + length) / (double) totalLength, (double) totalLength / reader.sampleRate);
    }

    return {};
}

Result OfflineRenderer::run (const std::function<void (double, double)>& progress, const std::atomic<bool>& stopRequested,
                             const std::function<void (const juce::String&)>& warn)
{
    auto processor = std::make_unique<KestraneAudioProcessor>();

    if (auto result = applySettings (*processor); result.outcome != Outcome::done)
        return result;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormat* format = nullptr;

    if (auto result = openInput (reader, format); result.outcome != Outcome::done)
        return result;

    juce::int64 inputLength = 0;

    if (auto result = measureInput (*reader, *format, inputLength, warn); result.outcome != Outcome::done)
        return result;

    // Everything goes to a hidden file beside the output, which only replaces
    // the output once it is complete; on any failure it is deleted.
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (stream->failedToOpen())
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + stream->getStatus().getErrorMessage());

    const auto channels = (int) reader->numChannels;
    const auto sampleRate = reader->sampleRate;
    const int qualityIndex = dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr ? 5 : 0;  // FLAC's usual compression level

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                              (int) reader->bitsPerSample, {}, qualityIndex));
    if (writer == nullptr)
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + " as " + formatName (*format));

    auto* const output = stream.release();  // the writer owns it now

    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor->setBusesLayout ({ { layout }, { layout } });
    processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor->prepareToPlay (sampleRate, options.blockSize);

    if (auto result = renderBlocks (*processor, *reader, inputLength, *writer, progress, stopRequested); result.outcome != Outcome::done)
        return result;

    processor->releaseResources();
    writer->flush();
    const auto written = output->getStatus();
    writer.reset();  // completes the header and closes the file

    if (written.failed())
        return failure (Outcome::fileProblem, "cannot write " + options.outputName + ": " + written.getErrorMessage());

    if (temporary.getFile().getSize() <= 0 || ! temporary.overwriteTargetFileWithTemporary())
        return failure (Outcome::fileProblem, "cannot write " + options.outputName);

    return {};
}
