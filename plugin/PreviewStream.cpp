#include "plugin/PreviewStream.h"

#include <cmath>

PreviewStream::PreviewStream (std::unique_ptr<juce::AudioFormatReader> reader, double outputSampleRate, juce::int64 start,
                              juce::TimeSliceThread& readingThread)
    : thread (readingThread),
      outputRate (outputSampleRate > 0.0 ? outputSampleRate : 44100.0),
      ratio (reader->sampleRate > 0.0 ? reader->sampleRate / outputRate : 1.0),
      startSample (juce::jlimit ((juce::int64) 0, reader->lengthInSamples, start)),
      fileLength (reader->lengthInSamples),
      outputLength ((juce::int64) std::ceil ((double) (fileLength - startSample) / ratio)),
      fileSource (new juce::AudioFormatReaderSource (reader.release(), true)),
      resampler (fileSource, true, 2)
{
    // The ring's channels, written and read through these only: the buffer object itself is
    // never touched by both threads.
    for (int c = 0; c < 2; ++c)
        ringChannels[c] = ring.getWritePointer (c);

    fileSource->setLooping (false);
    fileSource->setNextReadPosition (startSample);
    resampler.setResamplingRatio (ratio);
    resampler.prepareToPlay (chunkSamples, outputRate);

    if (outputLength <= 0)
        allProduced = started = true;

    // The first chunks are read here, so that the first block after this plays at once.
    for (int i = 0; i < primedChunks && ! allProduced.load(); ++i)
        readChunk();

    thread.addTimeSliceClient (this);
}

PreviewStream::~PreviewStream()
{
    thread.removeTimeSliceClient (this);
}

int PreviewStream::useTimeSlice()
{
    if (allProduced.load())
        return -1;   // done: the thread forgets this client until it goes

    if (readChunk())
        return 0;

    // The ring is full: come back when the audio thread may have made room for a chunk. At least
    // three chunks are ready by then, so a wait of 20 ms is always safe, and a stream nobody reads
    // (a preview stopped, a host not playing) only looks in ten times a second.
    const auto taken = consumed.load (std::memory_order_relaxed);
    const auto idle = taken == consumedAtLastLook;
    consumedAtLastLook = taken;
    if (idle)
        return 100;
    const auto missing = chunkSamples - fifo.getFreeSpace();
    return juce::jlimit (20, 100, (int) (1000.0 * missing / outputRate));
}

bool PreviewStream::readChunk()
{
    const auto wanted = (int) juce::jmin ((juce::int64) chunkSamples, outputLength - produced);
    if (fifo.getFreeSpace() < wanted)
        return false;

    chunk.clear();
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&chunk, 0, wanted));

    const auto scope = fifo.write (wanted);
    for (int c = 0; c < 2; ++c)
    {
        const auto* from = chunk.getReadPointer (c);
        if (scope.blockSize1 > 0)
            juce::FloatVectorOperations::copy (ringChannels[c] + scope.startIndex1, from, scope.blockSize1);
        if (scope.blockSize2 > 0)
            juce::FloatVectorOperations::copy (ringChannels[c] + scope.startIndex2, from + scope.blockSize1, scope.blockSize2);
    }

    produced += wanted;
    if (produced >= outputLength)
        allProduced = true;
    started = true;
    return true;
}

int PreviewStream::read (juce::AudioBuffer<float>& out, int numSamples) noexcept
{
    if (! started.load())
        return 0;

    const auto n = juce::jmin (numSamples, out.getNumSamples(), fifo.getNumReady());
    const auto scope = fifo.read (n);
    for (int c = 0; c < juce::jmin (2, out.getNumChannels()); ++c)
    {
        auto* to = out.getWritePointer (c);
        if (scope.blockSize1 > 0)
            juce::FloatVectorOperations::copy (to, ringChannels[c] + scope.startIndex1, scope.blockSize1);
        if (scope.blockSize2 > 0)
            juce::FloatVectorOperations::copy (to + scope.blockSize1, ringChannels[c] + scope.startIndex2, scope.blockSize2);
    }

    consumed.fetch_add (n, std::memory_order_relaxed);
    return n;
}

bool PreviewStream::isFinished() const noexcept
{
    return consumed.load (std::memory_order_relaxed) >= outputLength;
}

double PreviewStream::progress() const noexcept
{
    if (fileLength <= 0)
        return 1.0;
    return juce::jlimit (0.0, 1.0, (double) filePosition() / (double) fileLength);
}

juce::int64 PreviewStream::filePosition() const noexcept
{
    return juce::jmin (fileLength, startSample + (juce::int64) ((double) consumed.load (std::memory_order_relaxed) * ratio));
}
