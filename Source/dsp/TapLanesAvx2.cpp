// Built with AVX2 enabled for this file alone: nothing here may run before the
// processor check in LaneSets.cpp has said yes. So this file includes only
// the kernel template and the intrinsics, and its lane type is local to it:
// no function compiled here can stand in for one compiled elsewhere.

#include "dsp/TapLanes.h"

#include <immintrin.h>

namespace
{
    /** Four lanes, as Lanes4::Sse2, but compiled here: a function of Lanes4's
        compiled here could be taken for the baseline one by the linker. */
    struct Quad
    {
        static constexpr int width = 4;
        __m128 v;

        static Quad load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
        static Quad broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
        static Quad zero() noexcept { return { _mm_setzero_ps() }; }
        void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

        friend Quad operator+ (Quad a, Quad b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
        friend Quad operator- (Quad a, Quad b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
        friend Quad operator* (Quad a, Quad b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

        static void transpose (Quad (&rows)[width]) noexcept
        {
            _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v);
        }
    };

    struct Avx2
    {
        static constexpr int width = 8;
        __m256 v;

        static Avx2 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
        static Avx2 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
        static Avx2 zero() noexcept { return { _mm256_setzero_ps() }; }
        void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }

        // Plain IEEE operations per lane; no fused multiply-add (the file is built without FMA).
        friend Avx2 operator+ (Avx2 a, Avx2 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
        friend Avx2 operator- (Avx2 a, Avx2 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
        friend Avx2 operator* (Avx2 a, Avx2 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }

        /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
        static void transpose (Avx2 (&rows)[width]) noexcept
        {
            // Pairs of rows interleaved, then pairs of pairs, then the 128-bit halves swapped across.
            const auto t0 = _mm256_unpacklo_ps (rows[0].v, rows[1].v);
            const auto t1 = _mm256_unpackhi_ps (rows[0].v, rows[1].v);
            const auto t2 = _mm256_unpacklo_ps (rows[2].v, rows[3].v);
            const auto t3 = _mm256_unpackhi_ps (rows[2].v, rows[3].v);
            const auto t4 = _mm256_unpacklo_ps (rows[4].v, rows[5].v);
            const auto t5 = _mm256_unpackhi_ps (rows[4].v, rows[5].v);
            const auto t6 = _mm256_unpacklo_ps (rows[6].v, rows[7].v);
            const auto t7 = _mm256_unpackhi_ps (rows[6].v, rows[7].v);

            const auto u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
            const auto u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
            const auto u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
            const auto u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
            const auto u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
            const auto u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
            const auto u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
            const auto u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));

            rows[0].v = _mm256_permute2f128_ps (u0, u4, 0x20);
            rows[1].v = _mm256_permute2f128_ps (u1, u5, 0x20);
            rows[2].v = _mm256_permute2f128_ps (u2, u6, 0x20);
            rows[3].v = _mm256_permute2f128_ps (u3, u7, 0x20);
            rows[4].v = _mm256_permute2f128_ps (u0, u4, 0x31);
            rows[5].v = _mm256_permute2f128_ps (u1, u5, 0x31);
            rows[6].v = _mm256_permute2f128_ps (u2, u6, 0x31);
            rows[7].v = _mm256_permute2f128_ps (u3, u7, 0x31);
        }
    };
}

void renderTapsAvx2 (const TapSegment& segment) noexcept
{
    // While Tone glides, segments are a few samples long: what is left after
    // the last eight goes four at a time before the scalar loop.
    auto rest = segment;
    rest.from = TapLanes<Avx2>::renderLanes (segment);
    rest.from = TapLanes<Quad>::renderLanes (rest);
    TapLanes<Quad>::renderScalar (rest, rest.from);
}
