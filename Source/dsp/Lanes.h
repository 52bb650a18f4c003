#pragma once

#if defined(__SSE2__) || defined(_M_X64)
    #define KESTRANE_HAS_SSE2_LANES 1
#else
    #define KESTRANE_HAS_SSE2_LANES 0
#endif

// Every 64-bit ARM processor has NEON (Advanced SIMD), so an aarch64 build
// always has these lanes.
#if defined(__aarch64__) && defined(__ARM_NEON)
    #define KESTRANE_HAS_NEON_LANES 1
#else
    #define KESTRANE_HAS_NEON_LANES 0
#endif

// GCC 12's AVX-512 shuffles start from _mm512_undefined_ps(), which it then
// reports as used, or maybe used, uninitialised (which of the two depends on
// the inlining; GCC bug 105593, mended in GCC 13). The report points into the
// intrinsics header, so it is silenced before that is read.
#if defined(__AVX512F__) && defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#if KESTRANE_HAS_SSE2_LANES
    #include <immintrin.h>
#endif

// A transpose is long enough that the compiler may keep it out of line; in
// the tap kernel a call passes its registers through memory, which costs a
// sixth of the engine's time.
#if defined(__GNUC__) || defined(__clang__)
    #define KESTRANE_ALWAYS_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
    #define KESTRANE_ALWAYS_INLINE __forceinline
#else
    #define KESTRANE_ALWAYS_INLINE inline
#endif

#include <cmath>

#if KESTRANE_HAS_NEON_LANES
    #include <arm_neon.h>
#endif

/** Float lanes with plain IEEE single-precision arithmetic per lane.

    Each lane does exactly the operation the same scalar float expression
    would, with no fused multiply-add (the build's -ffp-contract=off keeps the
    compiler from fusing even where the instruction set has FMA), so code
    written with these types gives the bits of the scalar code it reads like.
    One interface, three widths: Portable (four scalars, compiled everywhere
    so the tests can hold the others to it), Sse2 (four, x86-64), Neon (four,
    aarch64), and, in a unit built for that instruction set, Avx2 (eight) and
    Avx512 (sixteen).

    Everything here is in an unnamed namespace: each unit that includes this
    compiles its own copy with its own instruction set, so that no function
    compiled for a wide set can be taken by the linker for the baseline one.
*/
namespace Kestrane::Lanes
{
    namespace
    {
        struct Portable
        {
            static constexpr int width = 4;
            float lane[width];

            static Portable load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
            static Portable broadcast (float x) noexcept { return { { x, x, x, x } }; }
            static Portable zero() noexcept { return broadcast (0.0f); }
            void store (float* p) const noexcept
            {
                for (int i = 0; i < width; ++i)
                    p[i] = lane[i];
            }

            friend Portable operator+ (Portable a, Portable b) noexcept
            {
                return a.each (b, [] (float x, float y)
                               { return x + y; });
            }
            friend Portable operator- (Portable a, Portable b) noexcept
            {
                return a.each (b, [] (float x, float y)
                               { return x - y; });
            }
            friend Portable operator* (Portable a, Portable b) noexcept
            {
                return a.each (b, [] (float x, float y)
                               { return x * y; });
            }

            /** Each lane's absolute value: its sign bit cleared. */
            Portable magnitude() const noexcept
            {
                Portable result;

                for (int i = 0; i < width; ++i)
                    result.lane[i] = std::fabs (lane[i]);

                return result;
            }

            /** Per lane a > b ? a : b, so that a NaN in a never replaces b. */
            static Portable larger (Portable a, Portable b) noexcept
            {
                return a.each (b, [] (float x, float y)
                               { return x > y ? x : y; });
            }

            /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
            KESTRANE_ALWAYS_INLINE static void transpose (Portable (&rows)[width]) noexcept
            {
                Portable columns[width];

                for (int r = 0; r < width; ++r)
                    for (int c = 0; c < width; ++c)
                        columns[c].lane[r] = rows[r].lane[c];

                for (int r = 0; r < width; ++r)
                    rows[r] = columns[r];
            }

        private:
            template <typename Operation>
            Portable each (Portable other, Operation operation) const noexcept
            {
                Portable result;

                for (int i = 0; i < width; ++i)
                    result.lane[i] = operation (lane[i], other.lane[i]);

                return result;
            }
        };

#if KESTRANE_HAS_SSE2_LANES
        struct Sse2
        {
            static constexpr int width = 4;
            __m128 v;

