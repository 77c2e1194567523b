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
        int bars = 0;            // a loop's length in its bars, as the service gives it; 0 when unknown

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
            return soundBpm == o.soundBpm && bpm == o.bpm && semitones == o.semitones && reverse == o.reverse && lengthFactor == o.lengthFactor
                && bars == o.bars;
        }
    };

    // The length in quarter notes of a loop of `bars` bars whose audio lasts audioBeats of its
    // tempo, tail included; 0 when bars is not above 0 or the audio does not agree with it. The
    // service gives the bars, not the meter: the bars are of 4/4 unless the audio is too short for
    // them (more than half a beat), then of 7/8 (3.5 quarters), of 3/4 or 6/8 (3) or of 2/4 (2),
    // the longest the audio holds. So a loop in 5/4 reads as 4/4 with a tail, and so does one of
    // n bars of 7/8 whose tail is longer than (n - 1) / 2 beats. What lies past the bars
    // is the tail; a tail as long as the loop itself or longer says the bars are wrong (a file of
    // two bars said to be one), and the audio's length rules as if there were none.
    double loopQuarters (int bars, double audioBeats) noexcept;

    // The samples of the input (at inputRate) that make one loop of the target's bars, without
    // the tail; 0 when the target has no bars or no tempo, or the bars disagree with the audio.
    int loopInputLength (int inputLength, double inputRate, const Target& target) noexcept;

    // How many samples of the input a render reads: all of them, except for a reversed loop (a
    // sound with a tempo). A reversed loop whose bars are known is read over its bars, its tail
    // laid over its start first (as the loop sounds from its second time round), so that its last
    // downbeat comes first. Without bars it is read over the whole number of its beats nearest to
    // its length (one at least), so that once reversed its first downbeat (its last sample) falls
    // where the bar starts: a loop a little longer is cut at its end, one a little shorter is
    // followed by silence up to it, before it is reversed.
    int inputLengthFor (int inputLength, double inputRate, const Target& target) noexcept;

    // The number of samples a render gives: round (input length read x length ratio x outputRate
    // / inputRate).
    int outputLength (int inputLength, double inputRate, double outputRate, const Target& target) noexcept;

    // The number of samples of the render that make one loop of the target's bars: round (loop
    // input length x length ratio x outputRate / inputRate); what the render holds past it is
    // the loop's tail, which sounds over the start of the next time round. 0 when the loop's
    // bars are not known (its whole render is then the loop).
    int loopOutputLength (int inputLength, double inputRate, double outputRate, const Target& target) noexcept;

    // A render made into a file a host can loop: exactly loopLength samples, the tail past them
    // added onto the start (a second time round, and more for a tail longer than the loop), so
    // that the file loops as the sound does in a sampler, its tail over the next repeat. Shorter
    // audio is followed by silence up to loopLength. The audio as it is when loopLength is 0.
    juce::AudioBuffer<float> foldTail (const juce::AudioBuffer<float>& audio, int loopLength);

    // A source of more than two channels brought to stereo, so that none is lost: the first
    // channel goes to the left, the second to the right, and every further one to both at -3 dB
    // (a square root of a half), as a centre channel is folded down. Audio of one or two channels
    // is left as it is.
    void mixToStereo (juce::AudioBuffer<float>& audio);

    // Audio being rendered while it may already play: the render thread writes the samples in
    // order and then publishes how many are ready; a reader never looks past that count, so it
    // never meets a sample being written. The buffer is sized once, before the render, and never
    // changes size.
    struct MatchedAudio
    {
        MatchedAudio (int channels, int length, int loopLength = 0);

        juce::AudioBuffer<float> buffer;   // length samples, and some room for the engine's last block
        // All of the render, a loop's tail included.
        const int length;
        // One loop of the sound's bars, without its tail (see loopOutputLength); 0 when its bars
        // are not known, and the whole length is the loop.
        const int loopLength;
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
        static std::shared_ptr<MatchedAudio> of (const juce::AudioBuffer<float>& audio, int loopLength = 0);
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

    // The same for a render played at hostBpm and sampleRate: over its bars when it knows them
    // (its loopLength), where nothing past the bars' end is cut but a hundredth of a beat of
    // rounding (2 bars of 7/8 at 140 BPM in a 70 BPM project in 3/4 are 3.5 of its quarters and
    // take two of its bars, not one without their last half beat); over its whole length
    // otherwise, as loopLength above.
    juce::int64 loopLength (const MatchedAudio& audio, double hostBpm, int numerator, int denominator, double sampleRate) noexcept;

    // A tempo as a name shows it: "128", "127.5".
    juce::String tempoText (double bpm);
}
