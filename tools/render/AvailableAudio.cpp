#include "AvailableAudio.h"

#include <FLAC/stream_decoder.h>

namespace
{
    FLAC__StreamDecoderWriteStatus countFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const[], void* total)
    {
        *static_cast<juce::int64*> (total) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // A damaged frame is skipped, as the framework's reader skips it.
    void ignoreError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
}

juce::int64 AvailableAudio::framesIn (const juce::File& file, juce::AudioFormat& format, const juce::AudioFormatReader& reader)
{
    const auto announced = reader.lengthInSamples;

    if (announced <= 0)
        return 0;

    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        return juce::jmin (announced, framesDecodedFromFlac (file));

    // A header whose frames take no whole byte holds no audio that can be read
    // (and the mapped reader would divide by that frame size).
    if ((int) reader.numChannels * (int) reader.bitsPerSample / 8 <= 0)
        return 0;

    // The memory-mapped reader finds the audio data as the streaming one does,
    // and maps only the part of it that lies within the file.
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

    if (mapped == nullptr)
        return announced;

    // A header may also place the audio before the start of the file (an
    // offset read as negative): then the first samples are not in it, and
    // nothing is.
    if (! mapped->mapEntireFile() || mapped->getMappedSection().getStart() > 0)
        return 0;

    return juce::jmin (announced, mapped->getMappedSection().getEnd());
}

juce::int64 AvailableAudio::framesDecodedFromFlac (const juce::File& file)
{
    juce::int64 total = 0;
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return 0;

    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), countFrame, nullptr, ignoreError, &total)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;

    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return total;
}
