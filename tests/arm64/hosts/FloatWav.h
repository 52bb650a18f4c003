#pragma once

// The audio files the cross-checking hosts read and write, through libsndfile:
// any file in, channel by channel, and 32-bit float WAV out, so that two
// machines' outputs compare byte for byte with cmp.

#include <sndfile.h>

#include <string>
#include <vector>

namespace FloatWav
{
    struct Audio
    {
        double sampleRate = 0.0;
        std::vector<std::vector<float>> channels;

        int numSamples() const { return channels.empty() ? 0 : (int) channels[0].size(); }
    };

    /** The whole file, or no channels if it cannot be read. */
    inline Audio read (const std::string& path)
    {
        SF_INFO info {};
        Audio audio;

        if (auto* file = sf_open (path.c_str(), SFM_READ, &info))
        {
            std::vector<float> interleaved ((size_t) (info.frames * info.channels));
            sf_readf_float (file, interleaved.data(), info.frames);
            sf_close (file);

            audio.sampleRate = info.samplerate;
            audio.channels.assign ((size_t) info.channels, std::vector<float> ((size_t) info.frames));

            for (size_t n = 0; n < (size_t) info.frames; ++n)
                for (size_t c = 0; c < (size_t) info.channels; ++c)
                    audio.channels[c][n] = interleaved[n * (size_t) info.channels + c];
        }

        return audio;
    }

    /** Writes the samples as they are, no clipping or scaling; false if it cannot. */
    inline bool write (const std::string& path, const Audio& audio)
    {
        SF_INFO info {};
        info.samplerate = (int) audio.sampleRate;
        info.channels = (int) audio.channels.size();
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

        auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
        if (file == nullptr)
            return false;

        // The PEAK chunk would carry the time of writing.
        sf_command (file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        std::vector<float> interleaved ((size_t) audio.numSamples() * audio.channels.size());

        for (size_t n = 0; n < (size_t) audio.numSamples(); ++n)
            for (size_t c = 0; c < audio.channels.size(); ++c)
                interleaved[n * audio.channels.size() + c] = audio.channels[c][n];

        const auto written = sf_writef_float (file, interleaved.data(), audio.numSamples());
        return sf_close (file) == 0 && written == audio.numSamples();
    }
}
