/*
 * Works out, from the project's tempo, key and shape and a sound's own data, what a render does to
 * the sound and where its copy goes. targetFor joins the tempo chosen by tempoFor with the key
 * move from semitonesFor, and copyFor starts from that same target. Nothing is stored: the answers
 * follow from the fields at the time of the call.
 */
#include "stretch/Matching.h"
#include "stretch/MatchedRenders.h"

#include <cmath>

int Matching::semitonesFor (const Pack& pack, const Sound& sound) const
{
    return MatchedRenders::keyOf (pack, sound).semitonesTo (projectKey);
}

bool Matching::playsInTime (const Sound& sound) const
{
    return sync && sound.bpm > 0 && tempoInRange();
}

bool Matching::tempoOutOfRange() const
{
    return sync && bpm > 0.0 && ! tempoInRange();
}

double Matching::tempoFor (const Sound& sound) const
{
    if (! playsInTime (sound))
        return 0.0;

    // Logs make the distance one of ratio. In a 140 BPM project a 90 BPM loop gets 70 (1.29 times
    // off, against 1.56 for 140); on a tie the earlier candidate stays.
    auto best = bpm;
    for (const auto factor : { 0.5, 2.0 })
        if (std::abs (std::log (sound.bpm / (bpm * factor))) < std::abs (std::log (sound.bpm / best)))
            best = bpm * factor;
    return best;
}

Stretch::Target Matching::targetFor (const Pack& pack, const Sound& sound) const
{
    const auto shaped = shape.clamped();
    Stretch::Target target;
    if (playsInTime (sound))
    {
        target.soundBpm = sound.bpm;
        target.bpm = tempoFor (sound);
    }
    else if (shaped.reverse && sound.bpm > 0)
    {
        target.soundBpm = sound.bpm;
    }
    target.semitones = semitonesFor (pack, sound) + shaped.pitch;
    target.reverse = shaped.reverse;
    target.lengthFactor = shaped.lengthFactor;
    if (target.soundBpm > 0.0 && sound.barsGiven)
        target.bars = sound.bars;
    return target;
}

juce::File Matching::copyFor (const Pack& pack, const Sound& sound, const juce::File& source) const
{
    const auto target = targetFor (pack, sound);
    // A loop at the project's tempo, in its key, as it is, still needs a copy when its file is
    // not its bars long (a tail past them, or a last note cut short): the copy is, so that a host
    // loops it on the grid.
    const auto offItsBars = [&]
    {
        if (target.bpm <= 0.0 || target.bars <= 0 || sound.duration <= 0.0)
            return false;
        // Four bars at 120 BPM in an 8.5 s file: 17 beats hold 16 quarters, so 8 s, and the 0.5 s
        // over calls for a copy.
        const auto quarters = Stretch::loopQuarters (target.bars, sound.duration * sound.bpm / 60.0);
        return quarters > 0.0 && std::abs (sound.duration - quarters * 60.0 / sound.bpm) > 0.001;
    };
    if (! target.changesSound() && ! offItsBars())
        return {};

    const auto copyBpm = target.bpm > 0.0 ? target.bpm : (double) sound.bpm;
    return MatchedRenders::copyFor (pack.id, sound.path, copyBpm, MatchedRenders::keyOf (pack, sound).transposed (target.semitones), source, shape);
}

bool Matching::fitsKey (const Pack& pack, const Sound& sound) const
{
    if (! projectKey.isValid())
        return true;
    const auto key = MatchedRenders::keyOf (pack, sound);
    // The validity test is needed because semitonesTo also gives 0 for an unreadable key.
    return key.isValid() && std::abs (key.semitonesTo (projectKey)) <= maxKeyMove;
}

bool Matching::fitsTempo (const Sound& sound) const
{
    if (! tempoInRange() || sound.bpm <= 0)
        return true;
    // At 140 BPM a 75 BPM loop fits through the half (75 / 70 is 7% over); 76 is 8.6% over and
    // does not.
    for (const auto factor : { 1.0, 0.5, 2.0 })
        if (std::abs (sound.bpm / (bpm * factor) - 1.0) <= tempoTolerance)
            return true;
    return false;
}
