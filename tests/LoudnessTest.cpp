#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/PreviewLimiter.h"
#include "stretch/Loudness.h"
#include "stretch/MatchedRenders.h"
#include "stretch/StretchRender.h"
#include "stretch/Waveforms.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <iostream>

using namespace testing_support;

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    double dbOf (double linear) { return 20.0 * std::log10 (linear); }

    // A saw (not band-limited, as a synth bounces it) peaking at peakDb.
    juce::AudioBuffer<float> saw (double rate, double seconds, double hz, double peakDb)
    {
        const auto n = (int) (rate * seconds);
        const auto peak = (float) std::pow (10.0, peakDb / 20.0);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            const auto phase = std::fmod (i * hz / rate, 1.0);
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, peak * (float) (2.0 * phase - 1.0));
        }
        return audio;
    }

    // A click on every beat at bpm, as a drum machine's: 10 ms of a 2 kHz square, its samples
    // peaking at peakDb (between them it goes over already).
    juce::AudioBuffer<float> clicks (double rate, double bpm, int beats, double peakDb)
    {
        const auto beat = (int) std::lround (60.0 / bpm * rate);
        const auto peak = (float) std::pow (10.0, peakDb / 20.0);
        juce::AudioBuffer<float> audio (2, beat * beats);
        audio.clear();
        const auto halfCycle = (int) (0.00025 * rate);
        for (int b = 0; b < beats; ++b)
            for (int i = 0; i < (int) (0.010 * rate); ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, b * beat + i, (i / halfCycle) % 2 == 0 ? peak : -peak);
        return audio;
    }

    // A sine on both channels peaking at peakDb.
    juce::AudioBuffer<float> tone (double rate, double seconds, double hz, double peakDb)
    {
        const auto n = (int) (rate * seconds);
        const auto peak = std::pow (10.0, peakDb / 20.0);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (peak * std::sin (2.0 * pi * hz * i / rate)));
        return audio;
    }

    // A voice-like tone: harmonics of 220 Hz through two formants, peaking at peakDb.
    juce::AudioBuffer<float> voice (double rate, double seconds, double peakDb)
    {
        const auto n = (int) (rate * seconds);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            double v = 0.0;
            for (int h = 1; h <= 24; ++h)
            {
                const auto f = 220.0 * h;
                const auto formants = std::exp (-std::pow ((f - 700.0) / 250.0, 2.0)) + 0.6 * std::exp (-std::pow ((f - 2400.0) / 400.0, 2.0)) + 0.05;
                v += formants * std::sin (2.0 * pi * f * i / rate + h * h * 0.7) / h;
            }
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) v);
        }
        audio.applyGain ((float) std::pow (10.0, peakDb / 20.0) / audio.getMagnitude (0, n));
        return audio;
    }

    std::shared_ptr<Stretch::MatchedAudio> rendered (const juce::AudioBuffer<float>& input, double rate, const Stretch::Target& target)
    {
        auto audio = std::make_shared<Stretch::MatchedAudio> (input.getNumChannels(), Stretch::outputLength (input.getNumSamples(), rate, rate, target));
        EXPECT_TRUE (Stretch::renderInto (*audio, input, rate, rate, target));
        return audio;
    }

    juce::AudioBuffer<float> samplesOf (const Stretch::MatchedAudio& audio)
    {
        juce::AudioBuffer<float> copy (audio.buffer.getNumChannels(), audio.length);
        for (int c = 0; c < copy.getNumChannels(); ++c)
            copy.copyFrom (c, 0, audio.buffer, c, 0, audio.length);
        return copy;
    }

    // The processor as a host drives it (stereo, blocks of 512, no play head), and what its
    // previews put out.
    struct PreviewLevels : ::testing::Test
    {
        TempHome home;
        LibraryProcessor processor;
        juce::MidiBuffer midi;

        void prepare (double rate, bool common, float volume)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (rate, 512);
            processor.api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, common);
            processor.setPreviewGain (volume);
        }

        juce::AudioBuffer<float> run (double rate, double seconds, bool paced = false)
        {
            const auto blocks = (int) std::ceil (seconds * rate / 512.0);
            juce::AudioBuffer<float> out (2, blocks * 512), buffer (2, 512);
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, b * 512, buffer, c, 0, 512);
                // A file is read ahead on a thread of its own, which a much faster loop would
                // outrun: about four times the real pace.
                if (paced)
                    juce::Thread::sleep (3);
            }
            return out;
        }

        // The sound's waveform summary is there, as on the sounds page before a click.
        void summarised (const juce::File& file)
        {
            juce::SharedResourcePointer<Waveforms> waveforms;
            ASSERT_TRUE (runUntil ([&] { return waveforms->find (file) != nullptr; }, 10000));
        }
    };
}

