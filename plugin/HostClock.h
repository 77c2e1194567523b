#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "plugin/SyncedLoop.h"
#include "ui/PreviewPlayer.h"

#include <atomic>

// The host's time as the previews need it, held between the host's answers. Some hosts answer
// every block (VST3); LV2 hosts send a position only when the transport, the tempo or the meter
// changes, and JUCE's wrapper forgets it at the next block. The clock keeps the last tempo, meter
// and position and, while the host plays, moves the position on by each block's length; a new
// answer always wins.
class HostClock
{
public:
    // Audio thread, at the start of each block of numSamples. position is the host's answer for
    // this block, empty when it said nothing this time. Returns the transport at the block's first
    // sample. No allocation, no lock.
    SyncedLoop::Transport next (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                int numSamples, double sampleRate) noexcept;

    // Audio thread: the host has no play head (or a new stream starts); the time is unknown until
    // it answers again.
    void forget() noexcept;

    // Any thread: the tempo, meter, position and transport of the same block, never a mix of two.
    PreviewPlayer::HostTime snapshot() const noexcept;

private:
    struct Time
    {
        bool known = false;          // a tempo was given
        bool playing = false;        // the host's transport rolls
        bool positionKnown = false;  // a musical position was given (and is moved on since)
        double bpm = 0.0, ppq = 0.0, barStartPpq = -1.0;
        int numerator = 4, denominator = 4;
    };

    // Audio thread only.
    Time time;
    int lastBlock = 0;
    double lastRate = 0.0;

    void take (const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void moveOn() noexcept;
    SyncedLoop::Transport transportAt (double sampleRate) const noexcept;

    // The last block's time for other threads: a sequence count, odd while the audio thread
    // writes, and the fields. A reader copies the fields and starts again when the count moved.
    std::atomic<unsigned> sequence { 0 };
    std::atomic<bool> sharedKnown { false }, sharedPlaying { false }, sharedPositionKnown { false };
    std::atomic<double> sharedBpm { 0.0 }, sharedPpq { 0.0 };
    std::atomic<int> sharedNumerator { 4 }, sharedDenominator { 4 };
    void publish() noexcept;
};
