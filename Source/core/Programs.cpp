#include "core/Programs.h"

namespace Kestrane::Programs
{
    // Names stay plain ASCII: some hosts turn them into file names. A value left
    // out, or given out of layout order, does not compile.
    const std::array<Program, (std::size_t) numPrograms> bank { {
        { .name = "Air", .values = { .size = 0.30f, .amount = 0.35f, .density = 0.50f, .tone = 0.80f, .outputGain = 0.0f } },
        { .name = "Booth", .values = { .size = 0.20f, .amount = 0.30f, .density = 0.70f, .tone = 0.60f, .outputGain = 0.0f } },
        { .name = "Snap", .values = { .size = 0.25f, .amount = 0.50f, .density = 0.30f, .tone = 0.90f, .outputGain = 0.0f } },
        { .name = "Hall", .values = { .size = 0.90f, .amount = 0.35f, .density = 0.80f, .tone = 0.50f, .outputGain = 0.0f } },
        { .name = "Plate", .values = { .size = 0.60f, .amount = 0.50f, .density = 1.0f, .tone = 0.20f, .outputGain = 0.0f } },
    } };
}
