/*
 * Turns the bytes of a tag into bounded UTF-8 in two stages: decoding to code points, then
 * encoding them one at a time while dropping controls and watching the length. Strict UTF-8
 * decoding is tried first, and its failure is what selects Windows-1252, which accepts any byte.
 */
#include "TagText.h"

#include <cstring>
#include <optional>

namespace
{
    /** The code points of `bytes` if they are valid UTF-8 (RFC 3629: no
        overlong forms, no surrogates, nothing past U+10FFFF), else nothing. */
    std::optional<std::u32string> decodeUtf8 (const unsigned char* bytes, std::size_t size)
    {
        std::u32string decoded;

        for (std::size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];
            const int extra = lead < 0x80 ? 0 : (lead & 0xe0) == 0xc0 ? 1
                                            : (lead & 0xf0) == 0xe0   ? 2
                                            : (lead & 0xf8) == 0xf0   ? 3
                                                                      : -1;
            // Rejects stray continuation bytes and sequences cut off by the end, before the loop
            // below reads past it.
            if (extra < 0 || i + (std::size_t) extra >= size)
                return std::nullopt;

            // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for one, two or three
            // further bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            char32_t point = extra == 0 ? lead : (char32_t) (lead & (0x3f >> extra));

            for (int k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + (std::size_t) k];
                if ((next & 0xc0) != 0x80)
                    return std::nullopt;
                point = (point << 6) | (next & 0x3f);
            }

            // Indexed by the number of further bytes, to catch overlong forms: C0 80 decodes to 0,
            // below the 0x80 that two bytes must reach.
            static constexpr char32_t smallestOf[] = { 0, 0x80, 0x800, 0x10000 };
            if (point < smallestOf[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
                return std::nullopt;

            decoded.push_back (point);
            i += (std::size_t) extra + 1;
        }

        return decoded;
    }

    /** Windows-1252's characters at 0x80 to 0x9F (0 where it has none);
        elsewhere it is Latin-1. */
    constexpr char32_t windows1252High[32] = {
        0x20ac, 0, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017d, 0,
        0, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0, 0x017e, 0x0178
    };

    std::u32string decodeWindows1252 (const unsigned char* bytes, std::size_t size)
    {
        std::u32string decoded;

        // The table's zeros, for bytes without a character, become U+0000, which the constructor
        // drops as a control.
        for (std::size_t i = 0; i < size; ++i)
            decoded.push_back (bytes[i] >= 0x80 && bytes[i] < 0xa0 ? windows1252High[bytes[i] - 0x80] : (char32_t) bytes[i]);

        return decoded;
    }

    bool isControl (char32_t c)
    {
        // Covers DEL and the C1 range as well as the controls below space.
        return c < 0x20 || (c >= 0x7f && c < 0xa0);
    }

    void appendUtf8 (std::string& text, char32_t c)
    {
        if (c < 0x80)
        {
            text += (char) c;
        }
        else if (c < 0x800)
        {
            text += (char) (0xc0 | (c >> 6));
            text += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            text += (char) (0xe0 | (c >> 12));
            text += (char) (0x80 | ((c >> 6) & 0x3f));
            text += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            text += (char) (0xf0 | (c >> 18));
            text += (char) (0x80 | ((c >> 12) & 0x3f));
            text += (char) (0x80 | ((c >> 6) & 0x3f));
            text += (char) (0x80 | (c & 0x3f));
        }
    }
}

TagText::TagText (const char* bytes)
{
    const auto* raw = reinterpret_cast<const unsigned char*> (bytes != nullptr ? bytes : "");
    const auto size = std::strlen (reinterpret_cast<const char*> (raw));

    auto decoded = decodeUtf8 (raw, size);
    reencoded = ! decoded.has_value();

    // One bad byte has the whole tag read again, not just that byte. A lone E9 at the end of a
    // word fails as a cut-off sequence and becomes C3 A9.
    if (reencoded)
        decoded = decodeWindows1252 (raw, size);

    for (const auto c : *decoded)
    {
        if (isControl (c) && c != U'\t' && c != U'\n')
            continue;

        // The length before each character lets it be taken back whole. At 1999 bytes a two-byte
        // character makes 2001, so the text returns to 1999; exactly 2000 bytes is not shortened.
        const auto before = text.size();
        appendUtf8 (text, c);

        if (text.size() > longestTag)
        {
            text.resize (before);
            shortened = true;
            break;
        }
    }
}
