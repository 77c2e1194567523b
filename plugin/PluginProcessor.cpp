#include "plugin/PluginProcessor.h"
#include "plugin/PluginEditor.h"
#if ! JUCE_MAC && ! JUCE_IOS
 #include "stretch/Mpg123Format.h"
#endif

LibraryProcessor::LibraryProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    registerFormats();
    waveforms->addListener (this);
}

LibraryProcessor::~LibraryProcessor()
{
    waveforms->removeListener (this);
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
        if (newSampleRate != sampleRate || limiter.latency() == 0)
            limiter.prepare (newSampleRate);
        restart = true;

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
            loopAudio = nullptr;
        }
    }

    // A preview under way goes on from where it is, resampled for the new rate.
    std::unique_ptr<PreviewStream> old;
    if (position >= 0)
    {
        if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (file) })
        {
            old = swapStream (std::make_unique<PreviewStream> (std::move (reader), newSampleRate, position, readThread->thread), file,
                              soundGain.load());
        }
        else
        {
            // The file went away: better silence than the preview at the wrong speed.
            previewWanted.store (false);
            old = swapStream (nullptr, {}, 1.0f);
        }
    }
}

void LibraryProcessor::releaseResources()
{
}

std::unique_ptr<PreviewStream> LibraryProcessor::swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file, float gain)
{
    std::unique_ptr<SyncedLoop> oldLoop;
    const juce::ScopedLock sl (lock);
    // A file played from the stream ends the loop; the old loop goes once the lock is let go.
    if (next != nullptr)
    {
        std::swap (oldLoop, loop);
        loopAudio = nullptr;
    }
    std::swap (stream, next);
    streamFile = file;
    soundGain.store (gain);
    restart = true;
    previewEnded.store (false);
    return next;
}

namespace
{
    void addPreview (float* target, const float* preview, int numSamples, float gain)
    {
        juce::FloatVectorOperations::addWithMultiply (target, preview, gain, numSamples);
    }

    void addPreview (double* target, const float* preview, int numSamples, float gain)
    {
        const auto g = (double) gain;
        for (int i = 0; i < numSamples; ++i)
            target[i] += g * (double) preview[i];
    }
}

void LibraryProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

void LibraryProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

// Bypassed, the host's audio passes untouched and nothing is heard of the preview; a loop keeps to
// the host's time all the same, so that it comes back in its place.
void LibraryProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    AudioProcessor::processBlockBypassed (buffer, midi);
    render (buffer, false);
}

void LibraryProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    AudioProcessor::processBlockBypassed (buffer, midi);
    render (buffer, false);
}

template <typename Sample>
void LibraryProcessor::render (juce::AudioBuffer<Sample>& buffer, bool audible)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (audible)
        for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
            buffer.clear (channel, 0, numSamples);

    auto transport = readPlayHead (numSamples);

    // An offline render is the producer's mix-down: the preview is for their ears only. A file
    // holds its place and goes on once the host plays in real time again; a loop keeps to the
    // host's time unheard.
    audible = audible && ! isNonRealtime();

    if (! previewWanted.load())
        return;

    const juce::ScopedTryLock tryLock (lock);

    if (! tryLock.isLocked())
        return;

    if ((stream == nullptr && loop == nullptr) || (! audible && loop == nullptr))
        return;

    // A block longer than the host announced is rendered in pieces of the announced length.
    const auto piece = previewBuffer.getNumSamples();
    if (piece == 0)
        return;

    const auto outputs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    // A mono output hears both of the preview's channels: their average, in the scratch buffer.
    const auto gain = outputs == 1 ? 0.5f : 1.0f;

    if (restart)
    {
        restart = false;
        limiter.reset();
        primed = 0;
        flushed = -1;
        gainApplied = -1.0f;
    }

    // The limiter holds latency samples: the sound's first ones go in before any comes out, so it
    // is heard when it would be without (a loop on its bar line). The sound is read that far ahead.
    const auto latency = limiter.latency();
    while (primed < latency && flushed < 0)
    {
        const auto n = renderLimited (juce::jmin (piece, latency - primed), transport.movedOn (primed), true);
        if (n == 0)
            break;
        primed += n;
    }
    if (primed < latency && flushed < 0)
        return;
    transport = transport.movedOn (latency);

    for (int start = 0; start < numSamples && ! previewEnded.load (std::memory_order_relaxed); start += piece)
    {
        const auto length = juce::jmin (piece, numSamples - start);
        const auto ready = renderLimited (length, transport, false);
        transport = transport.movedOn (length);

        if (! audible || ready == 0)
            continue;

        if (outputs == 1)
            juce::FloatVectorOperations::add (previewBuffer.getWritePointer (0), previewBuffer.getReadPointer (1), length);

        for (int channel = 0; channel < outputs; ++channel)
            addPreview (buffer.getWritePointer (channel, start), previewBuffer.getReadPointer (juce::jmin (channel, 1)), length, gain);
    }
}

