// Built with AVX-512 enabled for this file alone: nothing here may run before
// the processor check in LaneSets.cpp has said yes. So this file includes only
// the kernel template and lane types local to it.

#include "dsp/TapLanes.h"

// GCC 12's AVX-512 shuffles start from _mm512_undefined_ps(), which it then
// reports as maybe used uninitialised (GCC bug 105593, mended in GCC 13). The
// report points into the intrinsics header, so it is silenced before that is read.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "dsp/WideLanes.h"

namespace
{
    /** Sixteen lanes: all sixteen taps of a channel in one register. */
    struct Sixteen
    {
        static constexpr int width = 16;
        __m512 v;

        static Sixteen load (const float* p) noexcept { return { _mm512_loadu_ps (p) }; }
        static Sixteen broadcast (float x) noexcept { return { _mm512_set1_ps (x) }; }
        static Sixteen zero() noexcept { return { _mm512_setzero_ps() }; }
        void store (float* p) const noexcept { _mm512_storeu_ps (p, v); }

        // Plain IEEE operations per lane, never fused (-ffp-contract=off).
        friend Sixteen operator+ (Sixteen a, Sixteen b) noexcept { return { _mm512_add_ps (a.v, b.v) }; }
        friend Sixteen operator- (Sixteen a, Sixteen b) noexcept { return { _mm512_sub_ps (a.v, b.v) }; }
        friend Sixteen operator* (Sixteen a, Sixteen b) noexcept { return { _mm512_mul_ps (a.v, b.v) }; }

        /** Rows become columns: afterwards rows[c] holds lane c of each input row. */
        static void transpose (Sixteen (&rows)[width]) noexcept
        {
            // Within each 128-bit quarter, pairs of rows interleaved, then pairs
            // of pairs: every quarter of u[4 * i + j] then holds column j of that
            // quarter, for rows 4i to 4i + 3.
            __m512 t[width], u[width];

            for (int i = 0; i < width; i += 2)
            {
                t[i] = _mm512_unpacklo_ps (rows[i].v, rows[i + 1].v);
                t[i + 1] = _mm512_unpackhi_ps (rows[i].v, rows[i + 1].v);
            }

            for (int i = 0; i < width; i += 4)
            {
                u[i] = _mm512_shuffle_ps (t[i], t[i + 2], _MM_SHUFFLE (1, 0, 1, 0));
                u[i + 1] = _mm512_shuffle_ps (t[i], t[i + 2], _MM_SHUFFLE (3, 2, 3, 2));
                u[i + 2] = _mm512_shuffle_ps (t[i + 1], t[i + 3], _MM_SHUFFLE (1, 0, 1, 0));
                u[i + 3] = _mm512_shuffle_ps (t[i + 1], t[i + 3], _MM_SHUFFLE (3, 2, 3, 2));
            }

            // Then the quarters: column 4q + j gathers quarter q of u[j], u[4 + j],
            // u[8 + j] and u[12 + j], in that order.
            for (int j = 0; j < 4; ++j)
            {
                const auto low0 = _mm512_shuffle_f32x4 (u[j], u[4 + j], _MM_SHUFFLE (1, 0, 1, 0));
                const auto high0 = _mm512_shuffle_f32x4 (u[j], u[4 + j], _MM_SHUFFLE (3, 2, 3, 2));
                const auto low1 = _mm512_shuffle_f32x4 (u[8 + j], u[12 + j], _MM_SHUFFLE (1, 0, 1, 0));
                const auto high1 = _mm512_shuffle_f32x4 (u[8 + j], u[12 + j], _MM_SHUFFLE (3, 2, 3, 2));

                rows[j].v = _mm512_shuffle_f32x4 (low0, low1, _MM_SHUFFLE (2, 0, 2, 0));
                rows[4 + j].v = _mm512_shuffle_f32x4 (low0, low1, _MM_SHUFFLE (3, 1, 3, 1));
                rows[8 + j].v = _mm512_shuffle_f32x4 (high0, high1, _MM_SHUFFLE (2, 0, 2, 0));
                rows[12 + j].v = _mm512_shuffle_f32x4 (high0, high1, _MM_SHUFFLE (3, 1, 3, 1));
            }
        }
    };
}

void renderTapsAvx512 (const TapSegment& segment) noexcept
{
    // What is left after the last sixteen samples goes eight, then four at a
    // time before the scalar loop (a Tone glide makes short segments).
    auto rest = segment;
    rest.from = TapLanes<Sixteen>::renderLanes (segment);
    rest.from = TapLanes<Octet>::renderLanes (rest);
    rest.from = TapLanes<Quad>::renderLanes (rest);
    TapLanes<Quad>::renderScalar (rest, rest.from);
}
