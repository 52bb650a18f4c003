#pragma once

#include <sndfile.h>

#include <vector>

/** Audio written to standard output ("-" as OUT), through libsndfile.

    libsndfile writes AU, raw, MP3 and Ogg (Vorbis and Opus) to a pipe itself.
    WAV and FLAC it writes by going back to the start at the end to fill in
    the lengths, which a pipe cannot do, so those are written through its
    virtual I/O: what it writes before the audio (the header) is held until
    `beginAudio()`, sent once, and what it later writes over it is left out.
    A WAV header's RIFF and data sizes are sent as 0xFFFFFFFF, the usual mark
    of a stream of unknown length, which readers take as "read to the end"; a
    FLAC's STREAMINFO keeps a sample count of 0, "unknown". Standard output
    redirected into a file is written as that file, lengths and all.
*/
class StandardOutput
{
public:
    StandardOutput() = default;
    StandardOutput (const StandardOutput&) = delete;
    StandardOutput& operator= (const StandardOutput&) = delete;

    /** Whether a format (an SF_FORMAT_ code) can be written to standard output:
        any, where it is a file; to a pipe, those whose header needs no length. */
    static bool canWrite (int format);

    /** Opens standard output for `info`, or returns nullptr. */
    SNDFILE* open (SF_INFO& info);

    /** Sends the header as libsndfile has it now (call once the metadata is
        set, before the first audio). */
    void beginAudio (SNDFILE* sound);

    /** Whether a write to standard output failed (the reader went away). */
    bool failed() const { return writeFailed; }

private:
    static bool isFile();

    static sf_count_t length (void*);
    static sf_count_t seek (sf_count_t offset, int whence, void*);
    static sf_count_t read (void*, sf_count_t, void*);
    static sf_count_t write (const void* source, sf_count_t bytes, void*);
    static sf_count_t tell (void*);

    sf_count_t writeAt (const char* source, sf_count_t bytes);
    bool send (const char* source, sf_count_t bytes);
    void markLengthUnknown();

    int container = 0;
    bool virtualIo = false, streaming = false, writeFailed = false;
    std::vector<char> header;  // held until beginAudio()
    sf_count_t position = 0, sent = 0, end = 0;
};