            static Sse2 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
            static Sse2 broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
            static Sse2 zero() noexcept { return { _mm_setzero_ps() }; }
            void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

            friend Sse2 operator+ (Sse2 a, Sse2 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
            friend Sse2 operator- (Sse2 a, Sse2 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
            friend Sse2 operator* (Sse2 a, Sse2 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

            Sse2 magnitude() const noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), v) }; }

            // maxps gives its second operand unless the first is larger: a > b ? a : b.
            static Sse2 larger (Sse2 a, Sse2 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

            /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
            KESTRANE_ALWAYS_INLINE static void transpose (Sse2 (&rows)[width]) noexcept
            {
                _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v);
            }
        };
#endif

#if KESTRANE_HAS_NEON_LANES
        /** Four lanes in one NEON register. On aarch64 the vector instructions
            round, flush denormals and make NaNs as the FPCR says, exactly as the
            scalar ones do, so each lane gives the scalar expression's bits.
        */
        struct Neon
        {
            static constexpr int width = 4;
            float32x4_t v;

            static Neon load (const float* p) noexcept { return { vld1q_f32 (p) }; }
            static Neon broadcast (float x) noexcept { return { vdupq_n_f32 (x) }; }
            static Neon zero() noexcept { return broadcast (0.0f); }
            void store (float* p) const noexcept { vst1q_f32 (p, v); }

            // Plain IEEE operations per lane. GCC writes these intrinsics as vector
            // expressions, which it would fuse into FMLA but for -ffp-contract=off.
            friend Neon operator+ (Neon a, Neon b) noexcept { return { vaddq_f32 (a.v, b.v) }; }
            friend Neon operator- (Neon a, Neon b) noexcept { return { vsubq_f32 (a.v, b.v) }; }
            friend Neon operator* (Neon a, Neon b) noexcept { return { vmulq_f32 (a.v, b.v) }; }

            Neon magnitude() const noexcept { return { vabsq_f32 (v) }; }

            // Not vmaxq_f32, which gives a NaN if either lane is one.
            static Neon larger (Neon a, Neon b) noexcept { return { vbslq_f32 (vcgtq_f32 (a.v, b.v), a.v, b.v) }; }

            /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
            KESTRANE_ALWAYS_INLINE static void transpose (Neon (&rows)[width]) noexcept
            {
                // Pairs of rows interleaved lane by lane, then the pairs' halves.
                const auto t0 = vtrn1q_f32 (rows[0].v, rows[1].v);  // r0[0] r1[0] r0[2] r1[2]
                const auto t1 = vtrn2q_f32 (rows[0].v, rows[1].v);  // r0[1] r1[1] r0[3] r1[3]
                const auto t2 = vtrn1q_f32 (rows[2].v, rows[3].v);
                const auto t3 = vtrn2q_f32 (rows[2].v, rows[3].v);

                rows[0].v = lowHalves (t0, t2);
                rows[1].v = lowHalves (t1, t3);
                rows[2].v = highHalves (t0, t2);
                rows[3].v = highHalves (t1, t3);
            }

        private:
            static float32x4_t lowHalves (float32x4_t a, float32x4_t b) noexcept
            {
                return vreinterpretq_f32_f64 (vtrn1q_f64 (vreinterpretq_f64_f32 (a), vreinterpretq_f64_f32 (b)));
            }

            static float32x4_t highHalves (float32x4_t a, float32x4_t b) noexcept
            {
                return vreinterpretq_f32_f64 (vtrn2q_f64 (vreinterpretq_f64_f32 (a), vreinterpretq_f64_f32 (b)));
            }
        };
#endif

        /** The widest lanes every processor of the build's architecture has: what
            code built for the baseline instruction set vectorises with. The
            four-wide types have magnitude and larger for it too. */
#if KESTRANE_HAS_NEON_LANES
        using Baseline = Neon;
#elif KESTRANE_HAS_SSE2_LANES
        using Baseline = Sse2;
#else
        using Baseline = Portable;
#endif

#if defined(__AVX2__)
        /** Eight lanes. */
        struct Avx2
        {
            static constexpr int width = 8;
            __m256 v;

            static Avx2 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
            static Avx2 broadcast (float x) noexcept { return { _mm256_set1_ps (x) }; }
            static Avx2 zero() noexcept { return { _mm256_setzero_ps() }; }
            void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }

