#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>

namespace Kestrane
{
    /** One thing for each parameter, by name, in layout order: the order hosts
        list the parameters and the editor shows the knobs. A set written out
        names its members ({ .size = ..., .amount = ..., ... }), and the
        compiler holds it to this order.
    */
    template <typename T>
    struct PerParameter
    {
        using Value = T;

        T size, amount, density, tone, outputGain;
    };

    /** The members above, for the code that goes through all of them. */
    template <typename T>
    inline constexpr std::array parameterMembers { &PerParameter<T>::size, &PerParameter<T>::amount, &PerParameter<T>::density, &PerParameter<T>::tone, &PerParameter<T>::outputGain };

    inline constexpr auto numParameters = parameterMembers<int>.size();

    namespace Detail
    {
        /** Whether parameterMembers names every member of PerParameter once,
            in the order they are declared: each byte of a set of bytes is
            written through the list, and must land in its place. */
        constexpr bool parameterMembersMatchTheStruct()
        {
            using Byte = unsigned char;
            PerParameter<Byte> probe {};

            for (std::size_t i = 0; i < numParameters; ++i)
                probe.*parameterMembers<Byte>[i] = (Byte) (i + 1);

            const auto bytes = std::bit_cast<std::array<Byte, sizeof (probe)>> (probe);

            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (bytes[i] != i + 1)
                    return false;

            return bytes.size() == numParameters;
        }
    }

    static_assert (Detail::parameterMembersMatchTheStruct(),
                   "parameterMembers must list every member of PerParameter once, in the order they are declared");

    /** Calls `function` once per parameter, in layout order, with each set's
        member for that parameter: forEachParameter (f, a, b) calls f (a.size, b.size),
        then f (a.amount, b.amount) and so on.
    */
    template <typename Function, typename... Sets>
    constexpr void forEachParameter (Function&& function, Sets&&... sets)
    {
        for (std::size_t i = 0; i < numParameters; ++i)
            function ((sets.*parameterMembers<typename std::decay_t<Sets>::Value>[i])...);
    }
}
