/*
 * Chooses output formats and reads input files through libsndfile. One static table of containers
 * answers the lookups by extension, type name and sample rate; outputFormatCode then joins the
 * chosen container with the sample format nearest the input's that libsndfile accepts. On the
 * input side, open or openStandardInput presets the format, opens the sound and ends in opened(),
 * which works out how many frames the file announces, and read() then delivers interleaved floats.
 * Failures to open come back as text, and an empty string means success.
 */
#include "AudioFiles.h"

#include <algorithm>
#include <string>

namespace AudioFiles
{
    namespace
    {
        // A format code also carries the container's bits, so without the mask none of the
        // switches on sample formats would match.
        int subtypeOf (int format) { return format & SF_FORMAT_SUBMASK; }
    }

    // Size of one stored sample in one channel. Zero means that frames cannot be worked out from a
    // byte count, and opened() then skips the log.
    int bytesPerSample (int format)
    {
        switch (subtypeOf (format))
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: return 1;
            case SF_FORMAT_PCM_16: return 2;
            case SF_FORMAT_PCM_24: return 3;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: return 4;
            case SF_FORMAT_DOUBLE: return 8;
            default: return 0;  // a codec: no fixed size
        }
    }

    namespace
    {

        /** The sample formats to try, the input's own first, then the nearest. */
        std::vector<int> candidatesFor (int inputSubtype)
        {
            // outputFormatCode takes the first entry the container accepts, so the order is the
            // preference. Both 8-bit kinds are listed because containers differ in which they
            // hold: WAV takes unsigned, FLAC signed.
            switch (inputSubtype)
            {
                case SF_FORMAT_PCM_S8:
                case SF_FORMAT_PCM_U8: return { SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16 };
                case SF_FORMAT_PCM_16: return { SF_FORMAT_PCM_16 };
                case SF_FORMAT_PCM_24: return { SF_FORMAT_PCM_24 };
                case SF_FORMAT_PCM_32: return { SF_FORMAT_PCM_32, SF_FORMAT_PCM_24 };
                case SF_FORMAT_FLOAT: return { SF_FORMAT_FLOAT, SF_FORMAT_PCM_24 };
                case SF_FORMAT_DOUBLE: return { SF_FORMAT_DOUBLE, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24 };
                case SF_FORMAT_ULAW:
                case SF_FORMAT_ALAW: return { inputSubtype, SF_FORMAT_PCM_16 };
                // Lossy and ADPCM codecs decode to float: keep all of it.
                default: return { SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16 };
            }
        }
    }

    const std::vector<OutputFormat>& outputFormats()
    {
        // Built once, on first use, and kept until the program ends, so the pointers that the
        // lookups return into it stay valid.
        static const std::vector<OutputFormat> formats {
            { "WAV", { ".wav", ".wave" }, SF_FORMAT_WAV, 0, {}, 0 },
            { "W64", { ".w64" }, SF_FORMAT_W64, 0, {}, 0 },
            { "RF64", { ".rf64" }, SF_FORMAT_RF64, 0, {}, 0 },
            { "AIFF", { ".aiff", ".aif", ".aifc" }, SF_FORMAT_AIFF, 0, {}, 0 },
            { "FLAC", { ".flac" }, SF_FORMAT_FLAC, 0, {}, 0 },
            { "CAF", { ".caf" }, SF_FORMAT_CAF, 0, {}, 0 },
            { "Ogg Vorbis", { ".ogg", ".oga" }, SF_FORMAT_OGG, SF_FORMAT_VORBIS, {}, 0 },
            // Opus codes at 48 kHz inside whatever it is given, so other rates become that.
            { "Opus", { ".opus" }, SF_FORMAT_OGG, SF_FORMAT_OPUS, { 8000, 12000, 16000, 24000, 48000 }, 48000 },
            { "MP3", { ".mp3" }, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }, 0 },
            { "AU", { ".au", ".snd" }, SF_FORMAT_AU, 0, {}, 0 },
            { "raw", { ".raw" }, SF_FORMAT_RAW, 0, {}, 0 },
        };
        return formats;
    }

    bool OutputFormat::holdsRate (int rate) const
    {
        // An empty list means that the format sets no limit on the rate.
        return rates.empty() || std::find (rates.begin(), rates.end(), rate) != rates.end();
    }

    int OutputFormat::rateFor (int rate) const
    {
        if (holdsRate (rate))
            return rate;

        // A codec with a rate of its own gets that rather than the nearest: 44100 Hz into Opus
        // becomes 48000.
        if (codingRate > 0)
            return codingRate;

        // Zero means none found yet. An exact match has already returned, so each candidate lies
        // strictly below or above the rate.
        int below = 0, above = 0;

        for (const auto candidate : rates)
        {
            if (candidate < rate)
                below = std::max (below, candidate);
            else if (above == 0 || candidate < above)
                above = candidate;
        }

        // The nearest lower rate wins, and a higher one is used only when nothing lies below: for
        // MP3, 96000 gives 48000 and 4000 gives 8000.
        return below > 0 ? below : above;
    }

    juce::String OutputFormat::rateList() const
    {
        juce::StringArray list;
        for (const auto rate : rates)
            list.add (juce::String (rate));
        return list.joinIntoString (", ");
    }

    // Compares with the extensions less their dot, so "wav" and "WAVE" both find WAV, while a
    // display name such as "Ogg Vorbis" finds nothing.
    const OutputFormat* outputFormatNamed (const juce::String& name)
    {
        for (const auto& format : outputFormats())
            for (auto* extension : format.extensions)
                if (name.equalsIgnoreCase (juce::String (extension).substring (1)))
                    return &format;

        return nullptr;
    }

    juce::String typeNameList()
    {
        juce::StringArray names;
        for (const auto& format : outputFormats())
            names.add (format.typeName());
        return names.joinIntoString (", ");
    }

    const OutputFormat* outputFormatFor (const juce::File& output)
    {
        // The table's extensions are lower case and keep their dot, as getFileExtension does, so
        // "Take.WAV" is found. A name without an extension matches nothing.
        const auto extension = output.getFileExtension().toLowerCase();

        for (const auto& format : outputFormats())
            for (auto* candidate : format.extensions)
                if (extension == candidate)
                    return &format;

        return nullptr;
    }

    juce::String extensionList()
    {
        juce::StringArray items;

        for (const auto& format : outputFormats())
        {
            juce::StringArray extensions;
            for (auto* extension : format.extensions)
                extensions.add (extension);
            items.add (extensions.joinIntoString ("/") + " (" + format.name + ")");
        }

        return items.joinIntoString (", ");
    }

    // Gives the complete libsndfile code, or 0 if the container cannot hold this many channels in
    // any candidate format. A float input gives float in WAV, but in FLAC, which has no float, it
    // falls to 24-bit.
    int outputFormatCode (const OutputFormat& format, int inputFormat, int channels)
    {
        SF_INFO info {};
        info.channels = channels;
        info.samplerate = 48000;

        if (format.lossySubtype != 0)
        {
            info.format = format.major | format.lossySubtype;
            return sf_format_check (&info) ? info.format : 0;
        }

        for (auto subtype : candidatesFor (subtypeOf (inputFormat)))
        {
            // Copied afresh for each candidate, so that a switch to WAVEX does not carry over to
            // the next.
            auto major = format.major;

            // WAV files with integer samples wider than 16 bits use the extensible header; float
            // stays with the plain one.
            if (major == SF_FORMAT_WAV && (subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32))
                major = SF_FORMAT_WAVEX;

            info.format = major | subtype;

            if (sf_format_check (&info))
                return info.format;
        }

        return 0;
    }

    int integerBits (int format)
    {
        switch (subtypeOf (format))
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8: return 8;
            case SF_FORMAT_PCM_16: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_PCM_32: return 32;
            default: return 0;
        }
    }

    bool storesIntegers (int format)
    {
        const auto subtype = subtypeOf (format);
        // The two companded formats encode integer samples but have no plain bit depth, so
        // integerBits gives 0 for them and they are named here.
        return integerBits (format) > 0 || subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
    }

    juce::String describeSampleFormat (int format)
    {
        switch (subtypeOf (format))
        {
            case SF_FORMAT_FLOAT: return "32-bit float";
            case SF_FORMAT_DOUBLE: return "64-bit float";
            default: break;
        }

        if (const auto bits = integerBits (format); bits > 0)
            return juce::String (bits) + "-bit integer";

        SF_FORMAT_INFO info {};
        // libsndfile looks up a sample format's name by the subtype alone, without the container's
        // bits.
        info.format = subtypeOf (format);
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
            return info.name;

        return "coded";
    }

    juce::String describeContainer (int format)
    {
        SF_FORMAT_INFO info {};
        info.format = format & SF_FORMAT_TYPEMASK;
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
            return info.name;

        return "audio";
    }

    juce::String asciiText (const char* text)
    {
        // libsndfile's texts may quote a file's bytes (chunk names, sizes),
        // which need not be valid UTF-8: only plain ASCII is kept.
        std::string ascii (text != nullptr ? text : "");
        for (auto& c : ascii)
            if ((unsigned char) c >= 0x80 || ((unsigned char) c < 0x20 && c != '\n'))
                c = '?';
        return juce::String (ascii.c_str());
    }

    juce::String errorText (SNDFILE* file)
    {
        return asciiText (sf_strerror (file)).replaceCharacters ("\n", " ").trim();
    }

    //==========================================================================
    void Input::presetRaw (int rawFormat, int rawRate, int rawChannels)
    {
        // libsndfile wants the format to be zero when it is to read the header itself, but needs
        // format, rate and channels beforehand for headerless data.
        sfInfo = {};

        if (rawFormat != 0)
        {
            sfInfo.format = rawFormat;
            sfInfo.samplerate = rawRate;
            sfInfo.channels = rawChannels;
        }
    }

    juce::String Input::open (const juce::File& file, int rawFormat, int rawRate, int rawChannels)
    {
        presetRaw (rawFormat, rawRate, rawChannels);
        sound.reset (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &sfInfo));
        return opened();
    }

    juce::String Input::openStandardInput (int rawFormat, int rawRate, int rawChannels)
    {
        presetRaw (rawFormat, rawRate, rawChannels);
        // Set before opened(), which must not trust the length in a pipe's header.
        stream = true;
        standardInput = std::make_unique<StandardInput>();
        sound.reset (standardInput->open (sfInfo));
        return opened();
    }

    juce::String Input::opened()
    {
        // With no open sound there is no handle to ask; a null one gives the error of the failed
        // open.
        if (sound == nullptr)
            return errorText (nullptr);

        // A stream of unknown length (SF_COUNT_MAX) announces nothing, and
        // neither does a pipe, whose header may hold any placeholder.
        announced = ! stream && sfInfo.frames > 0 && sfInfo.frames < SF_COUNT_MAX ? sfInfo.frames : 0;

        if (const auto bytesPerFrame = bytesPerSample (sfInfo.format) * sfInfo.channels; bytesPerFrame > 0 && ! stream)
        {
            // Zero-filled, so the text is terminated even if the command writes nothing.
            juce::HeapBlock<char> log (16384, true);
            sf_command (sound.get(), SFC_GET_LOG_INFO, log.get(), 16384);
            // A truncated file's header may claim more than is there, and libsndfile then reports
            // only the frames present. The larger count is kept; the -1 for no claim changes
            // nothing.
            announced = std::max (announced, framesClaimedInLog (asciiText (log.get()), bytesPerFrame));
        }

        return {};
    }

    // The frame count of an MP3 may be an estimate, and a stream announces none.
    bool Input::countIsExact() const
    {
        return ! stream && (sfInfo.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    }

    int Input::read (float* interleaved, int frames)
    {
        int done = 0;

        while (done < frames)
        {
            // The offset counts samples, not frames: in stereo, frame 100 starts at float 200. The
            // casts come before the product so that it cannot overflow an int.
            const auto got = sf_readf_float (sound.get(), interleaved + (size_t) done * (size_t) sfInfo.channels, frames - done);

            // The end of the input or an error. The caller sees either as fewer frames than it
            // asked for.
            if (got <= 0)
                break;

            done += (int) got;
        }

        return done;
    }

    // Finds a data chunk whose stated size exceeds the bytes present. "data : 4000 (should be
    // 1000)" at 4 bytes a frame gives 1000 frames; "SSND : 4008 (should be 1008)" gives the same
    // once its 8 extra bytes are taken off.
    juce::int64 framesClaimedInLog (const juce::String& log, int bytesPerFrame)
    {
        if (bytesPerFrame <= 0)
            return -1;

        for (const auto& line : juce::StringArray::fromLines (log))
        {
            const auto trimmed = line.trim();
            const bool sound = trimmed.startsWith ("SSND : ");

            if (! (trimmed.startsWith ("data : ") || sound) || ! trimmed.contains ("(should be "))
                continue;

            // getLargeIntValue stops at the first character that is not a digit, so the rest of
            // the line does no harm.
            const auto claimed = trimmed.fromFirstOccurrenceOf (" : ", false, false).getLargeIntValue();
            const auto there = trimmed.fromFirstOccurrenceOf ("(should be ", false, false).getLargeIntValue();

            // A claim no larger than what is there is no sign of missing audio, so the search goes
            // on.
            if (claimed <= there)
                continue;

            // An AIFF sound chunk starts with an offset and a block size.
            return (sound ? std::max<juce::int64> (0, claimed - 8) : claimed) / bytesPerFrame;
        }

        return -1;
    }
}
