#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

namespace Kestrane
{
    /** One thing for each parameter, by name. `parameterMembers` below gives their
        layout order: the order hosts list the parameters and the editor shows
        the knobs.
    */
    template <typename T>
    struct PerParameter
    {
        using Value = T;

        T size, amount, density, tone, outputGain;
    };

    template <typename T>
    inline constexpr std::array parameterMembers { &PerParameter<T>::size, &PerParameter<T>::amount, &PerParameter<T>::density, &PerParameter<T>::tone, &PerParameter<T>::outputGain };

    inline constexpr auto numParameters = parameterMembers<int>.size();

    /** Calls `function` once per parameter, in layout order, with each set's
        member for that parameter: forEachParameter (f, a, b) calls f (a.size, b.size),
        then f (a.amount, b.amount) and so on.
    */
    template <typename Function, typename... Sets>
    void forEachParameter (Function&& function, Sets&&... sets)
    {
        for (size_t i = 0; i < numParameters; ++i)
            function ((sets.*parameterMembers<typename std::decay_t<Sets>::Value>[i])...);
    }

    /** The same member of every set, in layout order. */
    template <typename T>
    std::array<T, numParameters> inLayoutOrder (const PerParameter<T>& each)
    {
        std::array<T, numParameters> ordered {};

        for (size_t i = 0; i < numParameters; ++i)
            ordered[i] = each.*parameterMembers<T>[i];

        return ordered;
    }
}
