#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "stretch/StretchRender.h"

#include <atomic>
#include <memory>

// A gain that moves to its target in a straight line over a number of samples: every start, stop,
// switch and re-sync of a preview goes through one, so that none of them clicks.
struct PreviewFade
{
    float gain = 0.0f, target = 0.0f, step = 0.0f;

    // Moves from where it is to the target over the given number of samples (at once for 0).
    void to (float newTarget, int samples) noexcept
    {
        target = newTarget;
        if (samples <= 0)
        {
            gain = target;
            step = 0.0f;
        }
        else
        {
            step = (target - gain) / (float) samples;
        }
    }

    // The gain for the next sample.
    float next() noexcept
    {
        if (gain != target)
        {
            gain += step;
            if ((step >= 0.0f && gain >= target) || (step <= 0.0f && gain <= target))
                gain = target;
        }
        return gain;
    }

    bool isSilent() const noexcept { return gain == 0.0f && target == 0.0f; }

    // Samples of a fade of the given length at a rate (5 ms: short enough to keep an attack, long
    // enough not to click).
    static int samplesFor (double sampleRate) noexcept
    {
        return juce::jmax (1, (int) std::lround (seconds * (sampleRate > 0.0 ? sampleRate : 44100.0)));
    }
    static constexpr double seconds = 0.005;
};

// A preview matched to the host's tempo ahead of time, played in a loop of a whole number of the
// host's bars: from the next bar line while the host plays, at once while it is stopped. While the
// host plays, the loop keeps to its bar grid: started with the host stopped, it takes the bar the
// host starts in; after a relocate, a cycle jump or blocks it did not hear, it goes on where the
// grid says.
//
// The render is read at a fractional position with cubic interpolation, a little faster or slower
// than it was rendered, so that it keeps to the grid while the host's tempo moves away from the one
// it was rendered at, or plays at another device rate than its own: the place on the grid sets the
// speed, and a small drift is taken up by a small change of speed, never by a jump. Only a real
// jump of the host (a relocate, a cycle, a start) moves the loop at once, crossfaded. A render of
// the same sound at the new tempo takes over at a bar line (takeOver), at the place the grid says,
// so the phrase goes on.
//
// The audio thread only reads the buffer the render fills: no allocation, no lock, no file.
class SyncedLoop
{
public:
    // The audio is at audioRate (0: the rate it is played at), and may still be rendering: only its
    // ready samples are played, silence stands for the others. The loop is loopLength samples of
    // the audio long (the audio is cut to it, or followed by silence up to it). A loop length of 0
    // plays the audio once, at once (a sound matched to the key alone, a one-shot). bpm is the
    // tempo the audio was rendered at; 0 leaves the loop to count samples alone. A render whose
    // start is a cut (a sound played backwards starts with its end) fades in at every turn.
    SyncedLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm = 0.0,
                double audioRate = 0.0, bool fadesItsStart = false);

    // The host's transport at the first sample of a block.
    struct Transport
    {
        bool playing = false;
        double bpm = 0.0;            // 0 when the host does not say
        double ppq = 0.0;            // position in quarter notes
        double barStartPpq = -1.0;   // the last bar line, in quarter notes; < 0 when not given
        int numerator = 4, denominator = 4;
        double sampleRate = 44100.0;

        // The same transport a number of samples later.
        Transport movedOn (int samples) const noexcept;
    };

    // Audio thread. Adds numSamples of the loop into the first two channels of out from sample
    // start: nothing until the loop starts (or once it has faded out), then the loop.
    void mix (juce::AudioBuffer<float>& out, int start, int numSamples, const Transport& transport) noexcept;

    // Audio thread (or under the owner's lock): fades out over a few milliseconds, then is silent.
    void fadeOut() noexcept;
    // Faded out (or never started before a fade-out), or played once through to its end.
    bool isSilent() const noexcept;

    // Audio thread, at the first sample of a block where this loop replaces another render of the
    // same sound (a bar line while the host plays): it starts at the place the other's grid says,
    // fading in while the other fades out.
    void takeOver (SyncedLoop& from, const Transport& transport) noexcept;
    // Whether enough of the render is there to take over at this transport (the render may still
    // run: it must be well ahead of the place it would start at).
    bool canTakeOver (const SyncedLoop& from, const Transport& transport) const noexcept;

    bool hasStarted() const noexcept { return startedFlag.load (std::memory_order_relaxed); }
    // Played once through to its end (never, for a loop).
    bool isFinished() const noexcept { return finishedFlag.load (std::memory_order_relaxed); }
    // Position within the loop, from 0 to 1; 0 before the start.
    double progress() const noexcept { return shownProgress.load (std::memory_order_relaxed); }
    juce::int64 getLoopLength() const noexcept { return loopLength; }
    double renderBpm() const noexcept { return bpm; }

    // Samples from the first sample of a block to the next bar line at or after it; -1 when the
    // transport cannot tell (stopped, no tempo).
    static juce::int64 samplesToNextBar (const Transport& transport) noexcept;
    // The last bar line at or before the position, in quarter notes.
    static double lastBarLine (const Transport& transport) noexcept;

    // How far the loop may stray from the host's grid before it is moved there at once,
    // crossfaded (a relocate, a cycle jump): anything less is taken up by the speed, over about
    // followSeconds.
    static constexpr double resyncSeconds = 0.010;
    static constexpr double followSeconds = 0.1;
    // A sound that goes on past the loop's end (a tail over the bar line) fades out over the
    // loop's last 5 ms, so the cut does not click; so does one that ends before it. A loop whose
    // bars are known instead lays its tail over its next time round.
    static constexpr double fadeSeconds = PreviewFade::seconds;

