#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MP3 files through libmpg123, which decodes them faster than the framework's own reader
// (see the audio benchmark), with the encoder's delay and padding removed. Reading only: it
// writes nothing. Named like the framework's MP3 format, which it stands in for.
class Mpg123Format : public juce::AudioFormat
{
public:
    Mpg123Format();
    ~Mpg123Format() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override   { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    class Reader;
};
