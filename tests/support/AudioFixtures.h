#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>

namespace testing_support
{
    // Writes a 32-bit float WAV whose sample values come from generator(channel, index).
    juce::File writeWav (const juce::File& file, double sampleRate, int numChannels, int numSamples,
                         const std::function<float (int channel, int index)>& generator);

    // Encodes a WAV into an MP3 with the lame command; an invalid File when lame is missing.
    juce::File encodeMp3 (const juce::File& wav);
}
