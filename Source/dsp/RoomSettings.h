#pragma once

namespace Kestrane
{
    /** What the room is set to: Size, Amount, Density and Tone, each 0..1 (the
        engine limits them there). The values written here are the defaults: the
        parameters' defaults, and what an engine holds until it is told otherwise. */
    struct RoomSettings
    {
        float size = 0.35f;
        float amount = 0.45f;
        float density = 0.5f;
        float tone = 0.82f;
    };
}
