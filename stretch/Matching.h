#pragma once

#include "service/Records.h"
#include "stretch/MusicalKey.h"
#include "stretch/StretchRender.h"

// How the sounds are matched at one moment, free of any window: the Sync toggle, the tempo loops
// are matched to (the host's, else the one typed), the project's key, and the shape given to
// every sound on top (reversed, moved in pitch, half or double time). A preview and the copy a
// drag carries follow the same rules, so that what is heard is what is dropped.
struct Matching
{
    bool sync = false;
    // The project's tempo (the host's, else the one typed); 0 when none is known. Loops play in
    // time only within minBpm to maxBpm, the tempos the tempo field takes: a host that says 1 BPM
    // would ask for a render hundreds of times as long as the sound.
    double bpm = 0.0;
    static constexpr double minBpm = 20.0, maxBpm = 400.0;
    // Invalid: the key is off.
    MusicalKey projectKey;
    // Applied to every sound, one-shots too, after the tempo and key matching.
    Stretch::Shape shape {};

    // The shortest move into the project's key; 0 with the key off or an unreadable key.
    int semitonesFor (const Pack& pack, const Sound& sound) const;
    // Whether the sound plays in time: sync on, a loop (a tempo above 0), a tempo to play at
    // (within minBpm to maxBpm).
    bool playsInTime (const Sound& sound) const;
    // Sync is on and the project says a tempo, but one out of minBpm to maxBpm: loops play as
    // they are, and the sounds page says why.
    bool tempoOutOfRange() const;
    // The tempo a loop is matched to: the project's, its half or twice it, whichever is nearest
    // the loop's own (by ratio), as fitsTempo counts them. A 70 BPM loop in a 140 BPM project
    // plays at 70, over twice as many of the project's beats, and keeps its feel; a 140 BPM loop
    // in a 70 BPM project plays at 140. 0 when the loop does not play in time.
    double tempoFor (const Sound& sound) const;
    // What a sound's preview and drag are matched to. The shape's pitch adds to the key move. A
    // loop carries the bars the service gives, which make its length (what lies past them is its
    // tail). Half or double time comes after the tempo: a loop in time is matched to its tempo
    // (tempoFor), then made twice (or half) as long, so that it spans twice (or half) the bars.
    // A reversed loop keeps its tempo in the target even when it does not play in time (its
    // length stays), so that it is reversed over its bars or whole beats and still starts on the
    // bar.
    Stretch::Target targetFor (const Pack& pack, const Sound& sound) const;
    // The matched copy a drag carries (see MatchedRenders::copyFor), named by the key the copy
    // ends up in, the tempo it was rendered at and the shape; an invalid File when the sound goes
    // out as it is (a reverse alone, a half-time one-shot make a copy, and so does a loop in time
    // whose file is not its bars long: a tail past them is laid over its start). source: the
    // sound's file on disk.
    juce::File copyFor (const Pack& pack, const Sound& sound, const juce::File& source) const;

    // Sounds that fit the project, as the filters of the sounds page ask. With the key off, or no
    // tempo to play at, every sound fits that filter.
    // In the project's key or its relative key, or close enough for the matching to move it there
    // (at most maxKeyMove semitones); a sound whose key does not read (nor its pack's) does not.
    bool fitsKey (const Pack& pack, const Sound& sound) const;
    static constexpr int maxKeyMove = 2;
    // A loop within tempoTolerance of the tempo, of half of it or of twice it (and then matched
    // to that one, see tempoFor); a sound without a tempo (a one-shot, an ad-lib) plays at any
    // tempo and fits, and so does every sound without a tempo in range.
    bool fitsTempo (const Sound& sound) const;
    static constexpr double tempoTolerance = 0.08;

private:
    bool tempoInRange() const { return bpm >= minBpm && bpm <= maxBpm; }
};