//==============================================================================
TEST (Loudness, MeasuresTonesAsTheStandardSaysAndAShortSoundAsIfHeld)
{
    // A 997 Hz sine at 0 dBFS on one channel is -3.01 LUFS; on both, +3 dB; a mono file counts
    // as played on both sides.
    const auto full = tone (48000.0, 3.0, 997.0, 0.0);
    juce::AudioBuffer<float> left (1, full.getNumSamples());
    left.copyFrom (0, 0, full, 0, 0, full.getNumSamples());
    EXPECT_NEAR (Loudness::of (full, 48000.0), 0.0, 0.1);
    EXPECT_NEAR (Loudness::of (left, 48000.0), 0.0, 0.1);
    EXPECT_NEAR (Loudness::of (tone (44100.0, 3.0, 997.0, -26.0), 44100.0), -26.0, 0.1);

    // 150 ms of it, shorter than one of the measure's blocks: the tone's own loudness, not none.
    EXPECT_NEAR (Loudness::of (tone (48000.0, 0.15, 997.0, -12.0), 48000.0), -12.0, 0.3);

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    EXPECT_FALSE (Loudness::isKnown (Loudness::of (silence, 48000.0)));
    EXPECT_EQ (Loudness::gainTowards (Loudness::unknown, -18.0), 1.0f);
    EXPECT_NEAR (dbOf (Loudness::gainTowards (-26.0, -18.0)), 8.0, 1.0e-4);
    EXPECT_NEAR (dbOf (Loudness::gainTowards (-70.0, -18.0)), Loudness::maxBoostDb, 1.0e-4);
}

TEST (PreviewLimiter, BelowTheCeilingTheAudioPassesExactlyAsItCameAfterItsLatency)
{
    PreviewLimiter limiter;
    limiter.prepare (48000.0);
    const auto latency = limiter.latency();
    EXPECT_GT (latency, 0);
    EXPECT_LT (latency, 48 * 3);   // under 3 ms

    // Peaks at -1.5 dBFS, the last block of them higher than the first: nothing changes.
    auto input = tone (48000.0, 0.5, 3000.0, -1.5);
    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, juce::jmin (512, output.getNumSamples() - start));
        limiter.process (piece, piece.getNumSamples());
    }
    EXPECT_EQ (limiter.lowestGain(), 1.0f);
    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output.getSample (0, i), 0.0f) << i;
    for (int i = latency; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (1, i), input.getSample (1, i - latency)) << i;
}

