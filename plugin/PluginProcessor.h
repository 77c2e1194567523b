#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "plugin/HostClock.h"
#include "plugin/PreviewLimiter.h"
#include "plugin/PreviewStream.h"
#include "plugin/SyncedLoop.h"
#include "service/Session.h"
#include "stretch/Loudness.h"
#include "stretch/Waveforms.h"
#include "ui/EditorState.h"
#include "ui/PreviewPlayer.h"

#include <atomic>

// The plug-in instance: passes the host's audio through and adds the preview the user asks for.
// Every instance of a process shares one session (client, sign-in, language, catalogue); it keeps
// nothing in the host's project.
class LibraryProcessor : public juce::AudioProcessor,
                         public PreviewPlayer,
                         private Waveforms::Listener
{
public:
    LibraryProcessor();
    ~LibraryProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    // Both pass the host's channels through untouched. The preview is rendered in single
    // precision either way and added on top, except while the host renders offline: a bounce
    // never carries a preview. A mono output gets the average of the preview's two channels.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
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

    // PreviewPlayer. Neither playing nor stopping waits for the audio thread: a host may not call
    // processBlock for a long while, or at all. The progress is as of the last rendered block.
    // Every sound plays at the previews' common loudness, or at its own level (the setting
    // Loudness::PreviewLevel, read as each sound starts); a render as loud as its source; and all
    // of it at most at the limiter's ceiling (PreviewLimiter), whatever the volume.
    bool playPreview (const juce::File& file) override;
    void stopPreview() override;
    double previewProgress() const override;
    bool isPreviewPlaying() const override;
    float getPreviewGain() const override       { return previewGain.load(); }
    void setPreviewGain (float gain) override   { previewGain = gain; }
    // The play head is read at the start of every block on the audio thread; the time is held
    // between the host's answers and handed over as one snapshot.
    HostTime hostTime() const override;
    bool insideHost() const override            { return wrapperType != wrapperType_Standalone && wrapperType != wrapperType_Undefined; }
    double previewRate() const override         { return rate.load (std::memory_order_relaxed); }
    bool playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm) override;
    // A render at its own rate (resampled while the device's differs); one that takes over from the
    // loop playing does so at a bar line, at the place the grid says, crossfaded.
    bool playRender (const LoopRender& render) override;
    // Stops the preview when it is a loop (or a sound matched to the key): its render belongs to
    // the editor, and would otherwise go on, or repeat cut short, after the editor closes.
    void stopLoop();

    std::atomic<float> previewGain { Loudness::PreviewLevel::defaultVolume };
    juce::SharedResourcePointer<Session> session;
    ApiClient& api { session->api };
    // What this instance's editor was showing, for the next view of it (see EditorState).
    EditorState editorState { *session, *this };
    juce::AudioFormatManager formatManager;

