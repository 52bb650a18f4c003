#pragma once

#include "dsp/Lanes.h"

#include <math.h>

/** The tap filters' damping coefficients, exp (x), sixteen at a time.

    The plain rendering takes them from the C library's expf, sixteen at each
    new cutoff, and while Tone glides those calls are a good part of the cost.
    On AVX-512 they are computed here with the GNU C library's own method, step
    for step as its x86-64 build runs it where the processor has FMA (every
    AVX-512 processor does), so the bits are the library's; the tests compare
    the two over every argument the damping can give. That method works in
    double: x 32 / ln 2 is split into an integer k and a rest r, 2^(k / 32) is
    a power of two times an entry of a table of 2^(i / 32), and 2^(r / 32) is a
    cubic in r. Any lane outside its main path (|x| from 88 up, or NaN) is left
    to the library itself.

    In the unit built for AVX-512 alone, like the lane types.
*/
#if defined(__AVX512F__)
namespace Kestrane::Lanes
{
    namespace
    {
        namespace LibraryExp
        {
            // 2^(i / 32), each rounded to double.
            alignas (64) constexpr double powersOfTwo[32] {
                0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
                0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
                0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
                0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
                0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
                0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
                0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
                0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0
            };

            constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;
            constexpr double roundingShift = 0x1.8p+52;  // k lands in the low bits of x 32 / ln 2 + this

            // 2^(r / 32) ~ 1 + r (c2 + r c1 + r^2 c0)
            constexpr double c0 = 0x1.c6af84b912394p-20, c1 = 0x1.ebfce50fac4f3p-13, c2 = 0x1.62e42ff0c52d6p-6;

            // The main path is for floats whose top twelve bits, sign aside, are at most these (|x| < 88).
            constexpr int highestMainPathTop = 0x42a;

            /** 2^(k / 32) for each lane's k, from the low bits of the shifted x: table
                entry k mod 32, with the rest of k / 32 added to its exponent. */
            KESTRANE_ALWAYS_INLINE __m512d powerOfTwoFor (__m512i k) noexcept
            {
                const auto table = powersOfTwo;
                const auto below16 = _mm512_permutex2var_pd (_mm512_load_pd (table), k, _mm512_load_pd (table + 8));
                const auto from16 = _mm512_permutex2var_pd (_mm512_load_pd (table + 16), k, _mm512_load_pd (table + 24));
                const auto entry = _mm512_mask_blend_pd (_mm512_test_epi64_mask (k, _mm512_set1_epi64 (16)), below16, from16);
                const auto exponent = _mm512_slli_epi64 (_mm512_srli_epi64 (k, 5), 52);
                return _mm512_castsi512_pd (_mm512_add_epi64 (_mm512_castpd_si512 (entry), exponent));
            }

            /** exp of eight floats on the main path, as floats. */
            KESTRANE_ALWAYS_INLINE __m256 ofEight (__m256 x) noexcept
            {
                const auto xd = _mm512_cvtps_pd (x);
                const auto scale = _mm512_set1_pd (thirtyTwoOverLn2);
                const auto shift = _mm512_set1_pd (roundingShift);

                // The library's build fuses x 32 / ln 2 into both the rounding and the rest.
                const auto shifted = _mm512_fmadd_pd (scale, xd, shift);
                const auto k = _mm512_castpd_si512 (shifted);
                const auto r = _mm512_fmsub_pd (scale, xd, _mm512_sub_pd (shifted, shift));

                const auto z = _mm512_fmadd_pd (_mm512_set1_pd (c0), r, _mm512_set1_pd (c1));
                const auto rSquared = _mm512_mul_pd (r, r);
                auto y = _mm512_fmadd_pd (_mm512_set1_pd (c2), r, _mm512_set1_pd (1.0));
                y = _mm512_fmadd_pd (z, rSquared, y);
                return _mm512_cvtpd_ps (_mm512_mul_pd (y, powerOfTwoFor (k)));
            }
        }

        /** out[i] = exp (x[i]) for sixteen floats, the C library's bits. */
        inline void exponentialsAvx512 (const float* x, float* out) noexcept
        {
            const auto in = _mm512_loadu_ps (x);
            const auto low = _mm512_castps512_ps256 (in);
            const auto high = _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (in), 1));
            _mm256_storeu_ps (out, LibraryExp::ofEight (low));
            _mm256_storeu_ps (out + 8, LibraryExp::ofEight (high));

            const auto tops = _mm512_and_epi32 (_mm512_srli_epi32 (_mm512_castps_si512 (in), 20), _mm512_set1_epi32 (0x7ff));
            const auto elsewhere = (unsigned) _mm512_cmpgt_epu32_mask (tops, _mm512_set1_epi32 (LibraryExp::highestMainPathTop));

            // The C function itself: an inline std::exp compiled in this unit could
            // be the copy the linker keeps for every unit.
            for (int i = 0; i < Avx512::width; ++i)
                if ((elsewhere & (1u << i)) != 0)
                    out[i] = ::expf (x[i]);
        }
    }
}
#endif
