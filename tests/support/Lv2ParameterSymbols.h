#pragma once

// The LV2 port symbols of the plug-in's parameters, in layout order, for the
// hosts that load the bundle on lilv alone, without the plug-in's own code
// (tests/host/Lv2HostTest.cpp, tests/arm64/hosts/Lv2PresetRender.cpp). A unit
// test holds this list to the parameter table.

namespace KestraneTest
{
    inline constexpr const char* lv2ParameterSymbols[] = { "size", "amount", "density", "tone", "outputGain" };
}
