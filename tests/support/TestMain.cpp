#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>

// The host-level test program of the regular build carries a framework of its
// own and none of the shared code: it has no engine to put on other lanes.
#if __has_include("dsp/TapLanes.h")
    #include "dsp/TapLanes.h"
    #define KESTRANE_TESTS_CHOOSE_LANES 1
#endif

namespace
{
#if KESTRANE_TESTS_CHOOSE_LANES
    constexpr const char* lanesOption = "--lanes=";

    // --lanes=NAME (a name LaneSets::getName gives, e.g. --lanes=portable)
    // puts every engine the tests make on that lane set or the widest narrower
    // one, so the whole sound can be checked on the plain-float path too.
    bool limitLanesAsAsked (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
        {
            if (std::strncmp (argv[i], lanesOption, std::strlen (lanesOption)) != 0)
                continue;

            const auto* name = argv[i] + std::strlen (lanesOption);

            for (auto set : Kestrane::LaneSets::all)
                if (juce::String (name).equalsIgnoreCase (Kestrane::LaneSets::getName (set)))
                {
                    Kestrane::LaneSets::limitTo (set);
                    std::cout << "Engines run the " << Kestrane::LaneSets::getName (Kestrane::LaneSets::preferred()) << " lanes\n";
                    return true;
                }

            std::cerr << "No lane set is called " << name << '\n';
            return false;
        }

        return true;
    }
#else
    bool limitLanesAsAsked (int, char**)
    {
        return true;
    }
#endif
}

// JUCE's message manager and GUI subsystems are set up once for the whole run;
// parameters, attachments and components expect them.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (! limitLanesAsAsked (argc, argv))
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
