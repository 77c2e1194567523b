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

void LibraryProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (! previewWanted.load())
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

    const auto gain = previewGain.load (std::memory_order_relaxed);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.addFrom (channel, 0, previewBuffer, juce::jmin (channel, 1), 0, numSamples, gain);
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
