// The Standalone app's entry point (installed as `kestrane`). It answers
// --help and --version on the command line, as a Linux program does, before
// the framework starts the app and opens its window; any other command line
// goes to the framework's app unchanged.

#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
    const char* const helpText = R"(Usage: kestrane [OPTION]

Runs the Kestrane room effect as an app of its own: the audio input goes
through the room to the audio output, live, through JACK or ALSA. The audio
devices, sample rate and buffer size are chosen in the window's Options menu,
which also saves and loads the effect's settings as files. The input starts
muted, against feedback through the microphone, until it is unmuted there.
The app keeps its audio setup and the effect's settings in
~/.config/Kestrane.settings for the next start.

Options:
  -h, --help     show this text and exit
  --version      print the version and exit
)";

    bool is (const char* argument, const char* option)
    {
        return std::strcmp (argument, option) == 0;
    }
}

int main (int argc, char* argv[])
{
    if (argc == 2 && (is (argv[1], "--help") || is (argv[1], "-h")))
    {
        std::cout << helpText;
        return 0;
    }

    if (argc == 2 && is (argv[1], "--version"))
    {
        std::cout << JucePlugin_VersionString << std::endl;
        return 0;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
