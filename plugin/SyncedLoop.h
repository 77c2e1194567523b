#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "stretch/StretchRender.h"

#include <atomic>
#include <memory>

// A preview matched to the host's tempo ahead of time, played in a loop of a whole number of the
// host's bars: from the next bar line while the host plays, at once while it is stopped. While the
// host plays, the loop keeps to its bar grid: started with the host stopped, it takes the bar the
// host starts in; after a relocate, a cycle jump or blocks it did not hear, it goes on where the
// grid says. The audio thread only copies samples out of the buffer the render fills: no
// allocation, no lock, no file.
class SyncedLoop
{
public:
    // The audio is at the rate it will be played at, and may still be rendering: only its ready
    // samples are played, silence stands for the others. The loop is loopLength samples long (the
    // audio is cut to it, or followed by silence up to it). A loop length of 0 plays the audio
    // once, at once (a sound matched to the key alone, a one-shot). bpm is the tempo the audio
    // was rendered at; 0 leaves the loop to count samples alone.
    SyncedLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 loopLength, double bpm = 0.0);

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

    // Audio thread. Writes numSamples into the first two channels of out from sample 0: silence
    // until the loop starts, then the loop. Returns how many samples were written.
    int read (juce::AudioBuffer<float>& out, int numSamples, const Transport& transport) noexcept;

    bool hasStarted() const noexcept { return position.load (std::memory_order_relaxed) >= 0; }
    // Played once through to its end (never, for a loop).
    bool isFinished() const noexcept;
    // Position within the loop, from 0 to 1; 0 before the start.
    double progress() const noexcept;
    juce::int64 getLoopLength() const noexcept { return loopLength; }

    // Samples from the first sample of a block to the next bar line at or after it; -1 when the
    // transport cannot tell (stopped, no tempo).
    static juce::int64 samplesToNextBar (const Transport& transport) noexcept;
    // The last bar line at or before the position, in quarter notes.
    static double lastBarLine (const Transport& transport) noexcept;

    // How far the loop may stray from the host's grid before it is put back (host rounding, and
    // a render still at the tempo before a change): 5 ms.
    static constexpr double graceSeconds = 0.005;
    // A sound that goes on past the loop's end (a tail over the bar line) fades out over the
    // loop's last 5 ms, so the cut does not click.
    static constexpr double fadeSeconds = 0.005;

private:
    const std::shared_ptr<const Stretch::MatchedAudio> audio;
    const bool once;
    const juce::int64 loopLength;
    const double bpm;
    std::atomic<juce::int64> position { -1 };   // samples played; -1 while waiting for the start
    // Audio thread: the host's position, in quarter notes, of the loop's start on the grid; not
    // finite while the host stands (the loop then counts samples).
    double anchor;

    juce::int64 followGrid (juce::int64 played, const Transport& transport) noexcept;
    juce::int64 fadeLength (double sampleRate) const noexcept;
    void fadeOut (juce::AudioBuffer<float>& out, int outputs, int at, juce::int64 inLoop, int run, juce::int64 fade) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SyncedLoop)
};
