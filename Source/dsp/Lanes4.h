#pragma once

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define KESTRANE_HAS_SSE2_LANES 1
#else
    #define KESTRANE_HAS_SSE2_LANES 0
#endif

/** Four float lanes with plain IEEE single-precision arithmetic per lane.

    Each lane does exactly the operation the same scalar float expression
    would, with no fused multiply-add, so code written with these types gives
    the bits of the scalar code it reads like. Two forms with one interface:
    Portable, four scalars (what an ARM build runs), compiled everywhere so
    the tests can hold it to the SSE2 form, and Sse2 on x86.

    The kernels that use them take the type as a template argument, so no
    compiled function is shared between instruction sets.
*/
namespace Lanes4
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

        /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
        static void transpose (Portable (&rows)[width]) noexcept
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

        /** Rows become columns: afterwards rows[0] holds lane 0 of each input row, and so on. */
        static void transpose (Sse2 (&rows)[width]) noexcept
        {
            _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v);
        }
    };
#endif
}
