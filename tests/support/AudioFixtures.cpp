/*
 * Produces audio files for tests: writeWav renders a generator into a WAV, and encodeMp3 hands
 * such a file to the external lame command, which writes the MP3 beside it under the same base
 * name.
 */
#include "support/AudioFixtures.h"

namespace testing_support
{
    juce::File writeWav (const juce::File& file, double sampleRate, int numChannels, int numSamples,
                         const std::function<float (int, int)>& generator)
    {
        // FileOutputStream appends to an existing file, so old content would stay in front of the
        // new WAV.
        file.deleteFile();
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, generator (c, i));

        juce::WavAudioFormat wav;
        // The writer owns the stream and finishes the file when it is destroyed on return.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) numChannels, 32, {}, 0));
        jassert (writer != nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        return file;
    }

    juce::File encodeMp3 (const juce::File& wav)
    {
        const auto mp3 = wav.withFileExtension ("mp3");
        juce::ChildProcess lame;

        if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
            return {};

        lame.waitForProcessToFinish (60000);
        return mp3.existsAsFile() ? mp3 : juce::File();
    }
}
