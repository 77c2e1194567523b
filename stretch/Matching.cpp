#include "stretch/Matching.h"
#include "stretch/MatchedRenders.h"

int Matching::semitonesFor (const Pack& pack, const Sound& sound) const
{
    return MatchedRenders::keyOf (pack, sound).semitonesTo (projectKey);
}

bool Matching::playsInTime (const Sound& sound) const
{
    return sync && sound.bpm > 0 && bpm > 0.0;
}

Stretch::Target Matching::targetFor (const Pack& pack, const Sound& sound) const
{
    const auto shaped = shape.clamped();
    Stretch::Target target;
    if (playsInTime (sound))
    {
        target.soundBpm = sound.bpm;
        target.bpm = bpm;
    }
    else if (shaped.reverse && sound.bpm > 0)
    {
        target.soundBpm = sound.bpm;
    }
    target.semitones = semitonesFor (pack, sound) + shaped.pitch;
    target.reverse = shaped.reverse;
    target.lengthFactor = shaped.lengthFactor;
    return target;
}

juce::File Matching::copyFor (const Pack& pack, const Sound& sound, const juce::File& source) const
{
    const auto target = targetFor (pack, sound);
    if (! target.changesSound())
        return {};

    const auto copyBpm = target.bpm > 0.0 ? target.bpm : (double) sound.bpm;
    return MatchedRenders::copyFor (pack.id, sound.path, copyBpm, MatchedRenders::keyOf (pack, sound).transposed (target.semitones), source, shape);
}

bool Matching::fitsKey (const Pack& pack, const Sound& sound) const
{
    if (! projectKey.isValid())
        return true;
    const auto key = MatchedRenders::keyOf (pack, sound);
    return key.isValid() && std::abs (key.semitonesTo (projectKey)) <= maxKeyMove;
}

bool Matching::fitsTempo (const Sound& sound) const
{
    if (bpm <= 0.0 || sound.bpm <= 0)
        return true;
    for (const auto factor : { 1.0, 0.5, 2.0 })
        if (std::abs (sound.bpm / (bpm * factor) - 1.0) <= tempoTolerance)
            return true;
    return false;
}
