#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

/** Four float lanes with plain IEEE single-precision arithmetic per lane.

    SSE2 on x86 (every x86-64 processor has it); elsewhere four scalars that
    the compiler may vectorise itself. Each lane does exactly the operation a
    scalar float expression would, with no fused multiply-add, so both forms
    give the same bits.
*/
namespace Lanes4
{
   #if JUCE_USE_SSE_INTRINSICS
    using Vec = __m128;

    inline Vec load (const float* p) noexcept          { return _mm_load_ps (p); }
    inline Vec loadUnaligned (const float* p) noexcept { return _mm_loadu_ps (p); }
    inline void store (float* p, Vec v) noexcept       { _mm_store_ps (p, v); }
    inline void storeUnaligned (float* p, Vec v) noexcept { _mm_storeu_ps (p, v); }
    inline Vec broadcast (float x) noexcept            { return _mm_set1_ps (x); }
    inline Vec zero() noexcept                         { return _mm_setzero_ps(); }
    inline Vec add (Vec a, Vec b) noexcept             { return _mm_add_ps (a, b); }
    inline Vec sub (Vec a, Vec b) noexcept             { return _mm_sub_ps (a, b); }
    inline Vec mul (Vec a, Vec b) noexcept             { return _mm_mul_ps (a, b); }

    /** Rows become columns: afterwards a holds lane 0 of each input, b lane 1, and so on. */
    inline void transpose (Vec& a, Vec& b, Vec& c, Vec& d) noexcept   { _MM_TRANSPOSE4_PS (a, b, c, d); }
   #else
    struct Vec { float lane[4]; };

    inline Vec load (const float* p) noexcept          { return { { p[0], p[1], p[2], p[3] } }; }
    inline Vec loadUnaligned (const float* p) noexcept { return load (p); }
    inline void store (float* p, Vec v) noexcept       { for (int i = 0; i < 4; ++i) p[i] = v.lane[i]; }
    inline void storeUnaligned (float* p, Vec v) noexcept { store (p, v); }
    inline Vec broadcast (float x) noexcept            { return { { x, x, x, x } }; }
    inline Vec zero() noexcept                         { return broadcast (0.0f); }

    template <typename Op>
    inline Vec perLane (Vec a, Vec b, Op op) noexcept
    {
        Vec r;
        for (int i = 0; i < 4; ++i)
            r.lane[i] = op (a.lane[i], b.lane[i]);
        return r;
    }

    inline Vec add (Vec a, Vec b) noexcept  { return perLane (a, b, [] (float x, float y) { return x + y; }); }
    inline Vec sub (Vec a, Vec b) noexcept  { return perLane (a, b, [] (float x, float y) { return x - y; }); }
    inline Vec mul (Vec a, Vec b) noexcept  { return perLane (a, b, [] (float x, float y) { return x * y; }); }

    inline void transpose (Vec& a, Vec& b, Vec& c, Vec& d) noexcept
    {
        Vec* rows[] { &a, &b, &c, &d };
        Vec out[4];
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                out[col].lane[r] = rows[r]->lane[col];
        a = out[0]; b = out[1]; c = out[2]; d = out[3];
    }
   #endif
}
