#include "plugin/PluginProcessor.h"
#include "plugin/PluginEditor.h"

LibraryProcessor::LibraryProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    registerFormats();
}

LibraryProcessor::~LibraryProcessor()
{
    transport.setSource (nullptr);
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
    formatManager.registerFormat (new juce::MP3AudioFormat(), false);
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
    sampleRate = newSampleRate;

    if (previewBuffer.getNumChannels() != 2 || previewBuffer.getNumSamples() != samplesPerBlock)
        previewBuffer.setSize (2, samplesPerBlock);

    transport.prepareToPlay (samplesPerBlock, newSampleRate);
}

void LibraryProcessor::releaseResources()
{
    transport.releaseResources();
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

    if (! transport.isPlaying() || previewBuffer.getNumSamples() < numSamples)
        return;

    previewBuffer.clear();
    transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&previewBuffer, 0, numSamples));

    // Nobody else takes the transport's lock while this thread holds ours.
    const auto length = transport.getLengthInSeconds();
    progress.store (length > 0.0 ? transport.getCurrentPosition() / length : 0.0, std::memory_order_relaxed);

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

    const auto fileRate = reader->sampleRate;
    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    source->setLooping (false);

    // The audio thread only tries this lock and holds it for one block at most. Attaching the new
    // source clears the transport's playing state at once, where stop() would wait for a callback.
    const juce::ScopedLock sl (lock);
    // The file is read and decoded ahead on the process's preview thread: the audio thread only
    // copies ready samples and resamples them. Attaching fills the first part of the buffer.
    transport.setSource (source.get(), readAheadSamples, &readThread->thread, fileRate, 2);
    readerSource = std::move (source);
    transport.setPosition (0.0);
    transport.start();
    progress.store (0.0, std::memory_order_relaxed);
    previewWanted.store (true);
    return true;
}

void LibraryProcessor::stopPreview()
{
    // No lock and no transport call: processBlock stops rendering at its next block. The source
    // stays attached until the next preview replaces it.
    previewWanted.store (false);
}

double LibraryProcessor::previewProgress() const
{
    return progress.load (std::memory_order_relaxed);
}

bool LibraryProcessor::isPreviewPlaying() const
{
    return previewWanted.load() && transport.isPlaying();
}
