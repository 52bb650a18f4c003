#pragma once

// Four and eight float lanes for the units built for AVX2 or wider, in an
// unnamed namespace: each unit that includes this compiles its own copy with
// its own instruction set, and none of them can stand in for a function
// compiled for the baseline. Include it only from such a unit.

#if ! defined(__AVX2__)
    #error "WideLanes.h belongs to units built with AVX2 (or wider) enabled"
#endif

#include <immintrin.h>

namespace
{
    /** Four lanes, as Lanes4::Sse2, but compiled in the including unit: a
        function of Lanes4's compiled there could be taken for the baseline one
        by the linker. */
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

    struct Octet
    {
        static constexpr int width = 8;
        __m256 v;

        static Octet load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
        static Octet broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
        static Octet zero() noexcept { return { _mm256_setzero_ps() }; }
        void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }

        // Plain IEEE operations per lane. The build's -ffp-contract=off keeps the
        // compiler from fusing a multiply and an add, even in a unit whose
        // instruction set has FMA.
        friend Octet operator+ (Octet a, Octet b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
        friend Octet operator- (Octet a, Octet b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
        friend Octet operator* (Octet a, Octet b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }

        /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
        static void transpose (Octet (&rows)[width]) noexcept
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
