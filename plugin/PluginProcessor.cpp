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
    fadingStream.reset();
    for (auto& l : loops)
        l.reset();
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
        if (sourceBuffer.getNumChannels() != 2 || sourceBuffer.getNumSamples() != samplesPerBlock)
            sourceBuffer.setSize (2, samplesPerBlock);
        if (newSampleRate != sampleRate || limiter.latency() == 0)
            limiter.prepare (newSampleRate);
        // The limiter starts afresh at the next block.
        idle = true;
        silentFed = 0;

        if (newSampleRate != sampleRate && stream != nullptr && ! stream->isFinished())
        {
            file = streamFile;
            position = stream->filePosition();
        }
        sampleRate = newSampleRate;
        rate.store (newSampleRate, std::memory_order_relaxed);
    }
    // A loop knows the rate it was rendered at and is resampled to the new one until a render at
    // that rate takes over.

    // A preview under way goes on from where it is, resampled for the new rate.
    LetGo old;
    if (position >= 0)
    {
        if (std::unique_ptr<juce::AudioFormatReader> reader { formatManager.createReaderFor (file) })
        {
            old = swapStream (std::make_unique<PreviewStream> (std::move (reader), newSampleRate, position, readThread->thread), file,
                              streamSoundGain.load());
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

int LibraryProcessor::collectLoops (LetGo& letGo)
{
    int free = -1;
    for (int i = 0; i < loopSlots; ++i)
    {
        if (i == current || i == incoming)
            continue;
        if (loops[i] != nullptr && loops[i]->isSilent())
            letGo.loops[i] = std::move (loops[i]);
        if (loops[i] == nullptr && free < 0)
            free = i;
    }
    return free;
}

void LibraryProcessor::fadeOutLoops() noexcept
{
    for (auto& l : loops)
        if (l != nullptr)
            l->fadeOut();
    current = incoming = -1;
}

void LibraryProcessor::fadeOutStream (LetGo& letGo) noexcept
{
    if (stream == nullptr)
        return;
    letGo.stream = std::move (fadingStream);
    fadingStream = std::move (stream);
    fadingStreamFade = streamFade;
    fadingStreamFade.to (0.0f, PreviewFade::samplesFor (sampleRate));
    fadingStreamGain = streamGain;
    fadingSoundGain = streamSoundGain.load();
}

LibraryProcessor::LetGo LibraryProcessor::swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file, float gain)
{
    LetGo letGo;
    const juce::ScopedLock sl (lock);
    // A file played from the stream ends the loops, which fade out.
    if (next != nullptr)
        fadeOutLoops();
    collectLoops (letGo);

    // The stream playing fades out in place of the one that did, at its gain; a new one fades in
    // at its own.
    fadeOutStream (letGo);
    stream = std::move (next);
    streamFade = {};
    streamFade.to (1.0f, PreviewFade::samplesFor (sampleRate));
    streamGain = {};
    streamSoundGain.store (gain);
    streamFile = file;
    previewEnded.store (false);
    sounding.store (true);
    return letGo;
}

float LibraryProcessor::SourceGain::next (float wanted, int count, double rate) noexcept
{
    const auto from = applied < 0.0f ? wanted : applied;
    auto to = wanted;
    if (from > 0.0f && wanted > 0.0f)
    {
        constexpr double glideDbPerSecond = 40.0;
        const auto step = (float) std::pow (10.0, glideDbPerSecond * count / juce::jmax (1.0, rate) / 20.0);
        to = juce::jlimit (from / step, from * step, wanted);
    }
    applied = to;
    return to;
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

    const auto wanted = previewWanted.load();
    if (! wanted && ! sounding.load())
        return;

    const juce::ScopedTryLock tryLock (lock);

    if (! tryLock.isLocked())
        return;

    // Stopped: everything fades out, and the blocks after that cost nothing.
    if (! wanted)
    {
        fadeOutLoops();
        if (streamFade.target != 0.0f)
            streamFade.to (0.0f, PreviewFade::samplesFor (sampleRate));
    }

    // A block longer than the host announced is rendered in pieces of the announced length.
    const auto piece = previewBuffer.getNumSamples();
    if (piece == 0)
        return;

    const auto outputs = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    // A mono output hears both of the preview's channels: their average, in the scratch buffer.
    const auto gain = outputs == 1 ? 0.5f : 1.0f;

    // The preview is rendered the limiter's latency ahead of the host's time, so that it comes out
    // of the limiter where the host's grid puts it. From silence the limiter starts afresh, first
    // fed the samples due from the block's first (a loop starting on the bar line there is heard
    // on it).
    // A file holds its place through a bypass or a bounce, and the limiter the samples it had of
    // it: they come out first when the file goes on.
    if (! audible && ! anyLoopSounding())
        return;

    const auto latency = limiter.latency();
    if (idle && anySounding())
    {
        limiter.reset();
        idle = false;
        silentFed = 0;
        for (int done = 0; done < latency;)
        {
            const auto length = juce::jmin (piece, latency - done);
            renderPiece (length, transport.movedOn (done), audible);
            done += length;
        }
    }
    transport = transport.movedOn (latency);

    for (int start = 0; start < numSamples; start += piece)
    {
        const auto length = juce::jmin (piece, numSamples - start);
        const auto resting = idle;
        renderPiece (length, transport, audible);
        transport = transport.movedOn (length);

        if (! audible || resting)
            continue;

        // previewBuffer holds the piece of the preview as it is to be heard.
        if (outputs == 1)
            juce::FloatVectorOperations::add (previewBuffer.getWritePointer (0), previewBuffer.getReadPointer (1), length);

        for (int channel = 0; channel < outputs; ++channel)
            addPreview (buffer.getWritePointer (channel, start), previewBuffer.getReadPointer (juce::jmin (channel, 1)), length, gain);
    }
    sounding.store (! idle || previewWanted.load());
}

bool LibraryProcessor::anyLoopSounding() const noexcept
{
    for (const auto& l : loops)
        if (l != nullptr && ! l->isSilent())
            return true;
    return false;
}

bool LibraryProcessor::anySounding() const noexcept
{
    return anyLoopSounding()
        || (fadingStream != nullptr && ! fadingStreamFade.isSilent())
        || (stream != nullptr && ! streamFade.isSilent() && ! stream->isFinished());
}

void LibraryProcessor::addSource (int start, int length, SourceGain& sourceGain, float wanted)
{
    const auto from = sourceGain.applied < 0.0f ? wanted : sourceGain.applied;
    const auto to = sourceGain.next (wanted, length, sampleRate);
    for (int c = 0; c < 2; ++c)
        previewBuffer.addFromWithRamp (c, start, sourceBuffer.getReadPointer (c, start), length, from, to);
}

void LibraryProcessor::mixLoops (int start, int length, const SyncedLoop::Transport& transport)
{
    if (length <= 0)
        return;
    // A render waiting to take over is silent until it does: it never starts on its own. Each
    // loop at its own gain: its source's loudness, its render's compensation.
    const auto volume = previewGain.load (std::memory_order_relaxed);
    for (int i = 0; i < loopSlots; ++i)
    {
        if (i == incoming || loops[i] == nullptr || loops[i]->isSilent())
            continue;
        for (int c = 0; c < 2; ++c)
            sourceBuffer.clear (c, start, length);
        loops[i]->mix (sourceBuffer, start, length, transport);
        const auto level = loopAudio[i] != nullptr ? loopAudio[i]->levelGain.load (std::memory_order_acquire) : 1.0f;
        addSource (start, length, loopGain[i], volume * loopSoundGain[i] * level);
    }
}

void LibraryProcessor::mixStream (PreviewStream& from, PreviewFade& fade, SourceGain& sourceGain, float soundGain, int length)
{
    const auto ready = from.read (sourceBuffer, length);
    if (ready <= 0)
        return;
    for (int c = 0; c < 2; ++c)
    {
        auto f = fade;
        auto* read = sourceBuffer.getWritePointer (c);
        for (int i = 0; i < ready; ++i)
            read[i] *= f.next();
        if (c == 1)
            fade = f;
    }
    addSource (0, ready, sourceGain, previewGain.load (std::memory_order_relaxed) * soundGain);
}

void LibraryProcessor::renderPiece (int length, const SyncedLoop::Transport& transport, bool audible)
{
    for (int c = 0; c < 2; ++c)
        previewBuffer.clear (c, 0, length);
    const auto soundedBefore = anySounding();

    // A render of the same sound takes over from the loop playing at its next bar line (at once
    // while the host stands), when enough of it is there; until then the loop playing goes on.
    int from = 0;
    if (incoming >= 0)
    {
        auto& next = *loops[incoming];
        if (current < 0 || ! loops[current]->hasStarted() || loops[current]->isSilent())
        {
            if (current >= 0)
                loops[current]->fadeOut();
            current = std::exchange (incoming, -1);
        }
        else
        {
            const auto wait = transport.playing ? SyncedLoop::samplesToNextBar (transport) : 0;
            if (wait >= 0 && wait < length)
            {
                mixLoops (0, (int) wait, transport);
                const auto atBar = transport.movedOn ((int) wait);
                if (next.canTakeOver (*loops[current], atBar))
                {
                    next.takeOver (*loops[current], atBar);
                    current = std::exchange (incoming, -1);
                }
                from = (int) wait;
            }
        }
    }
    mixLoops (from, length - from, transport.movedOn (from));

    if (current >= 0)
    {
        // A loop plays until it is stopped or replaced; audio played once ends like a file.
        progress.store (loops[current]->progress(), std::memory_order_relaxed);
        if (loops[current]->isFinished())
            previewEnded.store (true);
    }
    // The stream is read only when heard: a file holds its place through a bypass or a bounce.
    if (audible)
    {
        if (fadingStream != nullptr && ! fadingStreamFade.isSilent())
            mixStream (*fadingStream, fadingStreamFade, fadingStreamGain, fadingSoundGain, length);
        if (stream != nullptr && ! streamFade.isSilent())
        {
            mixStream (*stream, streamFade, streamGain, streamSoundGain.load (std::memory_order_relaxed), length);
            progress.store (stream->progress(), std::memory_order_relaxed);
            if (stream->isFinished() && current < 0)
                previewEnded.store (true);
        }
    }

    // Through the limiter, on across every switch; once nothing has sounded for its latency it
    // holds only silence and rests until the next sound.
    if (idle)
        return;
    if (soundedBefore || anySounding())
        silentFed = 0;
    else
        silentFed += length;
    limiter.process (previewBuffer, length);
    if (silentFed >= limiter.latency())
        idle = true;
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
    // block at most; what is let go leaves the reading thread after the lock is let go.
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
    // No lock: processBlock fades the preview out from its next block. The stream stays until the
    // next preview replaces it.
    previewWanted.store (false);
}

double LibraryProcessor::previewProgress() const
{
    return progress.load (std::memory_order_relaxed);
}

bool LibraryProcessor::playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm)
{
    return playRender ({ std::move (audio), loopLength, bpm, sampleRate, false, false });
}

