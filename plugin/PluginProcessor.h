#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "service/ApiClient.h"

#include <atomic>

// The plug-in instance: passes the host's audio through and adds the preview the user asks for.
// It owns the service client and keeps nothing in the host's project.
class LibraryProcessor : public juce::AudioProcessor
{
public:
    LibraryProcessor();
    ~LibraryProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Message thread only. Starts the file from its beginning; false (and the current preview
    // untouched) when no registered format can read it.
    bool playPreview (const juce::File& file);
    void stopPreview();
    // Position as a fraction of the preview's length; 0 when there is none. Not clamped.
    double previewProgress() const;
    // Whether a preview is still sounding: false once stopped or once it reached its end.
    bool isPreviewPlaying() const;

    std::atomic<float> previewGain { 0.8f };
    ApiClient api;
    juce::AudioFormatManager formatManager;
    juce::AudioTransportSource transport;

private:
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::AudioBuffer<float> previewBuffer;
    juce::CriticalSection lock;
    double sampleRate = 44100.0;

    void registerFormats();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryProcessor)
};