// A transposed saw and a click loop brought to another tempo peak well over their sources: the
// preview's true peak stays at -1 dBFS at every rate, at the volume's top and whether the sounds
// are brought to the common loudness (which raises the clicks) or not.
TEST_F (PreviewLevels, ThePreviewsTruePeakStaysAtTheCeilingAfterAStretchOrATransposition)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Stretch::Target down;
        down.semitones = -12;
        Stretch::Target faster;
        faster.soundBpm = 120.0;
        faster.bpm = 128.0;

        const std::pair<juce::String, std::shared_ptr<Stretch::MatchedAudio>> sounds[] {
            { "saw -12 st", rendered (saw (rate, 1.5, 220.0, -0.3), rate, down) },
            { "clicks 120 to 128 BPM", rendered (clicks (rate, 120.0, 8, -0.3), rate, faster) },
        };
        for (const auto& [name, audio] : sounds)
        {
            const auto label = name + " at " + juce::String (rate) + " Hz";
            // The fault there is to guard against: the render itself goes over.
            const auto isSaw = name.startsWith ("saw");
            const auto renderPeak = Loudness::truePeakOf (samplesOf (*audio), rate);
            std::cout << label << ": the render peaks at " << renderPeak << " dBTP" << std::endl;
            EXPECT_GT (renderPeak, isSaw ? 6.0 : 2.0) << label;

            for (const auto common : { false, true })
            {
                prepare (rate, common, 1.0f);
                ASSERT_TRUE (processor.playLoop (audio, isSaw ? 0 : audio->length, isSaw ? 0.0 : 128.0));
                const auto out = run (rate, audio->length / rate + 0.1);
                const auto peak = Loudness::truePeakOf (out, rate);
                std::cout << "  previewed at " << (common ? "the common loudness" : "its own level") << ", volume 1: " << peak << " dBTP" << std::endl;
                EXPECT_LE (peak, PreviewLimiter::ceilingDb) << label << (common ? ", common loudness" : ", own level");
                // At its own level, limited, not silenced.
                if (! common)
                    EXPECT_GT (peak, PreviewLimiter::ceilingDb - 0.5) << label << (common ? ", common loudness" : ", own level");
                processor.stopPreview();
                run (rate, 0.05);
            }
        }
    }
}

// Two tones of one pack, 20 dB apart: at the common loudness both come out at the target (at the
// volume's first position), whether the sound's loudness was known before the click or arrived
// while it played; with the setting off each plays at its own level.
TEST_F (PreviewLevels, TwoTonesComeOutAtTheTargetAndAtTheirOwnLevelsWithTheSettingOff)
{
    constexpr double rate = 44100.0;
    const auto quiet = writeWav (home.home().getChildFile ("quiet.wav"), rate, 2, (int) rate * 3,
                                 [] (int, int i) { return (float) (std::pow (10.0, -26.0 / 20.0) * std::sin (2.0 * pi * 440.0 * i / rate)); });
    const auto loud = writeWav (home.home().getChildFile ("loud.wav"), rate, 2, (int) rate * 3,
                                [] (int, int i) { return (float) (std::pow (10.0, -6.0 / 20.0) * std::sin (2.0 * pi * 440.0 * i / rate)); });
    const auto target = Loudness::PreviewLevel::defaultTarget;

    prepare (rate, true, Loudness::PreviewLevel::defaultVolume);
    summarised (quiet);
    ASSERT_TRUE (processor.playPreview (quiet));
    run (rate, 0.3, true);
    const auto quietOut = run (rate, 2.0, true);
    EXPECT_NEAR (Loudness::of (quietOut, rate), target, 1.0);

    // Its loudness measured while it plays: it glides to the target (9.4 dB in 0.25 s), no step
    // between two blocks larger than half a decibel.
    ASSERT_TRUE (processor.playPreview (loud));
    run (rate, 0.2, true);
    summarised (loud);
    const auto glide = run (rate, 0.4, true);
    std::vector<double> levels;
    for (int start = 0; start + 512 <= glide.getNumSamples(); start += 512)
        levels.push_back (dbOf (glide.getRMSLevel (0, start, 512)));
    for (size_t b = 1; b < levels.size(); ++b)
        ASSERT_LT (std::abs (levels[b] - levels[b - 1]), 0.6) << "block " << b;
    // From its own level at the volume down to the target.
    const auto ownLevel = Loudness::of (tone (rate, 3.0, 440.0, -6.0), rate) + dbOf (Loudness::PreviewLevel::defaultVolume);
    EXPECT_NEAR (levels.front() - levels.back(), ownLevel - target, 0.7);
    const auto loudOut = run (rate, 2.0, true);
    EXPECT_NEAR (Loudness::of (loudOut, rate), target, 1.0);
    EXPECT_LE (Loudness::truePeakOf (loudOut, rate), PreviewLimiter::ceilingDb);

    // Off: the sound's own loudness at the volume, 20 dB apart.
    const auto volumeDb = dbOf (Loudness::PreviewLevel::defaultVolume);
    prepare (rate, false, Loudness::PreviewLevel::defaultVolume);
    double own[2] {};
    int i = 0;
    for (const auto& file : { quiet, loud })
    {
        ASSERT_TRUE (processor.playPreview (file));
        run (rate, 0.3, true);
        own[i++] = Loudness::of (run (rate, 2.0, true), rate);
    }
    EXPECT_NEAR (own[0], Loudness::of (tone (rate, 3.0, 440.0, -26.0), rate) + volumeDb, 0.3);
    EXPECT_NEAR (own[1] - own[0], 20.0, 0.3);
}

