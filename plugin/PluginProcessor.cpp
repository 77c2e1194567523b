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
    loop.reset();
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
        rate.store (newSampleRate, std::memory_order_relaxed);
    }

    // A loop rendered for the old rate would play at the wrong speed and off the beat: it stops.
    std::unique_ptr<SyncedLoop> oldLoop;
    {
        const juce::ScopedLock sl (lock);
        if (loop != nullptr && newSampleRate != loopRate)
        {
            previewWanted.store (false);
            std::swap (oldLoop, loop);
        }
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
    std::unique_ptr<SyncedLoop> oldLoop;
    const juce::ScopedLock sl (lock);
    // A file played from the stream ends the loop; the old loop goes once the lock is let go.
    if (next != nullptr)
        std::swap (oldLoop, loop);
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

    const auto transport = readPlayHead();

    // An offline render is the producer's mix-down: the preview is for their ears only. It holds
    // its place and goes on once the host plays in real time again.
    if (! previewWanted.load() || isNonRealtime())
        return;

    const juce::ScopedTryLock tryLock (lock);

    if (! tryLock.isLocked())
        return;

    if ((stream == nullptr && loop == nullptr) || previewBuffer.getNumSamples() < numSamples)
        return;

    int ready = 0;
    if (loop != nullptr)
    {
        // A loop plays until it is stopped or replaced; audio played once ends like a file.
        ready = loop->read (previewBuffer, numSamples, transport);
        progress.store (loop->progress(), std::memory_order_relaxed);
        if (loop->isFinished())
            previewEnded.store (true);
    }
    else
    {
        ready = stream->read (previewBuffer, numSamples);
        progress.store (stream->progress(), std::memory_order_relaxed);
        if (stream->isFinished())
            previewEnded.store (true);
    }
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

bool LibraryProcessor::playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength)
{
    if (audio == nullptr || audio->length == 0)
        return false;

    auto next = std::make_unique<SyncedLoop> (std::move (audio), loopLength);
    std::unique_ptr<PreviewStream> oldStream;
    {
        const juce::ScopedLock sl (lock);
        std::swap (loop, next);
        std::swap (stream, oldStream);
        streamFile = juce::File();
        loopRate = sampleRate;
        previewEnded.store (false);
    }
    progress.store (0.0, std::memory_order_relaxed);
    previewWanted.store (true);
    return true;
}

SyncedLoop::Transport LibraryProcessor::readPlayHead()
{
    SyncedLoop::Transport transport;
    transport.sampleRate = sampleRate;

    auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (! position.hasValue() || ! position->getBpm().hasValue() || *position->getBpm() <= 0.0)
    {
        hostKnown.store (false, std::memory_order_relaxed);
        return transport;
    }

    transport.bpm = *position->getBpm();
    transport.playing = position->getIsPlaying();
    if (const auto signature = position->getTimeSignature())
    {
        transport.numerator = signature->numerator;
        transport.denominator = signature->denominator;
    }
    // Without a musical position the bar lines are unknown: the loop starts at once.
    if (const auto ppq = position->getPpqPosition())
        transport.ppq = *ppq;
    else
        transport.playing = false;
    if (const auto bar = position->getPpqPositionOfLastBarStart())
        transport.barStartPpq = *bar;

    hostBpm.store (transport.bpm, std::memory_order_relaxed);
    hostNumerator.store (transport.numerator, std::memory_order_relaxed);
    hostDenominator.store (transport.denominator, std::memory_order_relaxed);
    hostPlaying.store (transport.playing, std::memory_order_relaxed);
    hostKnown.store (true, std::memory_order_relaxed);
    return transport;
}

PreviewPlayer::HostTime LibraryProcessor::hostTime() const
{
    HostTime time;
    time.known = hostKnown.load (std::memory_order_relaxed);
    if (! time.known)
        return time;
    time.bpm = hostBpm.load (std::memory_order_relaxed);
    time.numerator = hostNumerator.load (std::memory_order_relaxed);
    time.denominator = hostDenominator.load (std::memory_order_relaxed);
    time.playing = hostPlaying.load (std::memory_order_relaxed);
    return time;
}

bool LibraryProcessor::isPreviewPlaying() const
{
    return previewWanted.load() && ! previewEnded.load();
}
