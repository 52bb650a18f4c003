#include "core/Programs.h"

namespace Kestrane::Programs
{
    // Names stay plain ASCII: some hosts turn them into file names.
    // Values: Size, Amount, Density, Tone, Output Gain.
    const std::array<Program, (std::size_t) numPrograms> bank { {
        { "Air", { 0.30f, 0.35f, 0.50f, 0.80f, 0.0f } },
        { "Booth", { 0.20f, 0.30f, 0.70f, 0.60f, 0.0f } },
        { "Snap", { 0.25f, 0.50f, 0.30f, 0.90f, 0.0f } },
        { "Hall", { 0.90f, 0.35f, 0.80f, 0.50f, 0.0f } },
        { "Plate", { 0.60f, 0.50f, 1.0f, 0.20f, 0.0f } },
    } };
}