// One sound after another crossfades: each keeps its own gain while it fades, so a quiet sound
// brought up and a loud one brought down meet at the target without a step, and the limiter runs
// on through the switch (no gap).
TEST_F (PreviewLevels, ACrossfadeBetweenSoundsOfDifferentLoudnessHasNoStep)
{
    constexpr double rate = 44100.0, hz = 440.0;
    const auto sine = [] (double db) { return [db] (int, int i) { return (float) (std::pow (10.0, db / 20.0) * std::sin (2.0 * pi * hz * i / rate)); }; };
    const auto quiet = writeWav (home.home().getChildFile ("quiet.wav"), rate, 2, (int) rate, sine (-30.0));
    const auto loud = writeWav (home.home().getChildFile ("loud.wav"), rate, 2, (int) rate, sine (-6.0));

    prepare (rate, true, Loudness::PreviewLevel::defaultVolume);
    summarised (quiet);
    summarised (loud);
    ASSERT_TRUE (processor.playPreview (quiet));
    const auto before = run (rate, 0.3, true);
    const auto level = before.getMagnitude (0, before.getNumSamples() / 2, before.getNumSamples() / 2);
    ASSERT_GT (level, 0.05f);

    ASSERT_TRUE (processor.playPreview (loud));
    const auto across = run (rate, 0.1, true);
    // The tone's own largest step at that level, and a little for the fades.
    const auto ownStep = level * (float) (2.0 * pi * hz / rate);
    float largest = std::abs (across.getSample (0, 0) - before.getSample (0, before.getNumSamples() - 1));
    int quietRun = 0, longestQuiet = 0;
    for (int i = 1; i < across.getNumSamples(); ++i)
    {
        largest = juce::jmax (largest, std::abs (across.getSample (0, i) - across.getSample (0, i - 1)));
        quietRun = std::abs (across.getSample (0, i)) < 0.01f * level ? quietRun + 1 : 0;
        longestQuiet = juce::jmax (longestQuiet, quietRun);
    }
    EXPECT_LT (largest, ownStep * 1.3f);
    EXPECT_LT (longestQuiet, 8);
    // And the loud one at the target as well.
    EXPECT_NEAR (across.getMagnitude (0, across.getNumSamples() / 2, across.getNumSamples() / 2), level, level * 0.1f);

    // Two renders, one loop after the other (the host stands: each starts at once), the same.
    const auto renderOf = [&] (double db)
    {
        auto audio = Stretch::MatchedAudio::of (tone (rate, 1.0, hz, db));
        audio->sourceLoudness.store ((float) Loudness::of (tone (rate, 1.0, hz, db), rate));
        return audio;
    };
    ASSERT_TRUE (processor.playLoop (renderOf (-30.0), (juce::int64) rate, 0.0));
    const auto firstLoop = run (rate, 0.3);
    ASSERT_TRUE (processor.playLoop (renderOf (-6.0), (juce::int64) rate, 0.0));
    const auto secondLoop = run (rate, 0.1);
    largest = std::abs (secondLoop.getSample (0, 0) - firstLoop.getSample (0, firstLoop.getNumSamples() - 1));
    for (int i = 1; i < secondLoop.getNumSamples(); ++i)
        largest = juce::jmax (largest, std::abs (secondLoop.getSample (0, i) - secondLoop.getSample (0, i - 1)));
    EXPECT_LT (largest, ownStep * 1.3f);
    EXPECT_NEAR (secondLoop.getMagnitude (0, 2205, 2205), level, level * 0.1f);
}

