/*
 * Measures integrated loudness and true peak with libebur128, and turns a loudness into the gain
 * or level used for playback. Audio arrives as separate channels, is interleaved and goes into a
 * library state that each measurement owns. The integrated path also keeps the opening samples,
 * because a short sound is fed again from them before the result is read. Failures come back as
 * NaN loudness or a peak of minus infinity, and the gain functions answer an unknown loudness with
 * 1, so callers need no separate error path.
 */
#include "stretch/Loudness.h"

#include <ebur128.h>

namespace Loudness
{
    namespace
    {
        // One measurement of libebur128's, destroyed with its owner.
        struct Measure
        {
            // The rate is rounded to a whole number for the library; a rate of zero or less leaves
            // st null, as a failed init does, so st has to be tested before use.
            Measure (int channels, double sampleRate, int mode)
                : st (sampleRate > 0.0 ? ebur128_init ((unsigned int) channels, (unsigned long) std::lround (sampleRate), mode) : nullptr) {}
            ~Measure() { if (st != nullptr) ebur128_destroy (&st); }
            ebur128_state* st;
            JUCE_DECLARE_NON_COPYABLE (Measure)
        };
    }

    struct Meter::State : Measure
    {
        using Measure::Measure;
    };

    // At 48 kHz a block is 19200 samples; the floor of 1 keeps the buffer size valid when the rate
    // is zero or negative.
    Meter::Meter (int channelsIn, double sampleRate)
        : channels (juce::jlimit (1, 2, channelsIn)),
          blockSamples (juce::jmax (1, (int) std::ceil (0.4 * sampleRate)))
    {
        state = std::make_unique<State> (channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        // From here on a null state is the one sign that nothing can be measured; add and
        // integrated both test it.
        if (state->st == nullptr)
            state.reset();
        else if (channels == 1)
            ebur128_set_channel (state->st, 0, EBUR128_DUAL_MONO);
        head.setSize (channels, blockSamples);
        head.clear();
    }

    // Defined here, where State is complete, since the unique_ptr must be able to delete it.
    Meter::~Meter() = default;

    // Expects a live state and at least one channel, which its callers ensure. It leaves added
    // alone, so integrated can repeat the head without changing the sound's length.
    void Meter::feed (const juce::AudioBuffer<float>& audio, int start, int numSamples)
    {
        constexpr int piece = 4096;
        interleaved.resize ((size_t) (piece * channels));
        const auto from = audio.getNumChannels();
        for (int done = 0; done < numSamples; done += piece)
        {
            const auto n = juce::jmin (piece, numSamples - done);
            for (int c = 0; c < channels; ++c)
            {
                // A source with fewer channels than the meter has its last one repeated; channels
                // beyond the meter's are not read.
                const auto* in = audio.getReadPointer (juce::jmin (c, from - 1), start + done);
                for (int i = 0; i < n; ++i)
                    interleaved[(size_t) (i * channels + c)] = in[i];
            }
            ebur128_add_frames_float (state->st, interleaved.data(), (size_t) n);
        }
    }

    void Meter::add (const juce::AudioBuffer<float>& audio, int start, int numSamples)
    {
        if (state == nullptr || numSamples <= 0 || audio.getNumChannels() == 0)
            return;

        // Only the part that still fits is kept: with 19000 of 19200 samples in, a piece of 1000
        // adds 200 to the head.
        if (added < blockSamples)
        {
            const auto kept = (int) juce::jmin ((juce::int64) numSamples, blockSamples - added);
            for (int c = 0; c < channels; ++c)
                head.copyFrom (c, (int) added, audio, juce::jmin (c, audio.getNumChannels() - 1), start, kept);
        }
        added += numSamples;
        feed (audio, start, numSamples);
    }

    // The repeats enter the measurement itself, so a second call would feed them again. With 5000
    // samples added and a block of 19200, the loop feeds 5000, 5000 and 4200.
    double Meter::integrated()
    {
        if (state == nullptr || added == 0)
            return unknown;

        // A short sound, again and again up to one block (its first pass is in already).
        for (auto length = added; length < blockSamples; length += added)
            feed (head, 0, (int) juce::jmin (added, blockSamples - length));

        double lufs = 0.0;
        // Silence succeeds in the library but yields minus infinity, hence the finite test.
        if (ebur128_loudness_global (state->st, &lufs) != EBUR128_SUCCESS || ! std::isfinite (lufs))
            return unknown;
        return lufs;
    }

    double of (const juce::AudioBuffer<float>& audio, double sampleRate, int start, int length)
    {
        if (length < 0)
            length = audio.getNumSamples() - start;
        if (audio.getNumChannels() == 0 || length <= 0)
            return unknown;
        Meter meter (audio.getNumChannels(), sampleRate);
        meter.add (audio, start, length);
        return meter.integrated();
    }

    double truePeakOf (const juce::AudioBuffer<float>& audio, double sampleRate, int start, int length)
    {
        if (length < 0)
            length = audio.getNumSamples() - start;
        const auto channels = audio.getNumChannels();
        if (channels == 0 || length <= 0 || sampleRate <= 0.0)
            return -std::numeric_limits<double>::infinity();

        // Unlike the meter, this takes every channel, with no limit of two.
        Measure measure (channels, sampleRate, EBUR128_MODE_TRUE_PEAK);
        if (measure.st == nullptr)
            return -std::numeric_limits<double>::infinity();

        std::vector<float> interleaved ((size_t) channels * (size_t) length);
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = audio.getReadPointer (c, start);
            for (int i = 0; i < length; ++i)
                interleaved[(size_t) i * (size_t) channels + (size_t) c] = in[i];
        }
        ebur128_add_frames_float (measure.st, interleaved.data(), (size_t) length);

        double highest = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            double peak = 0.0;
            // A channel whose peak cannot be read is skipped and the others still count.
            if (ebur128_true_peak (measure.st, (unsigned int) c, &peak) == EBUR128_SUCCESS)
                highest = juce::jmax (highest, peak);
        }
        return highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
    }

    float gainTowards (double lufs, double targetLufs) noexcept
    {
        if (! isKnown (lufs) || ! std::isfinite (targetLufs))
            return 1.0f;
        // Only the boost is capped: from -60 to -18 LUFS the 42 dB becomes 24, a gain of about
        // 15.8, while a cut has no limit.
        return (float) std::pow (10.0, juce::jmin (maxBoostDb, targetLufs - lufs) / 20.0);
    }

    PreviewLevel PreviewLevel::from (juce::PropertiesFile& settings)
    {
        PreviewLevel level;
        level.common = settings.getBoolValue (commonSetting, true);
        const auto target = settings.getDoubleValue (targetSetting, defaultTarget);
        // A non-finite setting is caught first, since NaN would pass through jlimit unchanged; a
        // finite -50 becomes -36.
        level.target = std::isfinite (target) ? juce::jlimit (lowestTarget, highestTarget, target) : defaultTarget;
        return level;
    }

    float PreviewLevel::gainFor (double lufs) const noexcept
    {
        // Tested before the division below, which would otherwise turn the neutral 1 into 1.25.
        if (! common || ! isKnown (lufs))
            return 1.0f;
        return gainTowards (lufs, target) / defaultVolume;
    }

    double PreviewLevel::levelAt (float volume) const noexcept
    {
        // Written as a negation so that NaN is caught along with zero and negative volumes.
        if (! (volume > 0.0f))
            return -std::numeric_limits<double>::infinity();
        // With a target of -18, volume 0.8 gives -18 and 0.4 about -24.
        return target + 20.0 * std::log10 ((double) volume / defaultVolume);
    }
}
