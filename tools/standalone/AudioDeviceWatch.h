#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Watches the Standalone app's audio device: says on standard error which
    device type and device it opened (or that none is open, and why), each time
    that changes, and, where nothing could be opened at the start, looks again
    for a JACK server for a while.

    When a JACK server answers at the start, the app runs through JACK itself,
    whatever the framework opened first: its device types start with ALSA, and
    ALSA's list may hold the bridge to JACK that ALSA's plug-ins add ("JACK
    Audio Connection Kit"). That bridge is never kept at the start: with no
    server, it is closed and the watch looks for one.

    The framework scans the device types once, at the start: a JACK server that
    is still coming up, or too busy to answer the scan in time, is then never
    chosen, and the app stays silent until the user picks it in the audio
    settings. The second look opens JACK as soon as the server answers.
*/
class AudioDeviceWatch : private juce::ChangeListener
    , private juce::Timer
{
public:
    explicit AudioDeviceWatch (juce::AudioDeviceManager& manager);
    ~AudioDeviceWatch() override;

    /** "JACK, device Kestrane (in: system, out: system), 48000 Hz, 256 samples",
        or "no audio device open" with the reason where there is one. */
    static juce::String describe (juce::AudioDeviceManager& manager);

    /** How long to look for a JACK server when nothing opened at the start. */
    static constexpr int lookForJackSeconds = 60;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void report();
    void openDefaultDevices (juce::AudioIODeviceType& type);
    void preferJack();
    juce::AudioIODeviceType* findAnsweringJack();

    juce::AudioDeviceManager& deviceManager;
    juce::String lastReport;
    int looksLeft = 0;
};
