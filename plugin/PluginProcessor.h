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

    // The preview playing (or last played), and its file, to read it again at another rate.
    // Replaced under the lock, which the audio thread only ever tries.
    std::unique_ptr<PreviewStream> stream;
    juce::File streamFile;
    juce::AudioBuffer<float> previewBuffer;
    juce::CriticalSection lock;
    double sampleRate = 44100.0;

    // Set by playPreview, cleared by stopPreview: processBlock renders the stream only while it
    // is up and the stream has not reached its end (then processBlock sets previewEnded).
    std::atomic<bool> previewWanted { false }, previewEnded { false };
    // Written by processBlock after each rendered block and by playPreview, so that reading it
    // never waits for the audio thread.
    std::atomic<double> progress { 0.0 };
    static_assert (std::atomic<double>::is_always_lock_free);

    // The loop playing in time with the host instead of the stream, when there is one; replaced
    // under the lock like the stream.
    std::unique_ptr<SyncedLoop> loop;
    std::atomic<double> rate { 44100.0 };
    double loopRate = 0.0;   // the rate the loop was made for; under the lock

    // The host's time, read at the start of each block by the audio thread.
    HostClock clock;
    SyncedLoop::Transport readPlayHead (int numSamples);

    // The preview's level: every sound through the limiter, which the message thread has start
    // afresh (restart, under the lock) with each new sound. The gain of the sound playing, for
    // its loudness, is written by the message thread; a render's own gain is read from its audio.
    PreviewLimiter limiter;
    juce::SharedResourcePointer<Waveforms> waveforms;
    std::atomic<float> soundGain { 1.0f };
    const Stretch::MatchedAudio* loopAudio = nullptr;   // the loop's, under the lock
    bool restart = true;                                // under the lock
    // Audio thread: the gain of the last sample, the samples in the limiter ahead of what is heard,
    // and the silence pushed after the sound's end to bring its last samples out.
    float gainApplied = 1.0f;
    int primed = 0, flushed = -1;

    float loudnessGain (double lufs);
    void waveformReady (const juce::File& sound) override;
    // Under the lock: up to length samples of the sound with its gain into previewBuffer, and
    // through the limiter; while priming, only the samples the sound gave.
    int renderLimited (int length, const SyncedLoop::Transport& transport, bool priming);

    void registerFormats();
    // Puts a new stream in place of the current one; the old one is returned, to be let go
    // outside the lock.
    std::unique_ptr<PreviewStream> swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file, float gain);

    // Adds the preview to the host's audio (when audible) or only moves a loop on in the host's
    // time (bypassed, or an offline render).
    template <typename Sample>
    void render (juce::AudioBuffer<Sample>& buffer, bool audible);
    // Under the lock: up to length samples of the loop or the stream into previewBuffer.
    int renderPiece (int length, const SyncedLoop::Transport& transport);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryProcessor)
};
