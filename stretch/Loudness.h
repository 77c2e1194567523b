#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// A sound's loudness as EBU R128 measures it (libebur128): the integrated loudness, gated, in
// LUFS, with a mono sound counted as played on both sides (as the previews play it). Not for the
// audio thread: the meter allocates.
namespace Loudness
{
    // What a sound measures when it cannot be measured: nothing read, or silence.
    inline constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
    inline bool isKnown (double lufs) noexcept { return std::isfinite (lufs); }

    // Fed in pieces, in order; one or two channels.
    class Meter
    {
    public:
        Meter (int channels, double sampleRate);
        ~Meter();

        void add (const juce::AudioBuffer<float>& audio, int start, int numSamples);
        // Everything added, as one sound. A sound shorter than the measure's 400 ms block (a
        // click, a breath) is measured as if it repeated up to that length, so that a one-shot
        // gets its own loudness rather than none. Call once, after the last piece.
        double integrated();

    private:
        struct State;
        std::unique_ptr<State> state;
        const int channels;
        const int blockSamples;
        juce::AudioBuffer<float> head;      // the first block's worth, for a short sound
        juce::int64 added = 0;
        std::vector<float> interleaved;

        void feed (const juce::AudioBuffer<float>& audio, int start, int numSamples);
    };

    // The loudness of length samples of audio from start (all of it with -1).
    double of (const juce::AudioBuffer<float>& audio, double sampleRate, int start = 0, int length = -1);

    // The highest true peak over the channels, oversampled as the measure prescribes, in dBFS;
    // minus infinity for silence.
    double truePeakOf (const juce::AudioBuffer<float>& audio, double sampleRate, int start = 0, int length = -1);

    // The linear gain that brings a sound of that loudness to the target; 1 for a loudness that is
    // not known. A quiet sound is raised by maxBoostDb at most, so a near-silent one does not
    // become a wall of noise.
    inline constexpr double maxBoostDb = 24.0;
    float gainTowards (double lufs, double targetLufs) noexcept;

    // How loud the previews play, a setting every window of the process shares: every sound at
    // one loudness (on by default) or each at its own level. The target is the loudness at the
    // volume control's first position (its default, defaultVolume); the control moves every
    // preview from there.
    struct PreviewLevel
    {
        bool common = true;
        double target = -18.0;

        static constexpr const char* commonSetting = "preview_loudness";
        static constexpr const char* targetSetting = "preview_loudness_target";
        static constexpr double defaultTarget = -18.0, lowestTarget = -36.0, highestTarget = -9.0;
        static constexpr float defaultVolume = 0.8f;

        static PreviewLevel from (juce::PropertiesFile& settings);

        // The gain a sound of that loudness is given before the volume: up or down to the target
        // (over the default volume, so that it is there at that volume), or 1 at its own level
        // and for a sound whose loudness is not known.
        float gainFor (double lufs) const noexcept;
        // The loudness the previews play at with the volume at that linear gain; minus infinity
        // at 0.
        double levelAt (float volume) const noexcept;
    };
}
