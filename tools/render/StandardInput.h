#pragma once

#include <sndfile.h>

#include <vector>

/** Audio read from standard input ("-" as IN), through libsndfile.

    libsndfile reads most formats from a pipe as it comes, but its FLAC reader
    goes back to the start of the stream after recognising it, which a pipe
    cannot do (it reports "flac decoder lost sync"). A FLAC stream is
    therefore read through libsndfile's virtual I/O, keeping in memory what
    libsndfile reads before the audio starts (the stream's header) so that it
    can go back within it; everything after that passes straight through.
    Standard input redirected from a file is read as that file.
*/
class StandardInput
{
public:
    StandardInput() = default;
    StandardInput (const StandardInput&) = delete;
    StandardInput& operator= (const StandardInput&) = delete;

    /** Opens standard input; `info` as for sf_open (a format, rate and
        channels for raw audio). Returns nullptr where libsndfile cannot. */
    SNDFILE* open (SF_INFO& info);

private:
    static bool startsAsFlac();

    static sf_count_t length (void*);
    static sf_count_t seek (sf_count_t offset, int whence, void*);
    static sf_count_t read (void* destination, sf_count_t bytes, void*);
    static sf_count_t write (const void*, sf_count_t, void*);
    static sf_count_t tell (void*);

    sf_count_t readAt (char* destination, sf_count_t bytes);

    std::vector<char> head;  // the first bytes of the stream, kept while the header is read
    bool keepingHead = true;
    sf_count_t position = 0, consumed = 0;  // where libsndfile reads; what has come from the pipe
};