private:
    const std::shared_ptr<const Stretch::MatchedAudio> audio;
    const bool once;
    const juce::int64 loopLength;
    const double bpm, audioRate;
    const bool fadesStart;
    const int channels;
    // The tail of a loop of known bars: the audio past the loop's length, which sounds over the
    // start of the next time round as it does in a sampler (and in the copy dragged out of it).
    const juce::int64 tailLength;

    std::atomic<bool> startedFlag { false }, finishedFlag { false };
    std::atomic<double> shownProgress { 0.0 };

    // Audio thread only (or under the owner's lock).
    bool started = false, stopping = false, finished = false;
    double position = 0.0;   // in the audio's samples, within the loop
    double played = 0.0;     // audio samples played since the start (a sound played once ends at its length)
    bool turned = false;     // gone round once since the start: the tail sounds over the start
    // The host's position, in quarter notes, of the loop's start on the grid; not finite while the
    // host stands (the loop then counts samples).
    double anchor;
    PreviewFade fade;
    int fadeSamples = PreviewFade::samplesFor (44100.0);
    // The place left by a re-sync, fading out while the new one fades in.
    bool leaving = false;
    double leavingPosition = 0.0;
    PreviewFade leavingFade;

    double sourceRate (double outputRate) const noexcept { return audioRate > 0.0 ? audioRate : outputRate; }
    // Where the grid puts the loop at this transport, in the audio's samples.
    double gridPlace (const Transport& transport) const noexcept;
    double loopQuarters (double outputRate) const noexcept;
    // One sample of a channel at a place in the loop, interpolated; silence past the ready samples.
    float sampleAt (int channel, double place, juce::int64 ready, juce::int64 tailFade, int startFade) const noexcept;
    float tapAt (int channel, juce::int64 index, juce::int64 ready, juce::int64 tailFade, int startFade) const noexcept;
    juce::int64 tailFadeLength (double rate) const noexcept;
    // The samples of the audio a turn of the loop plays.
    juce::int64 playedLength() const noexcept { return juce::jmin ((juce::int64) audio->length, loopLength); }
    double wrapped (double place) const noexcept;
    // Where this loop starts when it takes over from another at this transport, and its anchor.
    double placeAfter (const SyncedLoop& from, const Transport& transport, double& newAnchor) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SyncedLoop)
};