bool LibraryProcessor::playRender (const LoopRender& render)
{
    if (render.audio == nullptr || render.audio->length == 0)
        return false;

    auto next = std::make_unique<SyncedLoop> (render.audio, render.loopLength, render.bpm,
                                              render.rate > 0.0 ? render.rate : sampleRate, render.reversed);
    const auto soundGain = loudnessGain (render.audio->sourceLoudness.load());
    LetGo letGo;
    {
        const juce::ScopedLock sl (lock);
        // Only a loop still playing is taken over from; any other start stops what plays.
        const auto takesOver = render.takesOver && previewWanted.load() && current >= 0 && ! loops[current]->isSilent();
        if (takesOver)
        {
            // A render that waited to take over is not needed any more.
            if (incoming >= 0)
                letGo.loops[incoming] = std::move (loops[std::exchange (incoming, -1)]);
        }
        else
        {
            fadeOutLoops();
        }

        auto slot = collectLoops (letGo);
        if (slot < 0)
        {
            // Every slot is fading out (starts faster than a fade, or a host that stopped calling):
            // the one that is not the current one goes.
            for (int i = 0; i < loopSlots && slot < 0; ++i)
                if (i != current)
                    slot = i;
            letGo.loops[slot] = std::move (loops[slot]);
        }
        loops[slot] = std::move (next);
        loopAudio[slot] = render.audio.get();
        loopSoundGain[slot] = soundGain;
        loopGain[slot] = {};
        (takesOver ? incoming : current) = slot;

        // The stream fades out.
        fadeOutStream (letGo);
        streamFile = juce::File();
        previewEnded.store (false);
        sounding.store (true);
        if (! takesOver)
            progress.store (0.0, std::memory_order_relaxed);
    }
    previewWanted.store (true);
    return true;
}

void LibraryProcessor::stopLoop()
{
    const juce::ScopedLock sl (lock);
    if (current >= 0 || incoming >= 0)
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
    // The loudness of the file playing arrived after it started: its gain glides over to it. The
    // file playing is read under the lock (a host may prepare the processor on its own thread,
    // which swaps it); the audio thread only ever tries the lock.
    {
        const juce::ScopedLock sl (lock);
        if (streamFile == juce::File() || sound != streamFile)
            return;
    }
    if (const auto* summary = waveforms->find (sound))
        streamSoundGain.store (loudnessGain (summary->loudness));
}
