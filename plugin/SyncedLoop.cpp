#include "plugin/SyncedLoop.h"

#include <cmath>
#include <limits>

SyncedLoop::SyncedLoop (std::shared_ptr<const Stretch::MatchedAudio> a, juce::int64 length, double tempo, double rate, bool fadeIn)
    : audio (std::move (a)),
      once (length <= 0),
      loopLength (juce::jmax ((juce::int64) 1, length > 0 ? length : (juce::int64) (audio != nullptr ? audio->length : 1))),
      bpm (tempo),
      audioRate (rate),
      fadesStart (fadeIn),
      channels (audio != nullptr ? audio->buffer.getNumChannels() : 0),
      tailLength (! once && audio != nullptr && audio->loopLength > 0 && audio->length > loopLength
                      ? juce::jmin ((juce::int64) audio->length - loopLength, loopLength) : 0),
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

double SyncedLoop::wrapped (double place) const noexcept
{
    const auto length = (double) loopLength;
    if (place >= length || place < 0.0)
    {
        place = std::fmod (place, length);
        if (place < 0.0)
            place += length;
    }
    return place;
}

double SyncedLoop::loopQuarters (double outputRate) const noexcept
{
    return (double) loopLength / (60.0 / bpm * sourceRate (outputRate));
}

double SyncedLoop::gridPlace (const Transport& t) const noexcept
{
    const auto quarters = loopQuarters (t.sampleRate);
    auto phase = std::fmod (t.ppq - anchor, quarters);
    if (phase < 0.0)
        phase += quarters;
    return wrapped (phase * 60.0 / bpm * sourceRate (t.sampleRate));
}

juce::int64 SyncedLoop::tailFadeLength (double rate) const noexcept
{
    // Only where the sound goes on past the loop's end, or ends before it (by more than a
    // millisecond of rounding): a loop made to repeat seamlessly is played as it is, and so is a
    // loop of known bars whose tail goes on over its next time round.
    if (once || tailLength > 0 || std::abs ((juce::int64) audio->length - loopLength) <= (juce::int64) (0.001 * rate))
        return 0;
    return juce::jmin (playedLength() / 2, (juce::int64) std::llround (fadeSeconds * rate));
}

float SyncedLoop::tapAt (int channel, juce::int64 index, juce::int64 ready, juce::int64 tailFade, int startFade) const noexcept
{
    if (once)
    {
        if (index < 0 || index >= loopLength)
            return 0.0f;
    }
    // Past the loop's end is the next time round, over which the tail of this one sounds.
    auto withTail = turned;
    if (! once && (index < 0 || index >= loopLength))
    {
        withTail = index >= loopLength;
        index %= loopLength;
        if (index < 0)
            index += loopLength;
    }
    if (index >= ready)
        return 0.0f;

    const auto source = juce::jmin (channel, channels - 1);
    auto value = audio->buffer.getSample (source, (int) index);
    if (withTail && index < tailLength && loopLength + index < ready)
        value += audio->buffer.getSample (source, (int) (loopLength + index));
    // The sound's cut at the loop's end, or its own end before it, fades out.
    if (tailFade > 0 && index >= playedLength() - tailFade)
        value *= (float) ((double) (playedLength() - index) / (double) (tailFade + 1));
    if (index < startFade)
        value *= (float) ((double) (index + 1) / (double) (startFade + 1));
    return value;
}

