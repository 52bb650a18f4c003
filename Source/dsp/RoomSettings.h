#pragma once

namespace Kestrane
{
    /** A setting that has to be given: it has no default, so a RoomSettings
        that leaves it out does not compile. */
    template <typename Value>
    struct Required
    {
        constexpr Required (Value v) noexcept
            : value (v)
        {
        }
        constexpr operator Value() const noexcept { return value; }

        Value value;
    };

    /** What the room is set to: Size, Amount, Density and Tone, each 0..1 (the
        engine limits them there). Filled by name, every field given:

            RoomSettings { .size = 0.5f, .amount = 1.0f, .density = 1.0f, .tone = 0.8f }

        A field left out does not compile, and neither does a list by position
        (byName comes first and takes no value), so a new field is one the
        compiler makes every caller give.
    */
    struct RoomSettings
    {
        struct ByName
        {
            explicit ByName() = default;
        };

        [[no_unique_address]] ByName byName {};
        Required<float> size, amount, density, tone;
    };

    /** The room's defaults: the parameters' defaults, and what an engine holds
        until it is told otherwise. */
    inline constexpr RoomSettings defaultRoom { .size = 0.35f, .amount = 0.45f, .density = 0.5f, .tone = 0.82f };

    /** The settings that place the taps (where each reads and how loud it is):
        today Size alone. Another placement is another room, which fades in
        while the room that sounds fades out (SizeFade), so that no tap ever
        slides. A setting that moves taps joins here, and the fade follows it.
    */
    struct TapPlacement
    {
        float size;

        /** Whether the other placement puts any tap elsewhere: a new room. */
        bool movesTapsFrom (const TapPlacement& other) const noexcept { return size != other.size; }

        /** The placement of limited settings. */
        static TapPlacement of (const RoomSettings& limited) noexcept { return { limited.size }; }
    };
}
