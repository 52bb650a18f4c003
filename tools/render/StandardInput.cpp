#include "StandardInput.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** Reads until `bytes` have come or the stream ends. */
    sf_count_t readFully (int descriptor, char* destination, sf_count_t bytes)
    {
        sf_count_t done = 0;

        while (done < bytes)
        {
            const auto got = ::read (descriptor, destination + done, (size_t) (bytes - done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += got;
        }

        return done;
    }
}

bool StandardInput::startsAsFlac()
{
#ifdef __linux__
    // tee() copies what waits in the pipe into another without taking it, so
    // the format can be told while libsndfile still gets every byte.
    int copy[2];
    if (pipe (copy) != 0)
        return false;

    char magic[4] {};

    // tee() takes what waits in the pipe, which may be less than four bytes
    // yet; a stream that stays that short for a second is not FLAC.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto teed = tee (STDIN_FILENO, copy[1], sizeof (magic), 0);

        if (teed < 0 && errno == EINTR)
            continue;

        if (teed <= 0)
            break;

        const auto got = readFully (copy[0], magic, teed);

        if (got == (sf_count_t) sizeof (magic))
            break;

        std::memset (magic, 0, sizeof (magic));
        usleep (1000);
    }

    close (copy[0]);
    close (copy[1]);
    return std::memcmp (magic, "fLaC", 4) == 0;
#else
    return false;
#endif
}

SNDFILE* StandardInput::open (SF_INFO& info)
{
    struct stat status
    {
    };
    const bool pipe = fstat (STDIN_FILENO, &status) == 0 && S_ISFIFO (status.st_mode);

    if (! pipe || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW || ! startsAsFlac())
        return sf_open_fd (STDIN_FILENO, SFM_READ, &info, SF_FALSE);

    SF_VIRTUAL_IO io { length, seek, read, write, tell };
    auto* sound = sf_open_virtual (&io, SFM_READ, &info, this);

    // The header is read: from here on the stream only goes forward.
    keepingHead = false;
    return sound;
}

sf_count_t StandardInput::readAt (char* destination, sf_count_t bytes)
{
    sf_count_t done = 0;

    // From the kept head first.
    if (position < (sf_count_t) head.size())
    {
        done = std::min (bytes, (sf_count_t) head.size() - position);
        std::memcpy (destination, head.data() + position, (size_t) done);
        position += done;
    }

    if (done == bytes)
        return done;

    // A position behind what has come from the pipe, but not kept, is gone.
    if (position < consumed)
        return done;

    // Skips forward to a position ahead of the pipe.
    char skipped[4096];
    while (consumed < position)
    {
        const auto got = readFully (STDIN_FILENO, skipped, std::min<sf_count_t> (position - consumed, sizeof (skipped)));
        if (got <= 0)
            return done;
        consumed += got;
        if (keepingHead)
            head.insert (head.end(), skipped, skipped + got);
    }

    const auto got = readFully (STDIN_FILENO, destination + done, bytes - done);
    if (keepingHead)
        head.insert (head.end(), destination + done, destination + done + got);

    consumed += got;
    position += got;
    return done + got;
}

sf_count_t StandardInput::length (void*)
{
    // Unknown until the stream ends; large, so that nothing is cut short.
    return (sf_count_t) LLONG_MAX / 2;
}

sf_count_t StandardInput::seek (sf_count_t offset, int whence, void* user)
{
    auto& self = *static_cast<StandardInput*> (user);
    const auto target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? self.position + offset
                                                                         : length (user) + offset;
    if (target < 0)
        return -1;

    self.position = target;
    return target;
}

sf_count_t StandardInput::read (void* destination, sf_count_t bytes, void* user)
{
    return static_cast<StandardInput*> (user)->readAt (static_cast<char*> (destination), bytes);
}

sf_count_t StandardInput::write (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t StandardInput::tell (void* user)
{
    return static_cast<StandardInput*> (user)->position;
}
