#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// JUCE's message manager and GUI subsystems are set up once for the whole run;
// parameters, attachments and components expect them.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
