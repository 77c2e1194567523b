#include "plugin/SyncedLoop.h"

#include <cmath>
#include <limits>

SyncedLoop::SyncedLoop (std::shared_ptr<const Stretch::MatchedAudio> a, juce::int64 length, double tempo)
    : audio (std::move (a)),
      once (length <= 0),
      loopLength (juce::jmax ((juce::int64) 1, length > 0 ? length : (juce::int64) (audio != nullptr ? audio->length : 1))),
      bpm (tempo),
      anchor (std::numeric_limits<double>::quiet_NaN())
{
}

namespace
{
    double barQuarters (const SyncedLoop::Transport& t) noexcept
    {
        return (t.numerator > 0 && t.denominator > 0) ? t.numerator * 4.0 / t.denominator : 4.0;
    }
}

SyncedLoop::Transport SyncedLoop::Transport::movedOn (int samples) const noexcept
{
    auto later = *this;
    if (! playing || bpm <= 0.0 || sampleRate <= 0.0 || samples <= 0)
        return later;

    later.ppq += samples / sampleRate * bpm / 60.0;
    if (barStartPpq >= 0.0)
    {
        const auto bar = barQuarters (*this);
        later.barStartPpq += std::floor ((later.ppq - barStartPpq) / bar + 1.0e-9) * bar;
    }
    return later;
}

double SyncedLoop::lastBarLine (const Transport& t) noexcept
{
    if (t.barStartPpq >= 0.0 && t.barStartPpq <= t.ppq + 1.0e-9)
        return t.barStartPpq;
    const auto bar = barQuarters (t);
    // A bar line less than a thousandth of a quarter ahead counts as now (rounding of the host).
    return std::floor (t.ppq / bar + 1.0e-3 / bar) * bar;
}

juce::int64 SyncedLoop::samplesToNextBar (const Transport& t) noexcept
{
    if (! t.playing || t.bpm <= 0.0 || t.sampleRate <= 0.0)
        return -1;

    const auto quarters = barQuarters (t);
    auto bar = t.barStartPpq >= 0.0 && t.barStartPpq <= t.ppq + 1.0e-9 ? t.barStartPpq
                                                                        : std::floor (t.ppq / quarters) * quarters;
    // A bar line less than a thousandth of a quarter behind counts as now (rounding of the host).
    while (bar < t.ppq - 1.0e-3)
        bar += quarters;

    return juce::jmax ((juce::int64) 0, (juce::int64) std::llround ((bar - t.ppq) * 60.0 / t.bpm * t.sampleRate));
}

int SyncedLoop::read (juce::AudioBuffer<float>& out, int numSamples, const Transport& transport) noexcept
{
    numSamples = juce::jmin (numSamples, out.getNumSamples());
    const auto outputs = juce::jmin (2, out.getNumChannels());
    if (numSamples <= 0 || outputs <= 0 || audio == nullptr)
        return 0;

    for (int c = 0; c < outputs; ++c)
        out.clear (c, 0, numSamples);

    auto played = position.load (std::memory_order_relaxed);
    int from = 0;
    const auto follows = ! once && bpm > 0.0 && transport.playing && transport.bpm > 0.0 && transport.sampleRate > 0.0;

    if (played < 0)
    {
        const auto wait = once ? 0 : samplesToNextBar (transport);
        if (wait >= numSamples)
            return numSamples;
        from = (int) juce::jmax ((juce::int64) 0, wait);
        played = 0;
        anchor = follows && wait >= 0 ? transport.ppq + wait / transport.sampleRate * transport.bpm / 60.0
                                      : std::numeric_limits<double>::quiet_NaN();
    }
    else if (follows)
    {
        played = followGrid (played, transport);
    }
    else
    {
        // The host stands: the loop runs on from where it is, and meets the grid again at Play.
        anchor = std::numeric_limits<double>::quiet_NaN();
    }

    // What the render has written so far; a sample past it is never read.
    const auto length = (juce::int64) audio->ready.load (std::memory_order_acquire);
    const auto channels = audio->buffer.getNumChannels();
    const auto fade = fadeLength (transport.sampleRate);

    for (int i = from; i < numSamples;)
    {
        if (once && played >= loopLength)
            break;
        // Past the ready samples and before the end of the loop: silence up to the loop's end.
        const auto inLoop = played % loopLength;
        // As far as the end of the loop, the end of the block, or the end of the audio.
        auto run = (int) juce::jmin ((juce::int64) (numSamples - i), loopLength - inLoop);
        if (inLoop < length)
        {
            run = (int) juce::jmin ((juce::int64) run, length - inLoop);
            for (int c = 0; c < outputs; ++c)
                juce::FloatVectorOperations::copy (out.getWritePointer (c, i), audio->buffer.getReadPointer (juce::jmin (c, channels - 1), (int) inLoop), run);
            fadeOut (out, outputs, i, inLoop, run, fade);
        }
        i += run;
        played += run;
    }

    position.store (played, std::memory_order_relaxed);
    return numSamples;
}

juce::int64 SyncedLoop::fadeLength (double sampleRate) const noexcept
{
    // Only where the sound goes on past the loop's end (by more than a millisecond of rounding):
    // a loop made to repeat seamlessly is played as it is.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    if (once || (juce::int64) audio->length <= loopLength + (juce::int64) (0.001 * rate))
        return 0;
    return juce::jmin (loopLength / 2, (juce::int64) std::llround (fadeSeconds * rate));
}

void SyncedLoop::fadeOut (juce::AudioBuffer<float>& out, int outputs, int at, juce::int64 inLoop, int run, juce::int64 fade) const noexcept
{
    const auto fadeStart = loopLength - fade;
    if (fade <= 0 || inLoop + run <= fadeStart)
        return;

    for (auto p = juce::jmax (inLoop, fadeStart); p < inLoop + run; ++p)
    {
        const auto gain = (float) ((double) (loopLength - p) / (double) (fade + 1));
        for (int c = 0; c < outputs; ++c)
            out.getWritePointer (c)[at + (int) (p - inLoop)] *= gain;
    }
}

juce::int64 SyncedLoop::followGrid (juce::int64 played, const Transport& t) noexcept
{
    // The host started playing under a loop that was running on its own: the loop takes the bar
    // the host is in.
    if (! std::isfinite (anchor))
        anchor = lastBarLine (t);

    // Where the grid says the loop is, in the audio's own quarters (rendered at bpm).
    const auto quarterSamples = 60.0 / bpm * t.sampleRate;
    const auto loopQuarters = (double) loopLength / quarterSamples;
    auto phase = std::fmod (t.ppq - anchor, loopQuarters);
    if (phase < 0.0)
        phase += loopQuarters;
    const auto expected = juce::jmax ((juce::int64) 0, (juce::int64) std::llround (phase * quarterSamples)) % loopLength;

    const auto current = played % loopLength;
    auto off = std::abs (expected - current);
    off = juce::jmin (off, loopLength - off);
    if ((double) off <= graceSeconds * t.sampleRate)
        return played;
    return played - current + expected;
}

bool SyncedLoop::isFinished() const noexcept
{
    return once && position.load (std::memory_order_relaxed) >= loopLength;
}

double SyncedLoop::progress() const noexcept
{
    const auto played = position.load (std::memory_order_relaxed);
    if (once)
        return played < 0 ? 0.0 : juce::jmin (1.0, (double) played / (double) loopLength);
    return played < 0 ? 0.0 : (double) (played % loopLength) / (double) loopLength;
}
