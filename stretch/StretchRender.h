#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

// Tempo and key matching of a sound, rendered ahead of playback: Rubber Band's finer engine in its
// offline (two-pass) mode, with the formants kept, the best it does for a voice.
namespace Stretch
{
    // What a sound is matched to.
    struct Target
    {
        double soundBpm = 0.0;   // the sound's tempo; 0 keeps its length
        double bpm = 0.0;        // the tempo wanted; 0 keeps its length
        int semitones = 0;       // the transposition

        // The sound's length multiplied by this (1 when either tempo is unknown).
        double tempoRatio() const noexcept { return soundBpm > 0.0 && bpm > 0.0 ? soundBpm / bpm : 1.0; }
        bool changesSound() const noexcept { return semitones != 0 || std::abs (tempoRatio() - 1.0) > 1.0e-9; }
        bool operator== (const Target& o) const noexcept { return soundBpm == o.soundBpm && bpm == o.bpm && semitones == o.semitones; }
    };

    // Renders the input (at inputRate) matched to the target, at outputRate: the rate change is
    // folded into the same stretch, so a preview comes out at the device's rate in one pass. The
    // result holds exactly round (length x tempo ratio x outputRate / inputRate) samples. Returns
    // an empty buffer when shouldStop answers true (it is asked between blocks).
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                                     const Target& target, const std::function<bool()>& shouldStop = {});

    // The length, in samples at the given rate, of the whole number of host bars nearest to a loop
    // of `beats` quarter notes at the host's tempo (one bar at least); 0 without a tempo.
    juce::int64 loopLength (double beats, double hostBpm, int numerator, int denominator, double sampleRate) noexcept;

    // A tempo as a name shows it: "128", "127.5".
    juce::String tempoText (double bpm);
}