            // Plain IEEE operations per lane. The build's -ffp-contract=off keeps the
            // compiler from fusing a multiply and an add, even in a unit whose
            // instruction set has FMA.
            friend Avx2 operator+ (Avx2 a, Avx2 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
            friend Avx2 operator- (Avx2 a, Avx2 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
            friend Avx2 operator* (Avx2 a, Avx2 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }

            /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
            KESTRANE_ALWAYS_INLINE static void transpose (Avx2 (&rows)[width]) noexcept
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
#endif

#if defined(__AVX512F__)
        /** Avx512 lanes: all sixteen taps of a channel in one register. */
        struct Avx512
        {
            static constexpr int width = 16;
            __m512 v;

            static Avx512 load (const float* p) noexcept { return { _mm512_loadu_ps (p) }; }
            static Avx512 broadcast (float x) noexcept { return { _mm512_set1_ps (x) }; }
            static Avx512 zero() noexcept { return { _mm512_setzero_ps() }; }
            void store (float* p) const noexcept { _mm512_storeu_ps (p, v); }

            // Plain IEEE operations per lane, never fused (-ffp-contract=off).
            friend Avx512 operator+ (Avx512 a, Avx512 b) noexcept { return { _mm512_add_ps (a.v, b.v) }; }
            friend Avx512 operator- (Avx512 a, Avx512 b) noexcept { return { _mm512_sub_ps (a.v, b.v) }; }
            friend Avx512 operator* (Avx512 a, Avx512 b) noexcept { return { _mm512_mul_ps (a.v, b.v) }; }

            /** Rows become columns: afterwards rows[c] holds lane c of each input row. */
            KESTRANE_ALWAYS_INLINE static void transpose (Avx512 (&r)[width]) noexcept
            {
                // Within each 128-bit quarter, pairs of rows interleaved...
                for (int i = 0; i < width; i += 2)
                {
                    const auto a = r[i].v, b = r[i + 1].v;
                    r[i].v = _mm512_unpacklo_ps (a, b);
                    r[i + 1].v = _mm512_unpackhi_ps (a, b);
                }

                // ...then pairs of pairs: every quarter of row 4i + j then holds
                // column j of that quarter, for rows 4i to 4i + 3.
                for (int i = 0; i < width; i += 4)
                {
                    const auto t0 = r[i].v, t1 = r[i + 1].v, t2 = r[i + 2].v, t3 = r[i + 3].v;
                    r[i].v = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
                    r[i + 1].v = _mm512_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
                    r[i + 2].v = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
                    r[i + 3].v = _mm512_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
                }

                // Then the quarters: column 4q + j gathers quarter q of rows j, 4 + j,
                // 8 + j and 12 + j, in that order; first in halves...
                for (int j = 0; j < 4; ++j)
                {
                    const auto u0 = r[j].v, u4 = r[4 + j].v, u8 = r[8 + j].v, u12 = r[12 + j].v;
                    r[j].v = _mm512_shuffle_f32x4 (u0, u4, _MM_SHUFFLE (1, 0, 1, 0));
                    r[4 + j].v = _mm512_shuffle_f32x4 (u0, u4, _MM_SHUFFLE (3, 2, 3, 2));
                    r[8 + j].v = _mm512_shuffle_f32x4 (u8, u12, _MM_SHUFFLE (1, 0, 1, 0));
                    r[12 + j].v = _mm512_shuffle_f32x4 (u8, u12, _MM_SHUFFLE (3, 2, 3, 2));
                }

                // ...then the halves' quarters.
                for (int j = 0; j < 4; ++j)
                {
                    const auto low0 = r[j].v, high0 = r[4 + j].v, low1 = r[8 + j].v, high1 = r[12 + j].v;
                    r[j].v = _mm512_shuffle_f32x4 (low0, low1, _MM_SHUFFLE (2, 0, 2, 0));
                    r[4 + j].v = _mm512_shuffle_f32x4 (low0, low1, _MM_SHUFFLE (3, 1, 3, 1));
                    r[8 + j].v = _mm512_shuffle_f32x4 (high0, high1, _MM_SHUFFLE (2, 0, 2, 0));
                    r[12 + j].v = _mm512_shuffle_f32x4 (high0, high1, _MM_SHUFFLE (3, 1, 3, 1));
                }
            }
        };
#endif
    }  // namespace
}  // namespace Kestrane::Lanes
