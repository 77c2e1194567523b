#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

// Tempo and key matching of a sound, rendered ahead of playback: Rubber Band's finer engine in its
// offline (two-pass) mode, with the formants kept, the best it does for a voice.
namespace Stretch
{
    // What the user makes of a sound on top of the matching: played backwards, moved by up to an
    // octave either way (the formants kept), and made twice as long (half time) or half as long
    // (double time) with its pitch kept.
    struct Shape
    {
        bool reverse = false;
        int pitch = 0;              // semitones, -maxPitch to +maxPitch
        double lengthFactor = 1.0;  // 2 = half time (twice as long), 0.5 = double time

        static constexpr int maxPitch = 12;

        bool isNeutral() const noexcept { return ! reverse && pitch == 0 && lengthFactor == 1.0; }
        bool operator== (const Shape& o) const noexcept { return reverse == o.reverse && pitch == o.pitch && lengthFactor == o.lengthFactor; }
        bool operator!= (const Shape& o) const noexcept { return ! operator== (o); }

        // A pitch within the octave either way.
        static int clampPitch (int semitones) noexcept { return juce::jlimit (-maxPitch, maxPitch, semitones); }
        // The nearest of 0.5, 1 and 2 (by ratio); 1 for anything that is not a positive number.
        static double clampLengthFactor (double factor) noexcept
        {
            if (! (factor > 0.0) || ! std::isfinite (factor))
                return 1.0;
            return factor < std::sqrt (0.5) ? 0.5 : (factor > std::sqrt (2.0) ? 2.0 : 1.0);
        }
        // This shape with both of its numbers brought within their ranges.
        Shape clamped() const noexcept { return { reverse, clampPitch (pitch), clampLengthFactor (lengthFactor) }; }
    };

    // What a sound is matched to.
    struct Target
    {
        double soundBpm = 0.0;   // the sound's tempo; 0 keeps its length (and reverses it whole)
        double bpm = 0.0;        // the tempo wanted; 0 keeps its length
        int semitones = 0;       // the transposition
        bool reverse = false;    // played backwards
        double lengthFactor = 1.0;   // on top of the tempo: 2 for half time, 0.5 for double time

        // The sound's length multiplied by this for the tempo alone (1 when either tempo is unknown).
        double tempoRatio() const noexcept { return soundBpm > 0.0 && bpm > 0.0 ? soundBpm / bpm : 1.0; }
        // The sound's length multiplied by this in all: the tempo, then half or double time.
        double lengthRatio() const noexcept { return tempoRatio() * lengthFactor; }
        // Whether the render differs from the sound at all: a reverse alone does.
        bool changesSound() const noexcept { return semitones != 0 || reverse || std::abs (lengthRatio() - 1.0) > 1.0e-9; }
        // Whether the engine has work to do: a stretch or a transposition (a reverse alone is not).
        bool stretches() const noexcept { return semitones != 0 || std::abs (lengthRatio() - 1.0) > 1.0e-9; }
        bool operator== (const Target& o) const noexcept
        {
            return soundBpm == o.soundBpm && bpm == o.bpm && semitones == o.semitones && reverse == o.reverse && lengthFactor == o.lengthFactor;
        }
    };

    // How many samples of the input a render reads: all of them, except for a reversed loop (a
    // sound with a tempo), which is read over the whole number of its beats nearest to its length
    // (one at least), so that once reversed its first downbeat (its last sample) falls where the
    // bar starts: a loop a little longer is cut at its end, one a little shorter is followed by
    // silence up to it, before it is reversed.
    int inputLengthFor (int inputLength, double inputRate, const Target& target) noexcept;

    // The number of samples a render gives: round (input length read x length ratio x outputRate
    // / inputRate).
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

        // The loudness of the sound it was rendered from (LUFS; not a number when not known),
        // there before the first sample is ready. And the gain that makes the render as loud as
        // its source (a stretch or a transposition changes the loudness a little), known once the
        // render is complete and 1 until then: a preview plays the render with it, a copy for a
        // drag holds the samples as they are.
        std::atomic<float> sourceLoudness { std::numeric_limits<float>::quiet_NaN() };
        std::atomic<float> levelGain { 1.0f };

        // A finished copy of audio that is already whole (tests, and sounds played as they are).
        static std::shared_ptr<MatchedAudio> of (const juce::AudioBuffer<float>& audio);
    };

    // Renders the input (at inputRate) matched to the target, at outputRate, into audio made for
    // it (outputLength samples): the rate change is folded into the same stretch, so a preview
    // comes out at the device's rate in one pass. A reversed sound is reversed before the
    // stretch, which then meets it as it will sound. With nothing to stretch or transpose and no
    // rate to change (a reverse alone), the samples are only copied, in the other order when
    // reversed. After each block, progress is told how many samples are ready. The source's
    // loudness is measured first, the render's at the end, and their difference is the render's
    // levelGain. False when
    // shouldStop answered true (it is asked between blocks) or the input is empty.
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
