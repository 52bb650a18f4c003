#pragma once

#include <cstddef>
#include <string>

/** A text tag read from an input file, made fit for any output's tags.

    Files carry their text tags in whatever encoding the tool that wrote them
    chose: RIFF INFO and AIFF text chunks hold Latin-1 (or Windows-1252) in
    practice, Vorbis comments and ID3v2 hold UTF-8, and a damaged file holds
    anything. An output's tags must be UTF-8 (FLAC refuses anything else, and
    libsndfile's FLAC writer crashes on it), so every tag is decoded once here.
*/
class TagText
{
public:
    /** The most bytes of UTF-8 a tag keeps; a longer one is shortened at a
        character's end. Far more than a title or a note needs, and within
        what every output keeps: libsndfile leaves out of a WAV's INFO list,
        without a word, any text of 2048 bytes or more. */
    static constexpr std::size_t longestTag = 2000;

    /** Decodes `bytes` (a NUL-terminated C string, or nullptr): as UTF-8 where
        they are valid UTF-8, otherwise as Windows-1252 (Latin-1 with the
        typographic quotes and dashes Windows tools put in 0x80 to 0x9F).
        Control characters other than tab and newline are dropped.
    */
    explicit TagText (const char* bytes);

    /** The text as UTF-8, at most `longestTag` bytes. */
    const std::string& utf8() const { return text; }

    /** Whether the text was cut to `longestTag` bytes. */
    bool wasShortened() const { return shortened; }

    /** Whether any of the bytes was not valid UTF-8 (read as Windows-1252). */
    bool wasReencoded() const { return reencoded; }

    bool isEmpty() const { return text.empty(); }

private:
    std::string text;
    bool shortened = false;
    bool reencoded = false;
};
