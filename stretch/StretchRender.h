#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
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

    // The number of samples a render gives: round (length x tempo ratio x outputRate / inputRate).
    int outputLength (int inputLength, double inputRate, double outputRate, const Target& target) noexcept;

    // Audio being rendered while it may already play: the render thread writes the samples in
    // order and then publishes how many are ready; a reader never looks past that count, so it
    // never meets a sample being written. The buffer is sized once, before the render, and never
    // changes size.
    struct MatchedAudio
    {
        MatchedAudio (int channels, int length);

        juce::AudioBuffer<float> buffer;   // length samples, and some room for the engine's last block
        const int length;
        std::atomic<int> ready { 0 };
        std::atomic<bool> complete { false };

        // A finished copy of audio that is already whole (tests, and sounds played as they are).
        static std::shared_ptr<MatchedAudio> of (const juce::AudioBuffer<float>& audio);
    };

    // Renders the input (at inputRate) matched to the target, at outputRate, into audio made for
    // it (outputLength samples): the rate change is folded into the same stretch, so a preview
    // comes out at the device's rate in one pass. After each block, progress is told how many
    // samples are ready. False when shouldStop answered true (it is asked between blocks) or the
    // input is empty.
    bool renderInto (MatchedAudio& out, const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                     const Target& target, const std::function<bool()>& shouldStop = {},
                     const std::function<void (int ready)>& progress = {});

    // The same, into a buffer of exactly outputLength samples; empty when stopped.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                                     const Target& target, const std::function<bool()>& shouldStop = {});

    // The length, in samples at the given rate, of the whole number of host bars that holds a loop
    // of `beats` quarter notes at the host's tempo (one bar at least); up to half a beat past a
    // bar line is cut. 0 without a tempo.
    juce::int64 loopLength (double beats, double hostBpm, int numerator, int denominator, double sampleRate) noexcept;

    // A tempo as a name shows it: "128", "127.5".
    juce::String tempoText (double bpm);
}
