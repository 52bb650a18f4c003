/*
 * Moves the device manager onto JACK where a server answers, and prints the device in use to
 * standard error. The constructor switches devices first, then reports, and starts the timer only
 * if no device is open by then. From there, change messages from the manager and timer ticks drive
 * the work, and both stop the timer once a device is open. The manager is held by reference and
 * must outlive the watch, whose destructor still calls it.
 */
#include "AudioDeviceWatch.h"

#include <iostream>

namespace
{
    const juce::String jackTypeName = "JACK";

    // The device ALSA's JACK plug-in (libasound2-plugins) adds to ALSA's list:
    // a JACK client of its own, with the plug-in's buffering on top of JACK's.
    const juce::String alsaJackBridgeName = "JACK Audio Connection Kit";

    bool isAlsaJackBridge (const juce::AudioIODevice* device)
    {
        // The type test comes before the name, so a device of the JACK type never counts as the
        // bridge, whatever it is called.
        return device != nullptr && device->getTypeName() != jackTypeName && device->getName() == alsaJackBridgeName;
    }
}

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    deviceManager.addChangeListener (this);
    preferJack();
    report();

    // Each look that finds no server has libjack say so on standard error:
    // one every two seconds keeps that to a few lines.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        constexpr int secondsBetweenLooks = 2;
        looksLeft = lookForJackSeconds / secondsBetweenLooks;
        startTimer (secondsBetweenLooks * 1000);
    }
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    stopTimer();
    deviceManager.removeChangeListener (this);
}

juce::String AudioDeviceWatch::describe (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        const auto type = manager.getCurrentAudioDeviceType();
        return "no audio device open" + (type.isNotEmpty() ? " (device type " + type + ")" : juce::String());
    }

    const auto setup = manager.getAudioDeviceSetup();
    return device->getTypeName() + ", device " + device->getName() + " (in: " + setup.inputDeviceName + ", out: "
           + setup.outputDeviceName + "), " + juce::String (device->getCurrentSampleRate(), 0) + " Hz, "
           + juce::String (device->getCurrentBufferSizeSamples()) + " samples";
}

void AudioDeviceWatch::report()
{
    const auto text = describe (deviceManager);

    // Stores the new text while comparing the old, so repeated change messages for the same setup
    // print one line.
    if (text == std::exchange (lastReport, text))
        return;

    std::cerr << "Kestrane: audio: " << text << std::endl;
}

void AudioDeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    report();

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        stopTimer();
}

juce::AudioIODeviceType* AudioDeviceWatch::findAnsweringJack()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != jackTypeName)
            continue;

        // Device names come from the last scan, so without a new one a server started since would
        // stay unseen. Only outputs count as an answer.
        type->scanForDevices();
        return type->getDeviceNames (false).isEmpty() ? nullptr : type;
    }

    return nullptr;
}

void AudioDeviceWatch::preferJack()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device != nullptr && device->getTypeName() == jackTypeName)
        return;

    // Closing the bridge leaves no current device, which is what makes the constructor start the
    // timer. Other non-JACK devices stay open.
    if (auto* jack = findAnsweringJack())
        openDefaultDevices (*jack);
    else if (isAlsaJackBridge (device))
        deviceManager.closeAudioDevice();
}

void AudioDeviceWatch::timerCallback()
{
    // With 60 seconds and 2 between looks, looksLeft starts at 30: thirty ticks look, and the
    // thirty-first stops the timer.
    if (deviceManager.getCurrentAudioDevice() != nullptr || --looksLeft < 0)
    {
        stopTimer();
        return;
    }

    if (auto* jack = findAnsweringJack())
    {
        std::cerr << "Kestrane: a JACK server answers now: opening it" << std::endl;
        openDefaultDevices (*jack);
    }
}

void AudioDeviceWatch::openDefaultDevices (juce::AudioIODeviceType& type)
{
    // Another type: the manager opens that type's default devices itself.
    if (deviceManager.getCurrentAudioDeviceType() != type.getTypeName())
    {
        deviceManager.setCurrentAudioDeviceType (type.getTypeName(), true);
        return;
    }

    // Setting the type again would change nothing, so the default names are filled in here. An
    // index out of range gives an empty name, meaning no device on that side.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = type.getDeviceNames (false)[type.getDefaultDeviceIndex (false)];
    setup.inputDeviceName = type.getDeviceNames (true)[type.getDefaultDeviceIndex (true)];
    deviceManager.setAudioDeviceSetup (setup, true);
}
