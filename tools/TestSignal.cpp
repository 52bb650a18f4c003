// Writes the short dry test signal the README renders through the effect:
// clicks (left, right, both) and a sine burst, in a 16-bit stereo WAV.
//
//     KestraneTestSignal examples/click-and-tone.wav
//
// Everything is computed, nothing random, so the file in the repository can be
// checked against a fresh one.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 3 * 48000;

    void addClick (juce::AudioBuffer<float>& signal, int channel, double seconds)
    {
        // A short decaying click: a few samples, so the room's reflections stand apart.
        const auto start = (int) (seconds * sampleRate);

        for (int i = 0; i < 24; ++i)
            signal.addSample (channel, start + i, (float) (0.8 * std::pow (0.7, i) * (i % 2 == 0 ? 1.0 : -1.0)));
    }

    void addToneBurst (juce::AudioBuffer<float>& signal, double startSeconds, double seconds, double hz)
    {
        const auto start = (int) (startSeconds * sampleRate);
        const auto count = (int) (seconds * sampleRate);
        const auto fade = (int) (0.005 * sampleRate);

        for (int i = 0; i < count; ++i)
        {
            const auto envelope = std::min ({ 1.0, (double) i / fade, (double) (count - 1 - i) / fade });
            const auto value = (float) (0.4 * envelope * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

            for (int channel = 0; channel < signal.getNumChannels(); ++channel)
                signal.setSample (channel, start + i, value);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: KestraneTestSignal OUT.wav\n";
        return 2;
    }

    juce::AudioBuffer<float> signal (2, length);
    signal.clear();
    addClick (signal, 0, 0.10);
    addClick (signal, 1, 0.60);
    addClick (signal, 0, 1.10);
    addClick (signal, 1, 1.10);
    addToneBurst (signal, 1.60, 0.40, 440.0);
    addToneBurst (signal, 2.30, 0.10, 1760.0);

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    output.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (output);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (stream->openedOk())
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (signal, 0, length))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    stream.release();
    std::cout << "wrote " << output.getFullPathName() << "\n";
    return 0;
}