int LibraryProcessor::renderLimited (int length, const SyncedLoop::Transport& transport, bool priming)
{
    // Once the sound has ended, silence brings its last samples out of the limiter.
    int count = length;
    if (flushed < 0)
    {
        const auto ready = renderPiece (length, transport);
        if (priming)
            count = ready;
        else if (ready < length)
            previewBuffer.clear (ready, length - ready);
        if (flushed >= 0)
            flushed = priming ? 0 : length - ready;
    }
    else
    {
        previewBuffer.clear (0, length);
        flushed += length;
    }
    if (flushed >= limiter.latency() && ! priming)
        previewEnded.store (true);
    if (count == 0)
        return 0;

    // The volume, the sound's loudness and a render's own gain. A new sound starts at its own;
    // after that the gain glides, 40 dB a second at most: the volume follows the hand, and a
    // loudness measured once the sound plays (or a render's, once complete) takes over unheard.
    auto wanted = previewGain.load (std::memory_order_relaxed) * soundGain.load (std::memory_order_relaxed);
    if (loop != nullptr && loopAudio != nullptr)
        wanted *= loopAudio->levelGain.load (std::memory_order_acquire);
    const auto from = gainApplied < 0.0f ? wanted : gainApplied;
    auto to = wanted;
    if (from > 0.0f && wanted > 0.0f)
    {
        constexpr double glideDbPerSecond = 40.0;
        const auto step = (float) std::pow (10.0, glideDbPerSecond * count / juce::jmax (1.0, sampleRate) / 20.0);
        to = juce::jlimit (from / step, from * step, wanted);
    }
    for (int c = 0; c < previewBuffer.getNumChannels(); ++c)
        previewBuffer.applyGainRamp (c, 0, count, from, to);
    gainApplied = to;

    limiter.process (previewBuffer, count);
    return count;
}

int LibraryProcessor::renderPiece (int length, const SyncedLoop::Transport& transport)
{
    int ready = 0;
    if (loop != nullptr)
    {
        // A loop plays until it is stopped or replaced; audio played once ends like a file.
        ready = loop->read (previewBuffer, length, transport);
        progress.store (loop->progress(), std::memory_order_relaxed);
        if (loop->isFinished() && flushed < 0)
            flushed = 0;
    }
    else
    {
        ready = stream->read (previewBuffer, length);
        progress.store (stream->progress(), std::memory_order_relaxed);
        if (stream->isFinished() && flushed < 0)
            flushed = 0;
    }
    return ready;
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
    // At the common loudness once the sound's is known (it may be measured meanwhile: see
    // waveformReady).
    const auto* summary = waveforms->find (file, true);
    const auto gain = summary != nullptr ? loudnessGain (summary->loudness) : 1.0f;
    auto old = swapStream (std::make_unique<PreviewStream> (std::move (reader), sampleRate, 0, readThread->thread), file, gain);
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

bool LibraryProcessor::playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm)
{
    if (audio == nullptr || audio->length == 0)
        return false;

    auto next = std::make_unique<SyncedLoop> (audio, loopLength, bpm);
    std::unique_ptr<PreviewStream> oldStream;
    {
        const juce::ScopedLock sl (lock);
        std::swap (loop, next);
        std::swap (stream, oldStream);
        loopAudio = audio.get();
        soundGain.store (loudnessGain (audio->sourceLoudness.load()));
        restart = true;
        streamFile = juce::File();
        loopRate = sampleRate;
        previewEnded.store (false);
    }
    progress.store (0.0, std::memory_order_relaxed);
    previewWanted.store (true);
    return true;
}

void LibraryProcessor::stopLoop()
{
    const juce::ScopedLock sl (lock);
    if (loop != nullptr)
        previewWanted.store (false);
}

SyncedLoop::Transport LibraryProcessor::readPlayHead (int numSamples)
{
    auto* head = getPlayHead();
    if (head == nullptr)
    {
        clock.forget();
        SyncedLoop::Transport none;
        none.sampleRate = sampleRate;
        return none;
    }
    return clock.next (head->getPosition(), numSamples, sampleRate);
}

PreviewPlayer::HostTime LibraryProcessor::hostTime() const
{
    return clock.snapshot();
}

bool LibraryProcessor::isPreviewPlaying() const
{
    return previewWanted.load() && ! previewEnded.load();
}

float LibraryProcessor::loudnessGain (double lufs)
{
    return Loudness::PreviewLevel::from (api.getSettings()).gainFor (lufs);
}

void LibraryProcessor::waveformReady (const juce::File& sound)
{
    // The loudness of the file playing arrived after it started: the audio thread goes over to it
    // within a block.
    if (loop != nullptr || streamFile == juce::File() || sound != streamFile)
        return;
    if (const auto* summary = waveforms->find (sound))
        soundGain.store (loudnessGain (summary->loudness));
}
