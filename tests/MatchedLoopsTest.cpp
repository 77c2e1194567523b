#include <gtest/gtest.h>

#include "stretch/MatchedRenders.h"
#include "stretch/Matching.h"
#include "stretch/Mpg123Format.h"
#include "stretch/StretchRender.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <cmath>

using namespace testing_support;

// Loops matched to the project: the tempo they are rendered at, the length their bars give them,
// and the sources they are read from (MP3, more than two channels).
namespace
{
    Sound loopAt (int bpm, int bars = 0, double duration = 0.0)
    {
        Sound s;
        s.path = "Chorus/Lead.wav";
        s.bpm = bpm;
        s.bars = bars > 0 ? bars : 1;
        s.barsGiven = bars > 0;
        s.duration = duration;
        return s;
    }

    constexpr double pi = juce::MathConstants<double>::pi;

    // A 15 ms burst of 1 kHz at each of the given times (seconds), silence between.
    float burstsAt (const std::vector<double>& times, double rate, int i)
    {
        for (const auto t : times)
        {
            const auto from = (int) std::llround (t * rate);
            if (i >= from && i < from + (int) (0.015 * rate))
                return (float) (0.5 * std::sin (2.0 * pi * 1000.0 * (i - from) / rate));
        }
        return 0.0f;
    }

    // Where each burst starts: the first sample reaching a quarter of the loudest near where it
    // belongs (within 60 ms).
    double onsetNear (const juce::AudioBuffer<float>& audio, int channel, double rate, double expected)
    {
        const auto from = juce::jmax (0, (int) ((expected - 0.06) * rate));
        const auto to = juce::jmin (audio.getNumSamples(), (int) ((expected + 0.06) * rate));
        float loudest = 0.0f;
        for (int i = from; i < to; ++i)
            loudest = juce::jmax (loudest, std::abs (audio.getSample (channel, i)));
        if (loudest < 0.05f)
            return -1.0;
        int onset = from;
        while (std::abs (audio.getSample (channel, onset)) < 0.25f * loudest)
            ++onset;
        return onset / rate;
    }

    double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
    {
        return audio.getRMSLevel (channel, from, juce::jmax (1, to - from));
    }
}

//==============================================================================
TEST (Matching, ALoopThatFitsAtHalfOrTwiceTheTempoIsMatchedToThatTempoAndNamedAfterIt)
{
    Pack pack;
    pack.id = "p";
    pack.key = "A minor";

    // The project in B minor, so that every loop gets a copy to name.
    const struct { int loop; double project; double renderedAt; const char* copy; } cases[] = {
        { 70, 140.0, 70.0, "Lead 70 BPM Bm.wav" },     // half the project's tempo: kept at 70
        { 140, 70.0, 140.0, "Lead 140 BPM Bm.wav" },   // twice it: kept at 140
        { 73, 140.0, 70.0, "Lead 70 BPM Bm.wav" },     // near half: brought to half
        { 134, 70.0, 140.0, "Lead 140 BPM Bm.wav" },
        { 128, 124.0, 124.0, "Lead 124 BPM Bm.wav" },  // near the tempo itself
        { 100, 140.0, 140.0, "Lead 140 BPM Bm.wav" },  // fits none: the nearest by ratio
        { 95, 140.0, 70.0, "Lead 70 BPM Bm.wav" },
    };
    for (const auto& c : cases)
    {
        const Matching matching { true, c.project, MusicalKey::parse ("Bm") };
        const auto loop = loopAt (c.loop);
        const auto target = matching.targetFor (pack, loop);
        const auto where = juce::String (c.loop) + " BPM in " + juce::String (c.project);
        EXPECT_DOUBLE_EQ (matching.tempoFor (loop), c.renderedAt) << where;
        EXPECT_DOUBLE_EQ (target.bpm, c.renderedAt) << where;
        EXPECT_DOUBLE_EQ (target.tempoRatio(), c.loop / c.renderedAt) << where;
        EXPECT_EQ (matching.copyFor (pack, loop, {}).getFileName(), juce::String (c.copy)) << where;
    }

    // Fits and matching agree: every loop that fits is moved by no more than the filter's
    // tolerance, whatever the two tempos.
    for (const auto project : { 60.0, 70.0, 87.5, 120.0, 140.0, 174.0, 200.0 })
        for (int bpm = 30; bpm <= 400; ++bpm)
        {
            const Matching matching { true, project, {} };
            const auto loop = loopAt (bpm);
            if (matching.fitsTempo (loop))
                EXPECT_LE (std::abs (matching.targetFor (pack, loop).tempoRatio() - 1.0), Matching::tempoTolerance + 1.0e-9)
                    << bpm << " BPM fits " << project << " but is stretched";
        }
}