float SyncedLoop::sampleAt (int channel, double place, juce::int64 ready, juce::int64 tailFade, int startFade) const noexcept
{
    const auto whole = (juce::int64) std::floor (place);
    const auto t = (float) (place - (double) whole);
    const auto y0 = tapAt (channel, whole, ready, tailFade, startFade);
    if (t == 0.0f)
        return y0;

    // Catmull-Rom through the four samples around the place.
    const auto ym1 = tapAt (channel, whole - 1, ready, tailFade, startFade);
    const auto y1 = tapAt (channel, whole + 1, ready, tailFade, startFade);
    const auto y2 = tapAt (channel, whole + 2, ready, tailFade, startFade);
    const auto c1 = 0.5f * (y1 - ym1);
    const auto c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const auto c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

void SyncedLoop::mix (juce::AudioBuffer<float>& out, int start, int numSamples, const Transport& t) noexcept
{
    numSamples = juce::jmin (numSamples, out.getNumSamples() - start);
    const auto outputs = juce::jmin (2, out.getNumChannels());
    if (numSamples <= 0 || outputs <= 0 || audio == nullptr || channels <= 0 || finished)
        return;

    const auto rate = t.sampleRate > 0.0 ? t.sampleRate : 44100.0;
    const auto source = sourceRate (rate);
    fadeSamples = PreviewFade::samplesFor (rate);
    // The render's own samples per sample played: its rate against the device's, and the host's
    // tempo against the one it was rendered at.
    const auto nominal = source / rate * ((! once && bpm > 0.0 && t.bpm > 0.0) ? t.bpm / bpm : 1.0);
    auto speed = nominal;
    const auto follows = ! once && bpm > 0.0 && t.playing && t.bpm > 0.0;
    int from = 0;

    if (! started)
    {
        if (stopping)
            return;
        const auto wait = once ? 0 : samplesToNextBar (t);
        if (wait >= numSamples)
            return;
        from = (int) juce::jmax ((juce::int64) 0, wait);
        started = true;
        startedFlag.store (true, std::memory_order_relaxed);
        position = played = 0.0;
        turned = false;
        anchor = follows && wait >= 0 ? t.ppq + wait / rate * t.bpm / 60.0 : std::numeric_limits<double>::quiet_NaN();
        fade.gain = 0.0f;
        fade.to (1.0f, fadeSamples);
    }
    else if (follows)
    {
        // The host started playing under a loop that was running on its own: the loop takes the
        // bar the host is in.
        if (! std::isfinite (anchor))
            anchor = lastBarLine (t);

        auto off = gridPlace (t) - position;
        const auto half = 0.5 * (double) loopLength;
        if (off > half)
            off -= (double) loopLength;
        else if (off < -half)
            off += (double) loopLength;

        if (std::abs (off) > resyncSeconds * source)
        {
            // The host jumped: the loop goes where the grid says, the old place fading out.
            if (! leaving)
            {
                leaving = true;
                leavingPosition = position;
                leavingFade = fade;
                leavingFade.to (0.0f, fadeSamples);
            }
            position = gridPlace (t);
            const auto target = fade.target;
            fade.gain = 0.0f;
            fade.to (target, fadeSamples);
        }
        else if (std::abs (off) > 0.5)
        {
            // A drift is taken up over a tenth of a second (or the block, when longer).
            speed += off / juce::jmax ((double) numSamples, followSeconds * rate);
        }
    }
    else
    {
        // The host stands: the loop runs on from where it is, and meets the grid again at Play.
        anchor = std::numeric_limits<double>::quiet_NaN();
    }

    // What the render has written so far; a sample past it is never read.
    const auto ready = (juce::int64) audio->ready.load (std::memory_order_acquire);
    const auto tailFade = tailFadeLength (source);
    const auto startFade = fadesStart ? PreviewFade::samplesFor (source) : 0;
    float* targets[2] = { out.getWritePointer (0, start), out.getWritePointer (outputs - 1, start) };

    for (int i = from; i < numSamples; ++i)
    {
        if (once && played >= (double) loopLength)
        {
            finished = true;
            break;
        }

        const auto gain = fade.next();
        if (gain > 0.0f)
            for (int c = 0; c < outputs; ++c)
                targets[c][i] += gain * sampleAt (c, position, ready, tailFade, startFade);

        if (leaving)
        {
            const auto leavingGain = leavingFade.next();
            if (leavingGain > 0.0f)
                for (int c = 0; c < outputs; ++c)
                    targets[c][i] += leavingGain * sampleAt (c, leavingPosition, ready, tailFade, startFade);
            leavingPosition = wrapped (leavingPosition + nominal);
            if (leavingFade.isSilent())
                leaving = false;
        }

        played += speed;
        if (! once && position + speed >= (double) loopLength)
            turned = true;
        position = once ? played : wrapped (position + speed);
    }

    if (once && played >= (double) loopLength)
        finished = true;
    finishedFlag.store (finished, std::memory_order_relaxed);
    shownProgress.store (once ? juce::jmin (1.0, played / (double) loopLength) : position / (double) loopLength,
                         std::memory_order_relaxed);
}

void SyncedLoop::fadeOut() noexcept
{
    // Once: asked again at every block of a stop, it must not start its fade over.
    if (stopping)
        return;
    stopping = true;
    fade.to (0.0f, fadeSamples);
}

bool SyncedLoop::isSilent() const noexcept
{
    return finished || (stopping && (! started || (fade.isSilent() && ! leaving)));
}

namespace
{
    bool followsGrid (bool once, double bpm, const SyncedLoop::Transport& t) noexcept
    {
        return ! once && bpm > 0.0 && t.playing && t.bpm > 0.0;
    }
}

double SyncedLoop::placeAfter (const SyncedLoop& from, const Transport& t, double& newAnchor) const noexcept
{
    if (followsGrid (once, bpm, t))
    {
        newAnchor = std::isfinite (from.anchor) ? from.anchor : lastBarLine (t);
        const auto quarters = loopQuarters (t.sampleRate);
        auto phase = std::fmod (t.ppq - newAnchor, quarters);
        if (phase < 0.0)
            phase += quarters;
        return wrapped (phase * 60.0 / bpm * sourceRate (t.sampleRate));
    }

    // The host stands: the same share of the loop.
    newAnchor = std::numeric_limits<double>::quiet_NaN();
    const auto share = from.started ? from.position / (double) from.loopLength : 0.0;
    return once ? juce::jlimit (0.0, (double) loopLength, share * (double) loopLength) : wrapped (share * (double) loopLength);
}

bool SyncedLoop::canTakeOver (const SyncedLoop& from, const Transport& t) const noexcept
{
    if (audio == nullptr || audio->complete.load (std::memory_order_acquire))
        return true;

    // The place it would start at, and a second beyond it, must be there already: the render
    // runs well ahead of playback from then on.
    double unused = 0.0;
    const auto place = placeAfter (from, t, unused);
    const auto needed = juce::jmin ((double) audio->length, place + sourceRate (t.sampleRate));
    return (double) audio->ready.load (std::memory_order_acquire) >= needed;
}

void SyncedLoop::takeOver (SyncedLoop& from, const Transport& t) noexcept
{
    position = placeAfter (from, t, anchor);
    played = once ? position : 0.0;
    // The phrase goes on: so does the tail over its start, once the loop taken over had one.
    turned = from.turned;
    started = true;
    stopping = false;
    startedFlag.store (true, std::memory_order_relaxed);
    fadeSamples = PreviewFade::samplesFor (t.sampleRate);
    fade.gain = 0.0f;
    fade.to (1.0f, fadeSamples);
    from.fadeSamples = fadeSamples;
    from.fadeOut();
}
