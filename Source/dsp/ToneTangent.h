#pragma once

/** The tangent the tone filter's coefficients are made with, in float.

    The C libraries of different machines round some tangents differently
    (64-bit ARM's fuses multiplies and adds that x86-64's does not), and one
    differing bit in a coefficient changes every sample after it. This one
    gives the same bits everywhere: the x86-64 C library's own algorithm, every
    operation in float or double as written, nothing fused (the build turns
    contraction off for the whole plug-in).

    For 0 <= x < 3 pi / 4 it gives exactly what std::tan (float) gives on
    x86-64 Linux; the tone filter asks for pi * cutoff / rate, which stays
    below 0.45 pi. Outside that range it hands over to std::tan.
*/
namespace Kestrane
{
    float toneTangent (float x) noexcept;
}