TEST (Matching, AHostTempoOutOfTwentyToFourHundredIsRefusedAndLoopsPlayAsTheyAre)
{
    Pack pack;
    const auto loop = loopAt (120);
    const struct { double bpm; bool inTime; } cases[] = {
        { 1.0, false }, { 19.9, false }, { 20.0, true }, { 128.0, true }, { 400.0, true }, { 401.0, false }, { 10000.0, false },
    };
    for (const auto& c : cases)
    {
        const Matching matching { true, c.bpm, {} };
        EXPECT_EQ (matching.playsInTime (loop), c.inTime) << c.bpm;
        EXPECT_EQ (matching.tempoOutOfRange(), ! c.inTime) << c.bpm;
        const auto target = matching.targetFor (pack, loop);
        EXPECT_DOUBLE_EQ (target.lengthRatio(), c.inTime ? 120.0 / matching.tempoFor (loop) : 1.0) << c.bpm;
        // No tempo to fit: the filter lets every loop through.
        if (! c.inTime)
            EXPECT_TRUE (matching.fitsTempo (loopAt (77))) << c.bpm;
    }
    // Sync off, or no tempo at all, is no refusal to explain.
    EXPECT_FALSE ((Matching { false, 1.0, {} }).tempoOutOfRange());
    EXPECT_FALSE ((Matching { true, 0.0, {} }).tempoOutOfRange());
}

TEST (Records, ASoundSaysWhetherTheServiceGaveItsBarsAndKeepsThatThroughTheKeptFile)
{
    const auto read = [] (const char* json) { return soundFromJson (juce::JSON::parse (json)); };
    const struct { const char* json; int bars; bool given; } cases[] = {
        { R"({"bpm": 128})", 1, false },
        { R"({"bpm": 128, "mesure": null})", 0, false },
        { R"({"bpm": 128, "mesure": 4})", 4, true },
        { R"({"bpm": 128, "mesure": 1})", 1, true },
        { R"({"bpm": 128, "mesure": "2"})", 2, true },
    };
    for (const auto& c : cases)
    {
        const auto sound = read (c.json);
        EXPECT_EQ (sound.bars, c.bars) << c.json;
        EXPECT_EQ (sound.barsGiven, c.given) << c.json;
        const auto again = soundFromJson (soundToJson (sound));
        EXPECT_EQ (again.bars, c.bars) << c.json;
        EXPECT_EQ (again.barsGiven, c.given) << c.json;
    }
}

