#pragma once

/** The tangent the tone filter's coefficients are made with, in float.

    The C libraries of different machines round some tangents differently
    (64-bit ARM Linux's `tanf` differs from x86-64's on about 0.3 % of the
    arguments the filter uses), and one differing bit in a coefficient changes
    every sample after it. This one gives the same bits everywhere: the x86-64
    C library's own method, every operation in float or double as written,
    nothing fused (the build turns contraction off for the whole plug-in).

    For 0 <= x < 3 pi / 4 it gives exactly what std::tan (float) gives on
    x86-64 Linux; the tone filter asks for pi * cutoff / rate, which stays
    below 0.45 pi. Outside that range it hands over to std::tan.
*/
namespace Kestrane
{
    float toneTangent (float x) noexcept;
}
