#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "plugin/HostClock.h"
#include "plugin/PreviewStream.h"
#include "plugin/SyncedLoop.h"
#include "service/Session.h"
#include "ui/EditorState.h"
#include "ui/PreviewPlayer.h"

#include <atomic>

// The plug-in instance: passes the host's audio through and adds the preview the user asks for.
// Every instance of a process shares one session (client, sign-in, language, catalogue); it keeps
// nothing in the host's project.
class LibraryProcessor : public juce::AudioProcessor,
                         public PreviewPlayer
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

    std::atomic<float> previewGain { 0.8f };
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

    // The preview playing (or last played), and its file, to read it again at another rate; the
    // one before it while it fades out. Replaced under the lock, which the audio thread only ever
    // tries; nothing is destroyed on the audio thread.
    std::unique_ptr<PreviewStream> stream, fadingStream;
    PreviewFade streamFade, fadingStreamFade;
    juce::File streamFile;
    juce::AudioBuffer<float> previewBuffer, streamBuffer;
    juce::CriticalSection lock;
    double sampleRate = 44100.0;

    // Set by playPreview, cleared by stopPreview: processBlock renders the stream only while it
    // is up and the stream has not reached its end (then processBlock sets previewEnded). After a
    // stop the preview fades out over a few milliseconds (sounding stays up until it has).
    std::atomic<bool> previewWanted { false }, previewEnded { false }, sounding { false };
    // Written by processBlock after each rendered block and by playPreview, so that reading it
    // never waits for the audio thread.
    std::atomic<double> progress { 0.0 };
    static_assert (std::atomic<double>::is_always_lock_free);

    // The loops, in place of the stream when there are any: the one playing (current), a render
    // of the same sound waiting to take over from it at a bar line (incoming), and those fading
    // out. Slots change under the lock; a silent loop leaves its slot only on the message thread.
    static constexpr int loopSlots = 4;
    std::unique_ptr<SyncedLoop> loops[loopSlots];
    int current = -1, incoming = -1;
    std::atomic<double> rate { 44100.0 };

    // The host's time, read at the start of each block by the audio thread.
    HostClock clock;
    SyncedLoop::Transport readPlayHead (int numSamples);

    void registerFormats();
    // Puts a new stream in place of the current one, which fades out; what is let go is returned,
    // to be destroyed outside the lock.
    struct LetGo
    {
        std::unique_ptr<PreviewStream> stream;
        std::unique_ptr<SyncedLoop> loops[loopSlots];
    };
    LetGo swapStream (std::unique_ptr<PreviewStream> next, const juce::File& file);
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
    // out, as they are to be heard (before the preview's gain); whether any of them still sounds.
    bool renderPiece (int length, const SyncedLoop::Transport& transport, bool audible);
    void mixLoops (int start, int length, const SyncedLoop::Transport& transport);
    void mixStream (PreviewStream& from, PreviewFade& fade, int length);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryProcessor)
};