//==============================================================================
TEST (Stretch, ALoopsLengthComesFromItsBarsItsTailLeftOut)
{
    // In quarter notes, for bars of a loop whose audio lasts so many of its beats.
    const struct { int bars; double audioBeats; double quarters; } cases[] = {
        { 4, 16.0, 16.0 },    // exactly its bars
        { 4, 16.54, 16.0 },   // a 0.25 s tail at 128 BPM
        { 4, 20.2, 16.0 },    // a tail longer than a bar
        { 4, 15.6, 16.0 },    // a last note cut short
        { 4, 14.3, 14.0 },    // too short for 4/4: 7/8
        { 4, 12.4, 12.0 },    // 3/4 or 6/8
        { 4, 8.2, 8.0 },      // 2/4
        { 4, 7.0, 0.0 },      // too short for its bars: they are wrong
        { 1, 8.0, 0.0 },      // a tail as long as the loop: wrong too (two bars said to be one)
        { 1, 7.9, 4.0 },
        { 2, 15.9, 8.0 },
        { 0, 16.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (Stretch::loopQuarters (c.bars, c.audioBeats), c.quarters) << c.bars << " bars, " << c.audioBeats << " beats";
}

TEST (Stretch, ATableOfTemposAndMetersLoopsOverTheBarsOfTheLoopNotOfItsAudio)
{
    // Loops of two and four bars with a 0.15 s tail, in the loop's meter, matched to the project
    // and looped over the host's bars: the render's loop is the bars at the tempo it was rendered
    // at, and the host loops it over the fewest of its own bars that hold all of them, the tail
    // never adding one (2 bars of 7/8 at 140 BPM in a 70 BPM project in 3/4 are 3.5 quarters:
    // two bars, none of it cut).
    constexpr double rate = 44100.0, hostRate = 48000.0, tail = 0.15;
    Pack pack;
    struct Meter { int numerator, denominator; };
    const Meter meters[] { { 4, 4 }, { 3, 4 }, { 6, 8 }, { 7, 8 } };
    const struct { int loop; double project; } tempos[] { { 128, 128.0 }, { 124, 128.0 }, { 70, 140.0 }, { 140, 70.0 }, { 90, 100.0 } };

    for (const auto bars : { 2, 4 })
    for (const auto& loopMeter : meters)
        for (const auto& hostMeter : meters)
            for (const auto& t : tempos)
            {
                const auto loopBar = loopMeter.numerator * 4.0 / loopMeter.denominator;
                const auto seconds = bars * loopBar * 60.0 / t.loop + tail;
                const auto sound = loopAt (t.loop, bars, seconds);
                const Matching matching { true, t.project, {} };
                const auto target = matching.targetFor (pack, sound);
                const auto where = juce::String (bars) + " bars at " + juce::String (t.loop) + " BPM in " + juce::String (loopMeter.numerator) + "/" + juce::String (loopMeter.denominator)
                                 + " at " + juce::String (t.project) + " in " + juce::String (hostMeter.numerator) + "/" + juce::String (hostMeter.denominator);

                const auto input = (int) std::llround (seconds * rate);
                const auto loop = Stretch::loopOutputLength (input, rate, hostRate, target);
                const auto whole = Stretch::outputLength (input, rate, hostRate, target);
                const auto renderedAt = matching.tempoFor (sound);
                EXPECT_NEAR (loop, bars * loopBar * 60.0 / renderedAt * hostRate, 1.0) << where;
                EXPECT_NEAR (whole - loop, tail * t.loop / renderedAt * hostRate, 2.0) << where;

                // On the host's grid: whole bars of the host, as few as hold the whole phrase.
                const Stretch::MatchedAudio audio (1, whole, loop);
                const auto hostBar = hostMeter.numerator * 4.0 / hostMeter.denominator;
                const auto quarters = loop / hostRate * t.project / 60.0;
                const auto hostLoop = Stretch::loopLength (audio, t.project, hostMeter.numerator, hostMeter.denominator, hostRate);
                const auto hostBars = hostLoop / hostRate * t.project / 60.0 / hostBar;
                EXPECT_NEAR (hostBars, std::round (hostBars), 1.0e-4) << where;
                EXPECT_GE (hostBars * hostBar, quarters - 0.01) << where;
                EXPECT_LT ((hostBars - 1.0) * hostBar, quarters - 0.01) << where;
            }
}

TEST (MatchedRenders, AFourBarLoopWithATailIsFourBarsLongItsTailOverItsStart)
{
    TempHome home;
    home.home().getChildFile ("Pack/Chorus").createDirectory();
    // 4 bars of 4/4 at 128 BPM, a burst on each beat, then a 0.4 s tail: a tone that dies away.
    constexpr double rate = 44100.0, bpm = 128.0, beat = 60.0 / bpm;
    const auto bars = (int) std::llround (16 * beat * rate);
    const auto length = bars + (int) (0.4 * rate);
    std::vector<double> beats;
    for (int b = 0; b < 16; ++b)
        beats.push_back (b * beat);
    const auto tailAt = [&] (int i) { return i < bars ? 0.0f : (float) (0.3 * std::sin (2.0 * pi * 330.0 * i / rate) * std::exp (-(i - bars) / (0.1 * rate))); };
    const auto source = writeWav (home.home().getChildFile ("Pack/Chorus/Lead Wet.wav"), rate, 1, length,
                                  [&] (int, int i) { return burstsAt (beats, rate, i) + tailAt (i); });

    Pack pack;
    pack.id = "p";
    pack.key = "A minor";
    const auto loop = loopAt (128, 4, length / rate);

    // At the project's own tempo and key the loop still gets a copy, as its file is not 4 bars.
    const Matching atTempo { true, 128.0, {} };
    const auto copy = atTempo.copyFor (pack, loop, source);
    ASSERT_NE (copy, juce::File());
    EXPECT_EQ (copy.getFileName(), "Lead 128 BPM Am.wav");
    ASSERT_TRUE (MatchedRenders::writeCopy (source, copy, atTempo.targetFor (pack, loop)));

    juce::AudioBuffer<float> audio;
    double readRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, readRate, bits));
    EXPECT_EQ (audio.getNumSamples(), bars);
    // The tail sounds over the start, as the next time round plays it; the bursts stay on the beats.
    EXPECT_GT (rmsOf (audio, 0, (int) (0.02 * rate), (int) (0.1 * rate)), 0.05);
    for (int b = 1; b < 16; ++b)
        EXPECT_NEAR (onsetNear (audio, 0, rate, b * beat), b * beat, 0.002) << "beat " << b;

    // Matched to 120 BPM and reversed: still 4 bars (at 120), the tail laid over the start first.
    Matching slower { true, 120.0, {} };
    slower.shape.reverse = true;
    const auto target = slower.targetFor (pack, loop);
    const auto reversedCopy = slower.copyFor (pack, loop, source);
    EXPECT_EQ (reversedCopy.getFileName(), "Lead 120 BPM Am rev.wav");
    ASSERT_TRUE (MatchedRenders::writeCopy (source, reversedCopy, target));
    ASSERT_TRUE (MatchedRenders::readFile (reversedCopy, audio, readRate, bits));
    EXPECT_NEAR (audio.getNumSamples(), 16 * 60.0 / 120.0 * rate, 1.0);

    // A preview carries the whole render, tail included, and says where its bars end.
    MatchedRenders renders;
    MatchedRenders::Audio preview;
    renders.renderPreview (source, slower.targetFor (pack, loop), 48000.0, [&] (MatchedRenders::Audio a) { preview = a; });
    ASSERT_TRUE (runUntil ([&] { return preview != nullptr && preview->complete.load(); }, 60000));
    EXPECT_NEAR (preview->loopLength, 16 * 0.5 * 48000.0, 1.0);
    EXPECT_EQ (Stretch::loopLength (*preview, 120.0, 4, 4, 48000.0), 4 * 2 * 48000);
}

