#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

// One preview file played at the device's rate. A background thread reads, decodes and resamples
// it ahead into a lock-free ring; the audio thread only copies ready samples out of it, so it never
// waits for the disk, the decoder or a lock, and never allocates.
class PreviewStream : private juce::TimeSliceClient
{
public:
    // Starts reading at a sample of the file (0 for the beginning) on the given thread.
    PreviewStream (std::unique_ptr<juce::AudioFormatReader> reader, double outputRate, juce::int64 startSample,
                   juce::TimeSliceThread& thread);
    // Leaves the reading thread, waiting for a chunk it may be reading. Not on the audio thread.
    ~PreviewStream() override;

    // Audio thread. Nothing comes out before the first chunk is ready (a preview starts on time or
    // a little late, never with a gap); after that, the ready samples are copied into the first two
    // channels of out from its first sample, and an under-run leaves the rest as it was. Returns
    // how many samples were written.
    int read (juce::AudioBuffer<float>& out, int numSamples) noexcept;

    // Every sample of the file has been played.
    bool isFinished() const noexcept;
    // Share of the file played, from 0 to 1.
    double progress() const noexcept;
    // The file's sample being played, for reading it again at another rate.
    juce::int64 filePosition() const noexcept;

    static constexpr int chunkSamples = 8192, primedChunks = 1;
    static constexpr int ringSamples = 32768;

private:
    juce::TimeSliceThread& thread;
    const double outputRate;
    const double ratio;                  // file samples per output sample
    const juce::int64 startSample, fileLength, outputLength;
    juce::AudioFormatReaderSource* fileSource;
    juce::ResamplingAudioSource resampler;

    juce::AbstractFifo fifo { ringSamples };
    juce::AudioBuffer<float> ring { 2, ringSamples };
    float* ringChannels[2] {};
    juce::AudioBuffer<float> chunk { 2, chunkSamples };
    juce::int64 produced = 0;            // reading thread only
    juce::int64 consumedAtLastLook = -1; // reading thread only
    std::atomic<bool> allProduced { false }, started { false };
    std::atomic<juce::int64> consumed { 0 };

    int useTimeSlice() override;
    // Reads, decodes and resamples one chunk into the ring; false when the ring has no room.
    bool readChunk();

    JUCE_DECLARE_NON_COPYABLE (PreviewStream)
};
