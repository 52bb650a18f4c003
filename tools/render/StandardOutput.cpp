#include "StandardOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool StandardOutput::isFile()
{
    struct stat status
    {
    };
    return fstat (STDOUT_FILENO, &status) == 0 && S_ISREG (status.st_mode);
}

bool StandardOutput::canWrite (int format)
{
    if (isFile())
        return true;

    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AU:
        case SF_FORMAT_RAW:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG: return true;
        default: return false;  // AIFF, CAF, W64, RF64: no length that means "unknown" here
    }
}

SNDFILE* StandardOutput::open (SF_INFO& info)
{
    container = info.format & SF_FORMAT_TYPEMASK;

    // Standard output sent to a file can go back like any file. libsndfile
    // streams the others to a pipe itself (MP3 without its Xing frame, an AU
    // with its length marked unknown).
    if (isFile() || (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX && container != SF_FORMAT_FLAC))
        return sf_open_fd (STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE);

    virtualIo = true;
    SF_VIRTUAL_IO io { length, seek, read, write, tell };
    return sf_open_virtual (&io, SFM_WRITE, &info, this);
}

void StandardOutput::beginAudio (SNDFILE* sound)
{
    if (! virtualIo || streaming)
        return;

    sf_command (sound, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    markLengthUnknown();
    streaming = true;
    send (header.data(), (sf_count_t) header.size());
    sent = (sf_count_t) header.size();
    header.clear();
    header.shrink_to_fit();
}

void StandardOutput::markLengthUnknown()
{
    // libsndfile's WAV header ends with the data chunk's name and size.
    const auto size = header.size();
    if ((container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) || size < 16
        || std::memcmp (header.data() + size - 8, "data", 4) != 0)
        return;

    std::memset (header.data() + 4, 0xff, 4);         // RIFF size
    std::memset (header.data() + size - 4, 0xff, 4);  // data size
}

bool StandardOutput::send (const char* source, sf_count_t bytes)
{
    while (bytes > 0 && ! writeFailed)
    {
        const auto done = ::write (STDOUT_FILENO, source, (size_t) bytes);

        if (done < 0 && errno == EINTR)
            continue;

        if (done <= 0)
            writeFailed = true;
        else
        {
            source += done;
            bytes -= done;
        }
    }

    return ! writeFailed;
}

sf_count_t StandardOutput::writeAt (const char* source, sf_count_t bytes)
{
    const auto start = position;
    position += bytes;
    end = std::max (end, position);

    if (! streaming)
    {
        if ((sf_count_t) header.size() < position)
            header.resize ((size_t) position);
        std::memcpy (header.data() + start, source, (size_t) bytes);
        return bytes;
    }

    // What goes over bytes already sent (the lengths filled in at the end) is
    // left out; a gap ahead of them would be a hole in the stream.
    if (start > sent)
    {
        writeFailed = true;
        return 0;
    }

    const auto skip = std::min (bytes, sent - start);
    if (! send (source + skip, bytes - skip))
        return 0;

    sent += bytes - skip;
    return bytes;
}

sf_count_t StandardOutput::length (void* user)
{
    return static_cast<StandardOutput*> (user)->end;
}

sf_count_t StandardOutput::seek (sf_count_t offset, int whence, void* user)
{
    auto& self = *static_cast<StandardOutput*> (user);
    const auto target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? self.position + offset
                                                                         : self.end + offset;
    if (target < 0)
        return -1;

    self.position = target;
    return target;
}

sf_count_t StandardOutput::read (void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t StandardOutput::write (const void* source, sf_count_t bytes, void* user)
{
    return static_cast<StandardOutput*> (user)->writeAt (static_cast<const char*> (source), bytes);
}

sf_count_t StandardOutput::tell (void* user)
{
    return static_cast<StandardOutput*> (user)->position;
}