private:
    // One thread per process reads, decodes and resamples the previews of every instance ahead
    // of playback.
    struct PreviewReadThread
    {
        PreviewReadThread();
        ~PreviewReadThread();
        juce::TimeSliceThread thread { "Preview reader" };
    };
    juce::SharedResourcePointer<PreviewReadThread> readThread;

    // The gain of one source of the preview: the volume, its sound's loudness and (a render) its
    // own compensation. A source starts at its own; after that its gain glides, 40 dB a second at
    // most, so that the volume follows the hand and a loudness measured once the sound plays (or a
    // render's, once complete) takes over unheard. Audio thread (or under the lock).
    struct SourceGain
    {
        float applied = -1.0f;   // the gain of the last sample; < 0 before the first
        // The gain at the end of the next count samples, on the way to wanted.
        float next (float wanted, int count, double rate) noexcept;
    };

    // The preview playing (or last played), and its file, to read it again at another rate; the
    // one before it while it fades out, at the gain it had. Replaced under the lock, which the
    // audio thread only ever tries; nothing is destroyed on the audio thread.
    std::unique_ptr<PreviewStream> stream, fadingStream;
    PreviewFade streamFade, fadingStreamFade;
    SourceGain streamGain, fadingStreamGain;
    // The loudness gain of the file playing (written by the message thread, also once its loudness
    // is measured after it started: see waveformReady); the fading one's, under the lock.
    std::atomic<float> streamSoundGain { 1.0f };
    float fadingSoundGain = 1.0f;
    juce::File streamFile;
    // The preview as it goes into the limiter, and one source at a time before its gain (both
    // sized in prepareToPlay).
    juce::AudioBuffer<float> previewBuffer, sourceBuffer;
    juce::CriticalSection lock;
    double sampleRate = 44100.0;

    // Set by playPreview, cleared by stopPreview: processBlock renders the stream only while it
    // is up and the stream has not reached its end (then processBlock sets previewEnded). After a
    // stop the preview fades out over a few milliseconds and the limiter lets its last samples
    // out (sounding stays up until it has).
    std::atomic<bool> previewWanted { false }, previewEnded { false }, sounding { false };
    // Written by processBlock after each rendered block and by playPreview, so that reading it
    // never waits for the audio thread.
    std::atomic<double> progress { 0.0 };
    static_assert (std::atomic<double>::is_always_lock_free);

    // The loops, in place of the stream when there are any: the one playing (current), a render
    // of the same sound waiting to take over from it at a bar line (incoming), and those fading
    // out; each with its own gain (its source's loudness gain, its render's compensation read from
    // its audio). Slots change under the lock; a silent loop leaves its slot only on the message
    // thread.
    static constexpr int loopSlots = 4;
    std::unique_ptr<SyncedLoop> loops[loopSlots];
    const Stretch::MatchedAudio* loopAudio[loopSlots] {};
    float loopSoundGain[loopSlots] {};
    SourceGain loopGain[loopSlots];
    int current = -1, incoming = -1;
    std::atomic<double> rate { 44100.0 };

    // The host's time, read at the start of each block by the audio thread.
    HostClock clock;
    SyncedLoop::Transport readPlayHead (int numSamples);

    // Every sound goes through one limiter, which runs on across every switch and crossfade. The
    // preview is rendered latency() samples ahead of the host's time, so that what comes out of
    // the limiter is on the host's grid. It starts afresh only from silence (idle: it holds nothing
    // but silence), first fed the latency() samples before the block's time (primed).
    // Audio thread, or under the lock.
    PreviewLimiter limiter;
    bool idle = true;
    int silentFed = 0;   // samples of silence fed since the last sound
    juce::SharedResourcePointer<Waveforms> waveforms;

    float loudnessGain (double lufs);
    void waveformReady (const juce::File& sound) override;

    void registerFormats();
    // Puts a new stream in place of the current one, which fades out; what is let go is returned,
    // to be destroyed outside the lock.
    struct LetGo
    {
        std::unique_ptr<PreviewStream> stream;
        std::unique_ptr<SyncedLoop> loops[loopSlots];
    };
    LetGo swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file, float gain);
    // Under the lock: the stream playing fades out, at the gain it has.
    void fadeOutStream (LetGo& letGo) noexcept;
    // Under the lock: every loop fades out (none plays or takes over any more).
    void fadeOutLoops() noexcept;
    // Under the lock: moves the silent loops, but for the current and the incoming one, into what
    // is let go; a free slot, or -1.
    int collectLoops (LetGo& letGo);

    // Adds the preview to the host's audio (when audible) or only moves a loop on in the host's
    // time (bypassed, or an offline render).
    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& buffer, bool audible);
    // Under the lock: length samples of the loops and the streams into previewBuffer, faded in and
    // out and each at its gain, then through the limiter.
    void renderPiece (int length, const SyncedLoop::Transport& transport, bool audible);
    void mixLoops (int start, int length, const SyncedLoop::Transport& transport);
    void mixStream (PreviewStream& from, PreviewFade& fade, SourceGain& gain, float soundGain, int length);
    // Adds sourceBuffer's samples [start, start + length) into previewBuffer, at the source's gain
    // gliding to wanted.
    void addSource (int start, int length, SourceGain& gain, float wanted);
    // Under the lock: whether any loop or stream still sounds (or waits to).
    bool anySounding() const noexcept;
    bool anyLoopSounding() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryProcessor)
};
