#include "plugin/PluginProcessor.h"
#include "plugin/PluginEditor.h"
#if ! JUCE_MAC && ! JUCE_IOS
 #include "plugin/Mpg123Format.h"
#endif

LibraryProcessor::LibraryProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    registerFormats();
}

LibraryProcessor::~LibraryProcessor()
{
    stream.reset();
}

LibraryProcessor::PreviewReadThread::PreviewReadThread()
{
    thread.startThread();
}

LibraryProcessor::PreviewReadThread::~PreviewReadThread()
{
    thread.stopThread (2000);
}

void LibraryProcessor::registerFormats()
{
    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #if JUCE_MAC || JUCE_IOS
    formatManager.registerFormat (new juce::CoreAudioFormat(), false);
   #endif
   #if JUCE_MAC || JUCE_IOS
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);
   #else
    formatManager.registerFormat (new Mpg123Format(), false);
   #endif
}

const juce::String LibraryProcessor::getName() const
{
    return juce::String (juce::CharPointer_UTF8 ("divova.tov\xc3\xa9l library"));
}

juce::AudioProcessorEditor* LibraryProcessor::createEditor()
{
    return new LibraryEditor (*this);
}

//==============================================================================
void LibraryProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    juce::File file;
    juce::int64 position = -1;
    {
        const juce::ScopedLock sl (lock);
        if (previewBuffer.getNumChannels() != 2 || previewBuffer.getNumSamples() != samplesPerBlock)
            previewBuffer.setSize (2, samplesPerBlock);

        if (newSampleRate != sampleRate && stream != nullptr && ! stream->isFinished())
        {
            file = streamFile;
            position = stream->filePosition();
        }
        sampleRate = newSampleRate;
    }

    // A preview under way goes on from where it is, resampled for the new rate.
    std::unique_ptr<PreviewStream> old;
    if (position >= 0)
    {
        if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (file) })
        {
            old = swapStream (std::make_unique<PreviewStream> (std::move (reader), newSampleRate, position, readThread->thread), file);
        }
        else
        {
            // The file went away: better silence than the preview at the wrong speed.
            previewWanted.store (false);
            old = swapStream (nullptr, {});
        }
    }
}

void LibraryProcessor::releaseResources()
{
}

std::unique_ptr<PreviewStream> LibraryProcessor::swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    std::swap (stream, next);
    streamFile = file;
    previewEnded.store (false);
    return next;
}

namespace
{
    void addPreview (juce::AudioBuffer<float>& out, int channel, const float* preview, int numSamples, float gain)
    {
        juce::FloatVectorOperations::addWithMultiply (out.getWritePointer (channel), preview, gain, numSamples);
    }

    void addPreview (juce::AudioBuffer<double>& out, int channel, const float* preview, int numSamples, float gain)
    {
        auto* target = out.getWritePointer (channel);
        const auto g = (double) gain;

        for (int i = 0; i < numSamples; ++i)
            target[i] += g * (double) preview[i];
    }
}

void LibraryProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer);
}

void LibraryProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    render (buffer);
}

template <typename Sample>
void LibraryProcessor::render (juce::AudioBuffer<Sample>& buffer)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // An offline render is the producer's mix-down: the preview is for their ears only. It holds
    // its place and goes on once the host plays in real time again.
    if (! previewWanted.load() || isNonRealtime())
        return;

    const juce::ScopedTryLock tryLock (lock);

    if (! tryLock.isLocked())
        return;

    if (stream == nullptr || previewBuffer.getNumSamples() < numSamples)
        return;

    const auto ready = stream->read (previewBuffer, numSamples);
    progress.store (stream->progress(), std::memory_order_relaxed);
    if (stream->isFinished())
        previewEnded.store (true);
    if (ready == 0)
        return;
    if (ready < numSamples)
        previewBuffer.clear (ready, numSamples - ready);

    const auto outputs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    auto gain = previewGain.load (std::memory_order_relaxed);

    // A mono output hears both of the preview's channels: their average, in the scratch buffer.
    if (outputs == 1)
    {
        juce::FloatVectorOperations::add (previewBuffer.getWritePointer (0), previewBuffer.getReadPointer (1), numSamples);
        gain *= 0.5f;
    }

    for (int channel = 0; channel < outputs; ++channel)
        addPreview (buffer, channel, previewBuffer.getReadPointer (juce::jmin (channel, 1)), numSamples, gain);
}

bool LibraryProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input.isDisabled() || input == output;
}

//==============================================================================
bool LibraryProcessor::playPreview (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
        return false;

    // The file is read, decoded and resampled ahead on the process's preview thread: the audio
    // thread only copies ready samples. The audio thread only tries the lock, and holds it for one
    // block at most; the old stream leaves the reading thread after the lock is let go.
    auto old = swapStream (std::make_unique<PreviewStream> (std::move (reader), sampleRate, 0, readThread->thread), file);
    progress.store (0.0, std::memory_order_relaxed);
    previewWanted.store (true);
    return true;
}

void LibraryProcessor::stopPreview()
{
    // No lock: processBlock stops rendering at its next block. The stream stays until the next
    // preview replaces it.
    previewWanted.store (false);
}

double LibraryProcessor::previewProgress() const
{
    return progress.load (std::memory_order_relaxed);
}

bool LibraryProcessor::isPreviewPlaying() const
{
    return previewWanted.load() && ! previewEnded.load();
}
