/*
 * Keeps the host's musical time from one audio block to the next, as a transport for the block at
 * hand and as a snapshot for readers on other threads. Each call of next takes the host's answer,
 * or without one moves the kept time on, then publishes it. The shared copy is guarded by a
 * sequence count instead of a lock, which allows one writer at a time: next and forget must not
 * overlap.
 */
#include "plugin/HostClock.h"

SyncedLoop::Transport HostClock::next (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                       int numSamples, double sampleRate) noexcept
{
    if (position.hasValue())
        take (*position);
    else
        moveOn();

    // Stored only after moveOn, which has to advance by the length and rate of the block before
    // this one.
    lastBlock = juce::jmax (0, numSamples);
    lastRate = sampleRate;
    publish();
    return transportAt (sampleRate);
}

SyncedLoop::Transport HostClock::transportAt (double sampleRate) const noexcept
{
    SyncedLoop::Transport transport;
    transport.sampleRate = sampleRate;
    if (! time.known)
        return transport;

    transport.bpm = time.bpm;
    transport.numerator = time.numerator;
    transport.denominator = time.denominator;
    // Without a musical position the bar lines are unknown: a loop plays as if the host stood.
    transport.playing = time.playing && time.positionKnown;
    transport.ppq = time.ppq;
    transport.barStartPpq = time.barStartPpq;
    return transport;
}

void HostClock::take (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const auto bpm = position.getBpm();
    // Clearing the whole time drops the remembered meter too.
    if (! bpm.hasValue() || *bpm <= 0.0)
    {
        // An answer without a tempo: this host does not know one.
        time = {};
        return;
    }

    time.known = true;
    time.bpm = *bpm;
    time.playing = position.getIsPlaying();
    // A meter the host leaves out this time is the one it gave before.
    if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
    {
        time.numerator = signature->numerator;
        time.denominator = signature->denominator;
    }

    const auto ppq = position.getPpqPosition();
    time.positionKnown = ppq.hasValue();
    time.ppq = ppq.orFallback (0.0);
    const auto bar = position.getPpqPositionOfLastBarStart();
    // A bar line later than the position cannot be the last one, so it becomes -1.0; the small
    // margin allows for rounding. At position 5.0, a bar start of 4.0 is kept and one of 8.0 is
    // not.
    time.barStartPpq = bar.hasValue() && *bar <= time.ppq + 1.0e-9 ? *bar : -1.0;
}

void HostClock::moveOn() noexcept
{
    // A stopped host keeps its position, and without a tempo, position or rate there is nothing to
    // count from.
    if (! time.known || ! time.playing || ! time.positionKnown || lastRate <= 0.0)
        return;

    // The position, and the host's last bar line with it, moves on by the last block.
    const auto later = transportAt (lastRate).movedOn (lastBlock);
    time.ppq = later.ppq;
    time.barStartPpq = later.barStartPpq;
}

void HostClock::forget() noexcept
{
    time = {};
    lastBlock = 0;
    publish();
}

void HostClock::publish() noexcept
{
    const auto count = sequence.load (std::memory_order_relaxed);
    // An odd count marks a write in progress: 4 becomes 5 here and 6 at the end. The fence keeps
    // the values from being seen ahead of the odd count.
    sequence.store (count + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    sharedKnown.store (time.known, std::memory_order_relaxed);
    sharedPlaying.store (time.playing, std::memory_order_relaxed);
    sharedPositionKnown.store (time.positionKnown, std::memory_order_relaxed);
    sharedBpm.store (time.bpm, std::memory_order_relaxed);
    sharedPpq.store (time.ppq, std::memory_order_relaxed);
    sharedNumerator.store (time.numerator, std::memory_order_relaxed);
    sharedDenominator.store (time.denominator, std::memory_order_relaxed);

    sequence.store (count + 2, std::memory_order_release);
}

PreviewPlayer::HostTime HostClock::snapshot() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        // Odd means publish is halfway through, so look again.
        if ((before & 1u) != 0)
            continue;

        PreviewPlayer::HostTime copy;
        copy.known = sharedKnown.load (std::memory_order_relaxed);
        copy.playing = sharedPlaying.load (std::memory_order_relaxed);
        copy.positionKnown = sharedPositionKnown.load (std::memory_order_relaxed);
        copy.bpm = sharedBpm.load (std::memory_order_relaxed);
        copy.ppq = sharedPpq.load (std::memory_order_relaxed);
        copy.numerator = sharedNumerator.load (std::memory_order_relaxed);
        copy.denominator = sharedDenominator.load (std::memory_order_relaxed);

        // Keeps the value reads ahead of the second look at the count. If that has changed, the
        // copy may mix two publishes and is read afresh.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
            return copy.known ? copy : PreviewPlayer::HostTime {};
    }
}
