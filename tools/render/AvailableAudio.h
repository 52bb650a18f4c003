#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** How much audio an input file really holds. A header written before a
    recording ended (a recorder that crashed mid-take) or damaged later can
    announce far more than the file contains; the framework's readers then
    deliver silence for the missing part, as much as the header claims.
*/
class AvailableAudio
{
public:
    /** The sample frames present in `file`, read by `reader` of `format`: the
        header's length, or fewer when the file ends before the audio it
        announces. WAV and AIFF are measured from where the framework finds
        the audio data and the file's size; FLAC by decoding the frames there.
    */
    static juce::int64 framesIn (const juce::File& file, juce::AudioFormat& format, const juce::AudioFormatReader& reader);

private:
    static juce::int64 framesDecodedFromFlac (const juce::File& file);
};