// A transposed voice sounds as loud as its source in the preview; the copy a drag carries holds
// the render as it came (its own level, its peaks over full scale kept: it is float).
TEST_F (PreviewLevels, ARenderPreviewsAsLoudAsItsSourceAndTheDraggedCopyKeepsTheRenderAsItCame)
{
    constexpr double rate = 48000.0;
    // Quiet enough that nothing reaches the limiter: only the loudness is compared.
    const auto source = voice (rate, 3.0, -14.0);
    const auto sourceLoudness = Loudness::of (source, rate);
    Stretch::Target down;
    down.semitones = -12;

    const auto audio = rendered (source, rate, down);
    const auto raw = Loudness::of (samplesOf (*audio), rate);
    EXPECT_NEAR (audio->sourceLoudness.load(), sourceLoudness, 0.01);
    // The fault: the transposition alone changes the loudness.
    EXPECT_GT (std::abs (raw - sourceLoudness), 0.5) << "the render is already as loud as its source";
    EXPECT_NEAR (raw + dbOf (audio->levelGain.load()), sourceLoudness, 0.2);

    prepare (rate, false, 1.0f);
    ASSERT_TRUE (processor.playLoop (audio, 0, 0.0));
    const auto out = run (rate, 2.5);
    EXPECT_NEAR (Loudness::of (out, rate), sourceLoudness, 0.3);

    // The copy: the render's samples exactly, through MatchedRenders as a drag makes it.
    const auto file = writeWav (home.home().getChildFile ("voice.wav"), rate, 2, source.getNumSamples(),
                                [&] (int c, int i) { return source.getSample (c, i); });
    const auto loudSaw = writeWav (home.home().getChildFile ("saw.wav"), rate, 2, (int) rate,
                                   [s = saw (rate, 1.0, 220.0, -0.3)] (int c, int i) { return s.getSample (c, i); });
    for (const auto& sound : { file, loudSaw })
    {
        const auto copy = home.home().getChildFile ("copies/" + sound.getFileNameWithoutExtension() + " -12 st.wav");
        ASSERT_TRUE (MatchedRenders::writeCopy (sound, copy, down));
        juce::AudioBuffer<float> kept, in;
        double keptRate = 0.0, inRate = 0.0;
        int bits = 0;
        ASSERT_TRUE (MatchedRenders::readFile (copy, kept, keptRate, bits));
        ASSERT_TRUE (MatchedRenders::readFile (sound, in, inRate, bits));
        const auto expected = Stretch::render (in, inRate, inRate, down);
        ASSERT_EQ (kept.getNumSamples(), expected.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kept.getNumSamples(); i += 7)
                ASSERT_EQ (kept.getSample (c, i), expected.getSample (c, i)) << sound.getFileName() << " at " << i;
    }
    juce::AudioBuffer<float> sawCopy;
    double copyRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (home.home().getChildFile ("copies/saw -12 st.wav"), sawCopy, copyRate, bits));
    EXPECT_GT (sawCopy.getMagnitude (0, sawCopy.getNumSamples()), 1.0f);
}