#if ! JUCE_MAC
TEST (MatchedRenders, AnMp3LoopRendersOnTheBarAsItsPreviewPlays)
{
    TempHome home;
    home.home().getChildFile ("Pack").createDirectory();
    // A burst on each beat at 120 BPM for 4 beats, encoded as MP3 (its encoder adds a delay that
    // the decoder must take away).
    constexpr double rate = 44100.0;
    std::vector<double> beats { 0.0, 0.5, 1.0, 1.5 };
    const auto wav = writeWav (home.home().getChildFile ("Pack/Beat.wav"), rate, 2, (int) (2.0 * rate),
                               [&] (int, int i) { return burstsAt (beats, rate, i); });
    const auto mp3 = encodeMp3 (wav);
    ASSERT_TRUE (mp3.existsAsFile()) << "the MP3 fixture needs the lame encoder";

    // The preview's own reading of the file: the bursts where the original has them.
    Mpg123Format format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (mp3), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> played (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&played, 0, played.getNumSamples(), 0, true, true));

    // Matched from 120 to 100 BPM: every burst 1.2 times as late, and the render reads the file
    // as the preview does.
    const auto copy = home.home().getChildFile ("Beat 100 BPM.wav");
    ASSERT_TRUE (MatchedRenders::writeCopy (mp3, copy, { 120.0, 100.0, 0 }));
    juce::AudioBuffer<float> audio;
    double readRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, readRate, bits));
    EXPECT_NEAR (audio.getNumSamples(), played.getNumSamples() * 1.2, 2.0);
    for (const auto t : beats)
    {
        const auto heard = onsetNear (played, 0, rate, t);
        const auto rendered = onsetNear (audio, 0, rate, t * 1.2);
        EXPECT_NEAR (heard, t, 0.002) << "the preview's burst at " << t;
        EXPECT_NEAR (rendered, heard * 1.2, 0.004) << "the render's burst at " << t << " s of the source";
    }
}
#endif

TEST (MatchedRenders, EveryChannelOfASourceOfThreeIsHeardInStereo)
{
    TempHome home;
    home.home().getChildFile ("Pack").createDirectory();
    // Only the third channel sounds.
    constexpr double rate = 44100.0;
    const auto source = writeWav (home.home().getChildFile ("Pack/Three.wav"), rate, 3, (int) rate, [&] (int c, int i)
    {
        return c == 2 ? (float) (0.4 * std::sin (2.0 * pi * 440.0 * i / rate)) : 0.0f;
    });

    juce::AudioBuffer<float> audio;
    double readRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (source, audio, readRate, bits));
    ASSERT_EQ (audio.getNumChannels(), 2);
    // On both sides at -3 dB.
    for (int side = 0; side < 2; ++side)
        EXPECT_NEAR (audio.getMagnitude (side, 0, audio.getNumSamples()), 0.4 * std::sqrt (0.5), 0.002) << "side " << side;

    // And in a matched copy.
    const auto copy = home.home().getChildFile ("Three +2 st.wav");
    ASSERT_TRUE (MatchedRenders::writeCopy (source, copy, { 0.0, 0.0, 2 }));
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, readRate, bits));
    ASSERT_EQ (audio.getNumChannels(), 2);
    for (int side = 0; side < 2; ++side)
        EXPECT_GT (rmsOf (audio, side, (int) (0.2 * rate), (int) (0.8 * rate)), 0.1) << "side " << side;

    // The rule itself: first left, second right, the others on both at -3 dB.
    juce::AudioBuffer<float> five (5, 1);
    for (int c = 0; c < 5; ++c)
        five.setSample (c, 0, (float) (c + 1));
    Stretch::mixToStereo (five);
    ASSERT_EQ (five.getNumChannels(), 2);
    EXPECT_NEAR (five.getSample (0, 0), 1.0 + (3.0 + 4.0 + 5.0) * std::sqrt (0.5), 1.0e-5);
    EXPECT_NEAR (five.getSample (1, 0), 2.0 + (3.0 + 4.0 + 5.0) * std::sqrt (0.5), 1.0e-5);
}
