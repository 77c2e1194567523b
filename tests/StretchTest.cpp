#include <gtest/gtest.h>

#include "stretch/MatchedRenders.h"
#include "stretch/Matching.h"
#include "stretch/MusicalKey.h"
#include "stretch/StretchRender.h"
#include "stretch/Waveforms.h"
#include "stretch/Loudness.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <thread>

using namespace testing_support;

//==============================================================================
TEST (MusicalKey, ReadsTheServiceSpellingsAndRefusesTheRest)
{
    struct Case { const char* spelling; int tonic; bool minor; };
    const Case cases[] {
        { "Am", 9, true },        { "C#m", 1, true },     { "Eb major", 3, false }, { "F# minor", 6, true },
        { "C", 0, false },        { "Bb", 10, false },    { "Bbm", 10, true },      { "B", 11, false },
        { "bm", 11, true },       { "Gb", 6, false },     { " D  min ", 2, true },  { "E Minor", 4, true },
        { "AM", 9, false },       { "Abmaj", 8, false },  { "Cb", 11, false },      { "E#", 5, false },
        { "F#m", 6, true },       { "G majeur", 7, false },
        { "null", -1, false },    { "", -1, false },      { "H", -1, false },       { "La mineur", -1, false },
        { "Am7", -1, false },     { "?", -1, false },     { "C##", -1, false },     { "minor", -1, false },
    };

    for (const auto& c : cases)
    {
        const auto key = MusicalKey::parse (c.spelling);
        EXPECT_EQ (key.tonic, c.tonic) << c.spelling;
        if (c.tonic >= 0)
        {
            EXPECT_EQ (key.minor, c.minor) << c.spelling;
        }
        EXPECT_EQ (key.isValid(), c.tonic >= 0) << c.spelling;
    }
}

TEST (MusicalKey, ShortestIntervalCountsRelativeKeysAsTheSame)
{
    struct Case { const char* from; const char* to; int semitones; };
    const Case cases[] {
        { "C", "D", 2 },     { "D", "C", -2 },    { "C", "A", -3 },    { "A", "C", 3 },
        { "Am", "C", 0 },    { "C", "Am", 0 },    { "Em", "G", 0 },    { "Am", "Bm", 2 },
        { "Em", "Am", 5 },   { "Am", "Em", -5 },  { "C", "F#", -6 },   { "F#", "C", -6 },
        { "B", "C", 1 },     { "C", "B", -1 },    { "Am", "Dm", 5 },   { "C#m", "Ebm", 2 },
        { "Eb major", "F# minor", -6 }, { "G", "Em", 0 },  { "Am", "null", 0 }, { "", "C", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MusicalKey::parse (c.from).semitonesTo (MusicalKey::parse (c.to)), c.semitones) << c.from << " -> " << c.to;

    // Every pair of the 24 keys: never more than a tritone, and the move really lands on the key
    // or its relative.
    for (const auto& from : MusicalKey::all())
        for (const auto& to : MusicalKey::all())
        {
            const auto shift = from.semitonesTo (to);
            EXPECT_GE (shift, -6);
            EXPECT_LE (shift, 6);
            EXPECT_EQ (from.transposed (shift).relativeMajor(), to.relativeMajor()) << from.name() << " -> " << to.name();
        }

    EXPECT_EQ (MusicalKey::all().size(), 24);
    EXPECT_EQ (MusicalKey::intervalText (2), "+2");
    EXPECT_EQ (MusicalKey::intervalText (-3), juce::String::fromUTF8 ("\xe2\x88\x92" "3"));
    EXPECT_EQ (MusicalKey::intervalText (0), "");
    EXPECT_EQ (MusicalKey::parse ("A minor").transposed (3).name(), "Cm");
}

//==============================================================================
namespace
{
    // A sung vowel, synthetically: 20 harmonics of f0 shaped by two formants, with a slow
    // swell of the loudness whose period marks the time.
    juce::AudioBuffer<float> voicedTone (double rate, double seconds, double f0, double swellHz)
    {
        const auto n = (int) (rate * seconds);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            const auto t = i / rate;
            double v = 0.0;
            for (int h = 1; h <= 20; ++h)
            {
                const auto f = h * f0;
                const auto formants = std::exp (-std::pow ((f - 700.0) / 250.0, 2.0)) + 0.6 * std::exp (-std::pow ((f - 1200.0) / 300.0, 2.0)) + 0.05;
                v += formants * std::sin (2.0 * juce::MathConstants<double>::pi * f * t) / h;
            }
            const auto swell = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * swellHz * t);
            audio.setSample (0, i, (float) (0.25 * swell * v));
            audio.setSample (1, i, (float) (0.25 * swell * v));
        }
        return audio;
    }

    // The normalised autocorrelation of a signal at each lag up to maxLag.
    std::vector<double> autocorrelation (const std::vector<double>& x, int maxLag)
    {
        std::vector<double> r ((size_t) maxLag + 2, 0.0);
        for (int lag = 0; lag <= maxLag + 1; ++lag)
        {
            double sum = 0.0, e0 = 0.0, e1 = 0.0;
            for (size_t i = 0; i + (size_t) lag < x.size(); ++i)
            {
                sum += x[i] * x[i + (size_t) lag];
                e0 += x[i] * x[i];
                e1 += x[i + (size_t) lag] * x[i + (size_t) lag];
            }
            r[(size_t) lag] = sum / std::sqrt (e0 * e1 + 1e-12);
        }
        return r;
    }

    // The lag of the first peak between two lags that comes within 10 % of the highest (so not a
    // multiple of the period), refined between its neighbours.
    double firstPeak (const std::vector<double>& x, int minLag, int maxLag)
    {
        const auto r = autocorrelation (x, maxLag);
        auto highest = 0.0;
        for (int lag = minLag; lag <= maxLag; ++lag)
            highest = std::max (highest, r[(size_t) lag]);

        auto best = minLag;
        for (int lag = juce::jmax (1, minLag); lag <= maxLag; ++lag)
            if (r[(size_t) lag] >= 0.9 * highest && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
            {
                best = lag;
                break;
            }

        const auto a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
        const auto denominator = a - 2.0 * b + c;
        return best + (std::abs (denominator) > 1e-12 ? 0.5 * (a - c) / denominator : 0.0);
    }

    // The fundamental of the middle of the audio, in Hz.
    double pitchOf (const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto window = (int) (0.1 * rate), start = audio.getNumSamples() / 2 - window / 2;
        std::vector<double> x;
        for (int i = 0; i < window; ++i)
            x.push_back (audio.getSample (0, start + i));
        return rate / firstPeak (x, (int) (rate / 500.0), (int) (rate / 100.0));
    }

    // The period of the loudness swell, in seconds, near an expected one: the strongest frequency
    // of the envelope (20 ms windows every millisecond, Hann-weighted), searched in 0.05 % steps.
    double swellPeriodOf (const juce::AudioBuffer<float>& audio, double rate, double expected)
    {
        const auto hop = (int) (0.001 * rate), window = 20 * hop;
        std::vector<double> envelope;
        // The edges, where the engine fades in and out, are left out.
        for (int start = audio.getNumSamples() / 20; start + window < audio.getNumSamples() * 19 / 20; start += hop)
        {
            double sum = 0.0;
            for (int i = 0; i < window; ++i)
                sum += audio.getSample (0, start + i) * audio.getSample (0, start + i);
            envelope.push_back (std::sqrt (sum / window));
        }

        const auto n = envelope.size();
        double mean = 0.0;
        for (auto v : envelope)
            mean += v;
        mean /= (double) n;

        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        double bestFrequency = 0.0, bestPower = -1.0;
        for (auto f = 0.8 / expected; f <= 1.2 / expected; f += 0.0005 / expected)
        {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < n; ++i)
            {
                const auto w = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) (n - 1));
                const auto t = (double) i * hop / rate;
                re += w * (envelope[i] - mean) * std::cos (twoPi * f * t);
                im += w * (envelope[i] - mean) * std::sin (twoPi * f * t);
            }
            if (re * re + im * im > bestPower)
            {
                bestPower = re * re + im * im;
                bestFrequency = f;
            }
        }
        return 1.0 / bestFrequency;
    }
}

TEST (Matching, TempoOnlyForLoopsWithSyncOnKeyByTheShortestMoveAndOneNameForBoth)
{
    Pack pack;
    pack.id = "p";
    pack.key = "A minor";
    Sound loop, oneShot, ownKey;
    loop.path = "Chorus/Lead Wet.wav";
    loop.bpm = 120;
    oneShot.path = "One-Shots/Hey.wav";
    ownKey.path = "Verse/Low Dry.wav";
    ownKey.bpm = 120;
    ownKey.key = "E minor";

    const struct
    {
        bool sync;
        double bpm;
        const char* projectKey;
        const Sound* sound;
        Stretch::Target expected;
        const char* copy;   // the copy's file name; "" when the sound goes out as it is
    } cases[] = {
        { false, 100.0, "",   &loop,    { 0.0, 0.0, 0 },     "" },
        { true,  100.0, "",   &loop,    { 120.0, 100.0, 0 }, "Lead Wet 100 BPM Am.wav" },
        { true,  120.0, "",   &loop,    { 120.0, 120.0, 0 }, "" },
        { true,  0.0,   "",   &loop,    { 0.0, 0.0, 0 },     "" },
        { true,  100.0, "",   &oneShot, { 0.0, 0.0, 0 },     "" },
        { false, 100.0, "C",  &loop,    { 0.0, 0.0, 0 },     "" },
        { false, 100.0, "Bm", &loop,    { 0.0, 0.0, 2 },     "Lead Wet 120 BPM Bm.wav" },
        { true,  90.0,  "Bm", &ownKey,  { 120.0, 90.0, -5 }, "Low Dry 90 BPM Bm.wav" },
        { false, 0.0,   "Bm", &oneShot, { 0.0, 0.0, 2 },     "Hey Bm.wav" },
    };
    for (const auto& c : cases)
    {
        const Matching matching { c.sync, c.bpm, MusicalKey::parse (c.projectKey) };
        const auto where = juce::String (c.sound->path) + (c.sync ? " sync " : " ") + juce::String (c.bpm) + " " + c.projectKey;
        EXPECT_EQ (matching.targetFor (pack, *c.sound), c.expected) << where;
        EXPECT_EQ (matching.playsInTime (*c.sound), c.expected.bpm > 0.0) << where;
        EXPECT_EQ (matching.copyFor (pack, *c.sound, {}).getFileName(), juce::String (c.copy)) << where;
    }
}

TEST (Matching, TheShapeGoesOnEverySoundAfterTheTempoAndTheKeyAndNamesItsCopy)
{
    Pack pack;
    pack.id = "p";
    pack.key = "A minor";
    Sound loop, oneShot;
    loop.path = "Chorus/Lead Wet.wav";
    loop.bpm = 120;
    oneShot.path = "One-Shots/Hey.wav";

    const struct
    {
        bool sync;
        const char* projectKey;
        const Sound* sound;
        Stretch::Shape shape;
        Stretch::Target expected;
        const char* copy;
    } cases[] = {
        // Half time after the tempo: matched to 100 BPM, then twice as long.
        { true,  "",   &loop,    { false, 0, 2.0 },  { 120.0, 100.0, 0, false, 2.0 }, "Lead Wet 100 BPM Am half.wav" },
        { true,  "",   &loop,    { false, 0, 0.5 },  { 120.0, 100.0, 0, false, 0.5 }, "Lead Wet 100 BPM Am double.wav" },
        // A one-shot too, and a reverse alone makes a copy.
        { false, "",   &oneShot, { false, 0, 2.0 },  { 0.0, 0.0, 0, false, 2.0 },     "Hey Am half.wav" },
        { false, "",   &oneShot, { true, 0, 1.0 },   { 0.0, 0.0, 0, true, 1.0 },      "Hey Am rev.wav" },
        // A reversed loop out of time keeps its tempo, for its beats, and its length.
        { false, "",   &loop,    { true, 0, 1.0 },   { 120.0, 0.0, 0, true, 1.0 },    "Lead Wet 120 BPM Am rev.wav" },
        { true,  "",   &loop,    { true, 0, 1.0 },   { 120.0, 100.0, 0, true, 1.0 },  "Lead Wet 100 BPM Am rev.wav" },
        // The pitch adds to the key move; the name gives the key the copy ends up in.
        { false, "Bm", &loop,    { false, 3, 1.0 },  { 0.0, 0.0, 5, false, 1.0 },     "Lead Wet 120 BPM Dm +3 st.wav" },
        { false, "Bm", &loop,    { false, -2, 1.0 }, { 0.0, 0.0, 0, false, 1.0 },     "" },
        { true,  "Bm", &oneShot, { true, -12, 2.0 }, { 0.0, 0.0, -10, true, 2.0 },    "Hey Bm -12 st rev half.wav" },
        { true,  "",   &loop,    { true, 3, 2.0 },   { 120.0, 100.0, 3, true, 2.0 },  "Lead Wet 100 BPM Cm +3 st rev half.wav" },
        // Brought within its ranges.
        { false, "",   &oneShot, { false, 20, 3.0 }, { 0.0, 0.0, 12, false, 2.0 },    "Hey Am +12 st half.wav" },
        { false, "",   &oneShot, { false, -20, 0.1 }, { 0.0, 0.0, -12, false, 0.5 },  "Hey Am -12 st double.wav" },
        { false, "",   &oneShot, { false, 0, 1.3 },  { 0.0, 0.0, 0, false, 1.0 },     "" },
    };
    for (const auto& c : cases)
    {
        Matching matching { c.sync, 100.0, MusicalKey::parse (c.projectKey) };
        matching.shape = c.shape;
        const auto where = juce::String (c.sound->path) + (c.sync ? " sync " : " ") + c.projectKey + " / " + juce::String (c.shape.pitch)
                         + (c.shape.reverse ? " rev " : " ") + juce::String (c.shape.lengthFactor);
        EXPECT_EQ (matching.targetFor (pack, *c.sound), c.expected) << where;
        EXPECT_EQ (matching.copyFor (pack, *c.sound, {}).getFileName(), juce::String (c.copy)) << where;
    }

    // Half time changes neither whether a loop plays in time nor the tempo it plays at.
    Matching halfTime { true, 100.0, {} };
    halfTime.shape.lengthFactor = 2.0;
    EXPECT_TRUE (halfTime.playsInTime (loop));
    EXPECT_DOUBLE_EQ (halfTime.targetFor (pack, loop).tempoRatio(), 1.2);
    EXPECT_DOUBLE_EQ (halfTime.targetFor (pack, loop).lengthRatio(), 2.4);
}

TEST (MatchedCopies, NoTwoShapesOfASoundShareACopy)
{
    // Every project key, shape and tempo for a loop in A minor: a name stands for one render only
    // (a copy moved there by the key and one moved there by the pitch, or by an octave more, are
    // two names), and a render is named the same whichever way it was reached.
    Pack pack;
    pack.id = "p";
    pack.key = "A minor";
    Sound loop;
    loop.path = "Chorus/Lead Wet.wav";
    loop.bpm = 120;

    // What the render of a target is made of: its length, key and direction, and for a reversed
    // loop the beats it is read over.
    using Render = std::tuple<double, int, bool, double>;
    const auto renderOf = [] (const Stretch::Target& t) { return Render { t.lengthRatio(), t.semitones, t.reverse, t.reverse ? t.soundBpm : 0.0 }; };

    std::map<juce::String, Render> rendered;
    int copies = 0;
    juce::StringArray keys { "" };
    for (const auto& key : MusicalKey::all())
        keys.add (key.name());
    for (const auto& key : keys)
        for (const auto sync : { false, true })
            for (const auto bpm : { 100.0, 120.0, 240.0 })
                for (const auto reverse : { false, true })
                    for (int pitch = -Stretch::Shape::maxPitch; pitch <= Stretch::Shape::maxPitch; ++pitch)
                        for (const auto factor : { 0.5, 1.0, 2.0 })
                        {
                            Matching matching { sync, bpm, MusicalKey::parse (key) };
                            matching.shape = { reverse, pitch, factor };
                            const auto target = matching.targetFor (pack, loop);
                            const auto name = matching.copyFor (pack, loop, {}).getFileName();
                            ASSERT_EQ (name.isEmpty(), ! target.changesSound()) << key << " " << pitch;
                            if (name.isEmpty())
                                continue;
                            ++copies;
                            const auto known = rendered.emplace (name, renderOf (target));
                            EXPECT_TRUE (known.first->second == renderOf (target)) << name << " stands for two renders";
                        }
    ASSERT_GT (copies, 3000);
    EXPECT_GT (rendered.size(), 1000u);

    // The sound's name gives way to the whole suffix.
    const juce::String longName = juce::String::repeatedString ("a", 200);
    const auto copy = MatchedRenders::copyFor ("p1", longName + ".wav", 128.0, MusicalKey::parse ("C#m"), {}, { true, -7, 0.5 });
    EXPECT_EQ (copy.getFileName(), juce::String::repeatedString ("a", 128 - 33) + " 128 BPM C#m -7 st rev double.wav");
    EXPECT_EQ (copy.getFileName().length(), MatchedRenders::maxNameLength);
}

TEST (Matching, SoundsThatFitTheProjectsKeyAndTempo)
{
    Pack pack;
    pack.key = "A minor";
    const auto sound = [] (const char* key, int bpm) { Sound s; s.path = "s.wav"; s.key = key; s.bpm = bpm; return s; };
    Pack noKey;

    // The project key C major: the relative key and two semitones either way fit, three do not.
    struct KeyCase { const char* projectKey; const char* soundKey; const Pack* of; bool fits; };
    for (const auto& c : { KeyCase { "C", "C", &noKey, true }, KeyCase { "C", "Am", &noKey, true }, KeyCase { "C", "", &pack, true },
                           KeyCase { "C", "D", &noKey, true }, KeyCase { "C", "Bb", &noKey, true }, KeyCase { "C", "Bm", &noKey, true },
                           KeyCase { "C", "Eb", &noKey, false }, KeyCase { "C", "A", &noKey, false }, KeyCase { "C", "F#", &noKey, false },
                           KeyCase { "C", "", &noKey, false }, KeyCase { "C", "la mineur", &noKey, false },
                           KeyCase { "", "F#", &noKey, true } })
    {
        const Matching matching { false, 0.0, MusicalKey::parse (c.projectKey) };
        EXPECT_EQ (matching.fitsKey (*c.of, sound (c.soundKey, 0)), c.fits) << c.projectKey << " / " << c.soundKey;
    }

    // The tempo 120: within 8 %, or of half or twice it; a one-shot fits any tempo.
    struct TempoCase { double bpm; int soundBpm; bool fits; };
    for (const auto& c : { TempoCase { 120, 120, true }, TempoCase { 120, 129, true }, TempoCase { 120, 111, true },
                           TempoCase { 120, 130, false }, TempoCase { 120, 110, false }, TempoCase { 120, 60, true },
                           TempoCase { 120, 64, true }, TempoCase { 120, 240, true }, TempoCase { 120, 90, false },
                           TempoCase { 120, 0, true }, TempoCase { 0, 90, true } })
    {
        const Matching matching { true, c.bpm, {} };
        EXPECT_EQ (matching.fitsTempo (sound ("", c.soundBpm)), c.fits) << c.bpm << " / " << c.soundBpm;
    }
}

TEST (Stretch, ScalesTheDurationByTheTempoRatioAndKeepsOrMovesThePitch)
{
    struct Case { double soundBpm, bpm; int semitones; double inRate, outRate; };
    const Case cases[] {
        { 120.0, 100.0, 0, 44100.0, 44100.0 },   // slower
        { 120.0, 140.0, 0, 44100.0, 48000.0 },   // faster, and to the device's rate in the same pass
        { 128.0, 128.0, 3, 48000.0, 48000.0 },   // the key only
        { 90.0, 126.0, -5, 48000.0, 44100.0 },   // both
    };

    constexpr double f0 = 220.0, swellHz = 2.0, seconds = 6.0;

    for (const auto& c : cases)
    {
        const auto input = voicedTone (c.inRate, seconds, f0, swellHz);
        const Stretch::Target target { c.soundBpm, c.bpm, c.semitones };
        const auto output = Stretch::render (input, c.inRate, c.outRate, target);
        const auto ratio = c.soundBpm / c.bpm;
        const auto label = juce::String (c.soundBpm) + " -> " + juce::String (c.bpm) + " BPM, " + juce::String (c.semitones)
                         + " st, " + juce::String (c.inRate) + " -> " + juce::String (c.outRate) + " Hz";

        ASSERT_EQ (output.getNumChannels(), 2);
        // The measure itself, on the sound as it was.
        ASSERT_NEAR (swellPeriodOf (input, c.inRate, 1.0 / swellHz), 1.0 / swellHz, 0.001 / swellHz);
        EXPECT_NEAR (output.getNumSamples() / c.outRate, seconds * ratio, 0.005 * seconds * ratio) << label;

        // The music inside moves in time with it: the swell's period scales by the same ratio.
        const auto period = swellPeriodOf (output, c.outRate, ratio / swellHz);
        EXPECT_NEAR (period, ratio / swellHz, 0.005 * ratio / swellHz) << label;

        const auto wanted = f0 * std::pow (2.0, c.semitones / 12.0);
        EXPECT_NEAR (pitchOf (output, c.outRate), wanted, 0.01 * wanted) << label;
    }
}

namespace
{
    // Where the formants of the middle of the audio lie: the power-weighted mean frequency of its
    // spectrum between 300 Hz and 2 kHz (a 0.2 s Hann window, read every 5 Hz).
    double formantCentreOf (const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto window = (int) (0.2 * rate), start = audio.getNumSamples() / 2 - window / 2;
        const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
        double weighted = 0.0, total = 0.0;
        for (double f = 300.0; f <= 2000.0; f += 5.0)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < window; ++i)
            {
                const auto w = 0.5 - 0.5 * std::cos (twoPi * i / (window - 1));
                const auto x = w * audio.getSample (0, start + i);
                re += x * std::cos (twoPi * f * i / rate);
                im -= x * std::sin (twoPi * f * i / rate);
            }
            weighted += f * (re * re + im * im);
            total += re * re + im * im;
        }
        return weighted / total;
    }
}

TEST (Stretch, KeepsTheFormantsWhereTheSourceHasThemAtAnyDeviceRate)
{
    // A preview is rendered straight to the device's rate, a copy at the sound's own rate: both
    // keep the voice's formants where the recording has them, whatever the rates and the key.
    struct Case { double inRate, outRate; int semitones; double soundBpm, bpm; };
    const Case cases[] {
        { 44100.0, 44100.0, 0, 120.0, 100.0 },   // a copy
        { 44100.0, 48000.0, 0, 120.0, 100.0 },   // its preview in a 48 kHz session
        { 44100.0, 96000.0, 0, 0.0, 0.0 },
        { 48000.0, 44100.0, 3, 0.0, 0.0 },
        { 44100.0, 48000.0, -4, 90.0, 126.0 },
    };
    constexpr double f0 = 130.0;

    const auto input = voicedTone (44100.0, 2.0, f0, 2.0);
    const auto source = formantCentreOf (input, 44100.0);
    ASSERT_NEAR (source, 800.0, 150.0);

    for (const auto& c : cases)
    {
        const auto in = c.inRate == 44100.0 ? input : voicedTone (c.inRate, 2.0, f0, 2.0);
        const Stretch::Target target { c.soundBpm, c.bpm, c.semitones };
        const auto preview = Stretch::render (in, c.inRate, c.outRate, target);
        const auto copy = Stretch::render (in, c.inRate, c.inRate, target);
        const auto label = juce::String (c.inRate) + " -> " + juce::String (c.outRate) + " Hz, " + juce::String (c.semitones) + " st";

        const auto wanted = f0 * std::pow (2.0, c.semitones / 12.0);
        EXPECT_NEAR (pitchOf (preview, c.outRate), wanted, 0.01 * wanted) << label;
        // The 44.1 -> 48 kHz change alone would move the centre by about 7 %. The harmonics that
        // sample the formants move with the key, which moves the measure by up to 3 %.
        const auto copyCentre = formantCentreOf (copy, c.inRate);
        EXPECT_NEAR (copyCentre, source, (c.semitones == 0 ? 0.02 : 0.04) * source) << label;
        EXPECT_NEAR (formantCentreOf (preview, c.outRate), copyCentre, 0.02 * copyCentre) << label;
    }
}

TEST (Stretch, APulseTrainsOnsetsLandAtTheScaledTimes)
{
    // A 20 ms tone burst every half second; each must start where the tempo ratio puts it.
    struct Case { double soundBpm, bpm; int semitones; double inRate, outRate; };
    const Case cases[] {
        { 120.0, 100.0, 0, 44100.0, 48000.0 },
        { 90.0, 126.0, -5, 48000.0, 44100.0 },
        { 100.0, 100.0, 7, 44100.0, 44100.0 },
    };
    constexpr double spacing = 0.5, burst = 0.02;
    constexpr int pulses = 8;

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> input (1, (int) (c.inRate * spacing * pulses));
        input.clear();
        for (int p = 0; p < pulses; ++p)
            for (int i = 0; i < (int) (burst * c.inRate); ++i)
                input.setSample (0, (int) (p * spacing * c.inRate) + i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / c.inRate)));

        const Stretch::Target target { c.soundBpm, c.bpm, c.semitones };
        const auto output = Stretch::render (input, c.inRate, c.outRate, target);
        const auto ratio = target.tempoRatio();
        const auto label = juce::String (c.soundBpm) + " -> " + juce::String (c.bpm) + " BPM, " + juce::String (c.semitones) + " st";

        // Each onset: the first sample within 100 ms of where it belongs that reaches a quarter of
        // the loudest one there.
        for (int p = 1; p < pulses; ++p)
        {
            const auto expected = p * spacing * ratio;
            const auto from = (int) ((expected - 0.1) * c.outRate), to = juce::jmin (output.getNumSamples(), (int) ((expected + 0.1) * c.outRate));
            ASSERT_LT (from, to) << label;
            float loudest = 0.0f;
            for (int i = from; i < to; ++i)
                loudest = juce::jmax (loudest, std::abs (output.getSample (0, i)));
            ASSERT_GT (loudest, 0.1f) << label << ", pulse " << p;
            int onset = from;
            while (std::abs (output.getSample (0, onset)) < 0.25f * loudest)
                ++onset;
            EXPECT_NEAR (onset / c.outRate, expected, 0.005) << label << ", pulse " << p;
        }
    }
}

TEST (Stretch, AReversedLoopIsReadOverItsWholeBeatsSoThatItStartsOnTheBar)
{
    // At 120 BPM and 44.1 kHz a beat is 22050 samples. Every sample of the input differs, so a
    // sample out of place shows.
    constexpr double rate = 44100.0;
    constexpr int beat = 22050;
    struct Case { const char* what; double soundBpm; int length, read; double lengthFactor; int output; };
    const Case cases[] {
        { "four beats and a tail",       120.0, 4 * beat + 900, 4 * beat, 1.0, 4 * beat },   // the tail is cut
        { "a little short of four",      120.0, 4 * beat - 900, 4 * beat, 1.0, 4 * beat },   // silence first
        { "more than half a beat over",  120.0, 4 * beat + 12000, 5 * beat, 1.0, 5 * beat },
        { "less than a beat",            120.0, beat / 5, beat, 1.0, beat },
        { "a one-shot, reversed whole",  0.0, 4 * beat + 900, 4 * beat + 900, 1.0, 4 * beat + 900 },
        { "half time",                   120.0, 4 * beat + 900, 4 * beat, 2.0, 8 * beat },
        { "double time",                 120.0, 4 * beat - 900, 4 * beat, 0.5, 2 * beat },
    };

    for (const auto& c : cases)
    {
        const Stretch::Target target { c.soundBpm, 0.0, 0, true, c.lengthFactor };
        EXPECT_EQ (Stretch::inputLengthFor (c.length, rate, target), c.read) << c.what;
        EXPECT_EQ (Stretch::outputLength (c.length, rate, rate, target), c.output) << c.what;
        // Forwards, the whole sound is read.
        EXPECT_EQ (Stretch::inputLengthFor (c.length, rate, { c.soundBpm, 0.0, 0, false, c.lengthFactor }), c.length) << c.what;

        if (c.lengthFactor != 1.0)
            continue;

        // A reverse alone is the samples in the other order: the input's first sample (its first
        // downbeat) ends the reversed loop, a whole number of beats in.
        juce::AudioBuffer<float> input (2, c.length);
        for (int i = 0; i < c.length; ++i)
        {
            input.setSample (0, i, 1.0f + (float) i / (float) c.length);
            input.setSample (1, i, -1.0f - (float) i / (float) c.length);
        }
        const auto output = Stretch::render (input, rate, rate, target);
        ASSERT_EQ (output.getNumSamples(), c.read) << c.what;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < c.read; ++t)
            {
                const auto from = c.read - 1 - t;
                const auto expected = from < c.length ? input.getSample (ch, from) : 0.0f;
                ASSERT_EQ (output.getSample (ch, t), expected) << c.what << ", channel " << ch << ", sample " << t;
            }
    }
}

TEST (Stretch, AReversedSoundIsStretchedAsItSoundsBackwards)
{
    // A 20 ms burst every half second after a 0.2 s lead-in, 2 beats of 120 BPM per pulse: once
    // reversed, matched to 100 BPM and to 48 kHz, each burst's end becomes an onset where the
    // reversed time, scaled, puts it.
    constexpr double inRate = 44100.0, outRate = 48000.0, spacing = 0.5, burst = 0.02, lead = 0.2;
    constexpr int pulses = 4;
    const auto length = (int) (inRate * (lead + spacing * pulses));
    juce::AudioBuffer<float> input (1, length);
    input.clear();
    for (int p = 0; p < pulses; ++p)
        for (int i = 0; i < (int) (burst * inRate); ++i)
            input.setSample (0, (int) ((lead + p * spacing) * inRate) + i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / inRate)));

    // 2.2 s is 4.4 beats: read over 4 (1.9 s), the lead-in's last 0.1 s cut.
    const Stretch::Target target { 120.0, 100.0, 0, true };
    const auto output = Stretch::render (input, inRate, outRate, target);
    const auto read = 2.0, ratio = 1.2;
    ASSERT_EQ (output.getNumSamples(), (int) std::llround (read * ratio * outRate));

    for (int p = 0; p < pulses; ++p)
    {
        const auto expected = (read - (lead + p * spacing + burst)) * ratio;
        const auto from = juce::jmax (0, (int) ((expected - 0.1) * outRate)), to = juce::jmin (output.getNumSamples(), (int) ((expected + 0.1) * outRate));
        float loudest = 0.0f;
        for (int i = from; i < to; ++i)
            loudest = juce::jmax (loudest, std::abs (output.getSample (0, i)));
        ASSERT_GT (loudest, 0.1f) << "pulse " << p;
        int onset = from;
        while (std::abs (output.getSample (0, onset)) < 0.25f * loudest)
            ++onset;
        EXPECT_NEAR (onset / outRate, expected, 0.006) << "pulse " << p;
    }
}

TEST (Stretch, LoopLengthIsTheWholeHostBarsThatHoldThePhrase)
{
    // 16 bars of 4/4 (64 beats) at 100 BPM and 44.1 kHz: 38.4 s.
    EXPECT_EQ (Stretch::loopLength (64.0, 100.0, 4, 4, 44100.0), 1693440);
    // A loop a little longer than its bars (a tail) still takes its bars, a little shorter too;
    // more than half a beat over takes another bar.
    EXPECT_EQ (Stretch::loopLength (16.2, 120.0, 4, 4, 48000.0), 8 * 48000);
    EXPECT_EQ (Stretch::loopLength (15.8, 120.0, 4, 4, 48000.0), 8 * 48000);
    EXPECT_EQ (Stretch::loopLength (16.7, 120.0, 4, 4, 48000.0), 10 * 48000);
    // In 3/4 a bar is three beats, in 6/8 three quarter notes too: a 16-beat phrase takes six
    // bars and keeps its last beat.
    EXPECT_EQ (Stretch::loopLength (16.0, 120.0, 3, 4, 48000.0), 6 * 3 * 24000);
    EXPECT_EQ (Stretch::loopLength (16.0, 120.0, 6, 8, 48000.0), 6 * 3 * 24000);
    EXPECT_EQ (Stretch::loopLength (15.0, 120.0, 3, 4, 48000.0), 5 * 3 * 24000);
    // A one-beat sound still loops over one bar; without a tempo there is no loop.
    EXPECT_EQ (Stretch::loopLength (1.0, 120.0, 4, 4, 48000.0), 2 * 48000);
    EXPECT_EQ (Stretch::loopLength (16.0, 0.0, 4, 4, 48000.0), 0);

    EXPECT_EQ (Stretch::tempoText (128.0), "128");
    EXPECT_EQ (Stretch::tempoText (127.5), "127.5");
    EXPECT_EQ (Stretch::tempoText (99.999), "100");
}

TEST (MatchedRenders, CopyIsRenderedOnceAtTheSoundsRateAndReused)
{
    TempHome home;

    // A 16-bit 48 kHz sound of 2 bars at 120 BPM.
    const auto source = home.home().getChildFile ("Pack/Lead Wet.wav");
    source.getParentDirectory().createDirectory();
    {
        const auto tone = voicedTone (48000.0, 4.0, 220.0, 2.0);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (source), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    const auto bytesOf = [] (const juce::File& f) { juce::MemoryBlock m; f.loadFileAsData (m); return m; };
    const auto original = bytesOf (source);

    const auto copy = MatchedRenders::copyFor ("p1", "Chorus/Lead Wet.wav", 128.0, MusicalKey::parse ("Am"));
    EXPECT_EQ (copy, MatchedRenders::folder().getChildFile ("p1/Chorus/Lead Wet 128 BPM Am.wav"));

    MatchedRenders renders;
    juce::File first;
    renders.renderCopy (source, copy, { 120.0, 128.0, 0 }, [&] (const juce::File& f) { first = f; });
    EXPECT_TRUE (renders.isRendering (copy));
    ASSERT_TRUE (runUntil ([&] { return first != juce::File(); }, 60000));
    EXPECT_EQ (first, copy);
    EXPECT_FALSE (renders.isRendering (copy));

    double rate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, rate, bits));
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 32);
    EXPECT_NEAR (audio.getNumSamples(), 4.0 * 120.0 / 128.0 * 48000.0, 1.0);
    EXPECT_EQ (bytesOf (source), original);
    EXPECT_EQ (copy.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (copy.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);

    // Asked again: the same file, handed back at once, not rendered again.
    const auto written = copy.getLastModificationTime();
    juce::File second;
    renders.renderCopy (source, copy, { 120.0, 128.0, 0 }, [&] (const juce::File& f) { second = f; });
    EXPECT_EQ (second, copy);
    EXPECT_FALSE (renders.isBusy());
    EXPECT_EQ (copy.getLastModificationTime(), written);
}

TEST (MatchedRenders, ACopyKeepsEveryPeakAndIsReplacedOnlyByAWholeFile)
{
    TempHome home;

    // A 16-bit sound at full scale: a square wave, whose stretched edges overshoot.
    const auto wav16 = [] (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    };
    juce::AudioBuffer<float> loud (1, 44100);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        loud.setSample (0, i, (i / 110) % 2 == 0 ? 0.99f : -0.99f);
    const auto source = home.home().getChildFile ("Pack/Loud.wav");
    ASSERT_TRUE (wav16 (source, loud, 44100.0));

    const Stretch::Target target { 120.0, 100.0, 2 };
    juce::AudioBuffer<float> read;
    double rate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (source, read, rate, bits));
    const auto expected = Stretch::render (read, rate, rate, target);
    ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 1.0f) << "the fixture no longer overshoots";

    const auto copy = home.home().getChildFile ("Copies/Loud 100 BPM.wav");
    const auto partFiles = [&] { return copy.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").size(); };
    const auto sameAsExpected = [&] (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double r = 0.0;
        int b = 0;
        if (! MatchedRenders::readFile (file, audio, r, b) || audio.getNumSamples() != expected.getNumSamples())
            return false;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getSample (0, i) != expected.getSample (0, i))
                return false;
        return true;
    };

    // The copy holds the render as it is: nothing clipped, nothing rounded.
    ASSERT_TRUE (MatchedRenders::writeCopy (source, copy, target));
    juce::AudioBuffer<float> written;
    ASSERT_TRUE (MatchedRenders::readFile (copy, written, rate, bits));
    EXPECT_EQ (bits, 32);
    EXPECT_EQ (written.getMagnitude (0, 0, written.getNumSamples()), expected.getMagnitude (0, 0, expected.getNumSamples()));
    EXPECT_TRUE (sameAsExpected (copy));

    // Four writers of one copy at once (windows, hosts, the command-line client), again and
    // again: each succeeds, and the copy is always one whole render.
    const auto shortSource = home.home().getChildFile ("Pack/Short.wav");
    juce::AudioBuffer<float> blip (1, 4410);
    blip.copyFrom (0, 0, loud, 0, 0, blip.getNumSamples());
    ASSERT_TRUE (wav16 (shortSource, blip, 44100.0));
    const auto shortCopy = copy.getSiblingFile ("Short 100 BPM.wav");
    for (int round = 0; round < 25; ++round)
    {
        shortCopy.deleteFile();
        std::vector<std::thread> writers;
        std::atomic<int> succeeded { 0 };
        for (int w = 0; w < 4; ++w)
            writers.emplace_back ([&] { succeeded += MatchedRenders::writeCopy (shortSource, shortCopy, target) ? 1 : 0; });
        for (auto& w : writers)
            w.join();
        ASSERT_EQ (succeeded.load(), 4) << "round " << round;
        juce::AudioBuffer<float> audio;
        ASSERT_TRUE (MatchedRenders::readFile (shortCopy, audio, rate, bits)) << "round " << round;
        ASSERT_EQ (audio.getNumSamples(), Stretch::outputLength (blip.getNumSamples(), 44100.0, 44100.0, target)) << "round " << round;
    }
    EXPECT_EQ (partFiles(), 0);

    // A render that fails or stops leaves the copy there as it was, and no part file.
    const auto before = copy.loadFileAsString();
    EXPECT_FALSE (MatchedRenders::writeCopy (source, copy, target, [] { return true; }));
    EXPECT_FALSE (MatchedRenders::writeCopy (home.home().getChildFile ("missing.wav"), copy, target));
    EXPECT_EQ (copy.loadFileAsString(), before);
    EXPECT_EQ (partFiles(), 0);
}

namespace
{
    // The start of each loud stretch of the audio: where the loudness over 5 ms windows first
    // reaches half the loudest, after being below a quarter of it.
    std::vector<double> burstsOf (const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto window = (int) (0.005 * rate);
        std::vector<double> loudness;
        for (int start = 0; start + window <= audio.getNumSamples(); start += window)
            loudness.push_back (audio.getRMSLevel (0, start, window));
        const auto loudest = *std::max_element (loudness.begin(), loudness.end());

        std::vector<double> onsets;
        bool quiet = true;
        for (size_t w = 0; w < loudness.size(); ++w)
        {
            if (quiet && loudness[w] >= 0.5 * loudest)
                onsets.push_back ((double) w * window / rate);
            if (loudness[w] >= 0.5 * loudest)
                quiet = false;
            else if (loudness[w] < 0.25 * loudest)
                quiet = true;
        }
        return onsets;
    }
}

TEST (MatchedRenders, AReversedHalfTimeCopyMovedInPitchIsOneFileOfThatShape)
{
    TempHome home;

    // Four beats at 120 BPM (2 s) of a 220 Hz tone, quiet but for two loud 30 ms bursts early on.
    constexpr double rate = 44100.0, f0 = 220.0, seconds = 2.0;
    const juce::Array<double> bursts { 0.15, 0.45 };
    home.home().getChildFile ("Pack").createDirectory();
    const auto source = writeWav (home.home().getChildFile ("Pack/Lead Wet.wav"), rate, 1, (int) (seconds * rate), [&] (int, int i)
    {
        const auto t = i / rate;
        auto gain = 0.1;
        for (const auto b : bursts)
            if (t >= b && t < b + 0.03)
                gain = 0.8;
        return (float) (gain * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * t));
    });

    Pack pack;
    pack.id = "p";
    pack.key = "A minor";
    Sound sound;
    sound.path = "Chorus/Lead Wet.wav";
    sound.bpm = 120;
    Matching matching { true, 120.0, {} };
    matching.shape = { true, 3, 2.0 };

    const auto copy = matching.copyFor (pack, sound, source);
    EXPECT_EQ (copy.getFileName(), "Lead Wet 120 BPM Cm +3 st rev half.wav");
    MatchedRenders renders;
    juce::File made;
    renders.renderCopy (source, copy, matching.targetFor (pack, sound), [&] (const juce::File& f) { made = f; });
    ASSERT_TRUE (runUntil ([&] { return made != juce::File(); }, 60000));
    ASSERT_EQ (made, copy);

    juce::AudioBuffer<float> audio;
    double copyRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, copyRate, bits));
    EXPECT_EQ (copyRate, rate);

    // Twice as long.
    EXPECT_NEAR (audio.getNumSamples(), 2.0 * seconds * rate, 2.0);

    // Backwards, then twice as slow: a burst ending at b + 30 ms starts at 2 x (2 s - b - 30 ms),
    // near the end, the latest first.
    const auto onsets = burstsOf (audio, rate);
    ASSERT_EQ (onsets.size(), (size_t) bursts.size());
    for (int b = 0; b < bursts.size(); ++b)
        EXPECT_NEAR (onsets[(size_t) (bursts.size() - 1 - b)], 2.0 * (seconds - bursts[b] - 0.03), 0.015) << "burst at " << bursts[b];

    // Three semitones up in the steady middle.
    const auto wanted = f0 * std::pow (2.0, 3.0 / 12.0);
    EXPECT_NEAR (pitchOf (audio, rate), wanted, 0.02 * wanted);
}

TEST (MatchedRenders, APreviewOfOneShapeIsNeverServedForAnother)
{
    TempHome home;
    home.home().getChildFile ("Pack").createDirectory();
    // Half a second of a rising ramp: backwards it falls.
    const auto source = writeWav (home.home().getChildFile ("Pack/Hey.wav"), 44100.0, 1, 22050, [] (int, int i) { return (float) i / 22050.0f; });

    MatchedRenders renders;
    // The audio, and whether it came at once from the renders kept.
    const auto preview = [&] (const Stretch::Target& target)
    {
        MatchedRenders::Audio audio;
        bool called = false;
        renders.renderPreview (source, target, 44100.0, [&] (MatchedRenders::Audio a) { audio = a; called = true; });
        const auto atOnce = called;
        EXPECT_TRUE (runUntil ([&] { return called && audio != nullptr && audio->complete.load() && ! renders.isBusy(); }, 30000));
        runFor (20);
        return std::make_pair (audio, atOnce);
    };

    const Stretch::Target forwards {}, backwards { 0.0, 0.0, 0, true }, halfTime { 0.0, 0.0, 0, true, 2.0 };
    ASSERT_FALSE (preview (forwards).second);

    // A reverse alone at the sound's rate: its samples, in the other order.
    const auto [reversed, reversedAtOnce] = preview (backwards);
    EXPECT_FALSE (reversedAtOnce);
    ASSERT_NE (reversed, nullptr);
    ASSERT_EQ (reversed->length, 22050);
    for (int t = 0; t < 22050; t += 49)
        ASSERT_EQ (reversed->buffer.getSample (0, t), (float) (22049 - t) / 22050.0f) << t;

    const auto [slower, slowerAtOnce] = preview (halfTime);
    EXPECT_FALSE (slowerAtOnce);
    ASSERT_NE (slower, nullptr);
    EXPECT_EQ (slower->length, 44100);

    // Each is kept as itself.
    EXPECT_EQ (preview (backwards).first, reversed);
    EXPECT_EQ (preview (halfTime).first, slower);
    EXPECT_TRUE (preview (forwards).second);
}

TEST (MatchedRenders, ALongLoopIsHandedOverOnceItsFirstSecondsAreReadyAndKeptOnceWhole)
{
    TempHome home;

    // 16 bars at 120 BPM (32 s), mono 44.1 kHz; matched to 100 BPM at 48 kHz.
    home.home().getChildFile ("Pack").createDirectory();
    const auto source = writeWav (home.home().getChildFile ("Pack/Long.wav"), 44100.0, 1, 32 * 44100,
                                  [] (int, int i) { return 0.2f * std::sin (0.0314f * (float) i) * (0.6f + 0.4f * std::sin (0.0003f * (float) i)); });
    const Stretch::Target target { 120.0, 100.0, 0 };

    MatchedRenders renders;
    MatchedRenders::Audio audio;
    int readyAtHandOver = -1;
    bool completeAtHandOver = true;
    bool handedOver = false;
    renders.renderPreview (source, target, 48000.0, [&] (MatchedRenders::Audio a)
    {
        handedOver = true;
        audio = a;
        readyAtHandOver = a != nullptr ? a->ready.load() : -1;
        completeAtHandOver = a != nullptr && a->complete.load();
    });
    ASSERT_TRUE (runUntil ([&] { return handedOver; }, 60000));
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->length, (int) std::llround (32.0 * 1.2 * 48000.0));
    // Handed over early unless this machine renders slower than twice real time (a sanitized
    // build): then only when whole.
    if (! completeAtHandOver)
    {
        EXPECT_GE (readyAtHandOver, 48000);
        EXPECT_LT (readyAtHandOver, audio->length);
    }
    ASSERT_TRUE (runUntil ([&] { return audio->complete.load() && ! renders.isBusy(); }, 120000));
    EXPECT_EQ (audio->ready.load(), audio->length);

    // Asked again: the whole render, at once.
    MatchedRenders::Audio again;
    runFor (50);
    renders.renderPreview (source, target, 48000.0, [&] (MatchedRenders::Audio a) { again = a; });
    EXPECT_EQ (again, audio);

   #if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
    EXPECT_FALSE (completeAtHandOver) << "a 32 s loop should start before its render ends";
   #endif

    // An unreadable file gives no audio.
    MatchedRenders::Audio none = audio;
    bool called = false;
    renders.renderPreview (home.home().getChildFile ("missing.wav"), target, 48000.0, [&] (MatchedRenders::Audio a) { none = a; called = true; });
    ASSERT_TRUE (runUntil ([&] { return called; }, 10000));
    EXPECT_EQ (none, nullptr);
}

TEST (MatchedRenders, KeptPreviewsStayWithinTheirMemoryAndTheLeastRecentlyPlayedGoesFirst)
{
    TempHome home;
    home.home().getChildFile ("Pack").createDirectory();
    const Stretch::Target target { 120.0, 100.0, 0 };
    juce::StringArray names { "A", "B", "C", "D" };
    for (const auto& name : names)
        writeWav (home.home().getChildFile ("Pack/" + name + ".wav"), 44100.0, 1, 22050, [] (int, int i) { return 0.2f * std::sin (0.03f * (float) i); });

    MatchedRenders renders;
    // Each render takes its length and the engine's room, in floats.
    const auto oneRender = (size_t) (Stretch::outputLength (22050, 44100.0, 48000.0, target) + 2 * 8192) * sizeof (float);
    renders.setKeptBytes (oneRender * 5 / 2);

    // Played: the audio, and whether it came at once from memory.
    const auto play = [&] (const juce::String& name)
    {
        MatchedRenders::Audio audio;
        bool called = false;
        renders.renderPreview (home.home().getChildFile ("Pack/" + name + ".wav"), target, 48000.0, [&] (MatchedRenders::Audio a) { audio = a; called = true; });
        const auto atOnce = called;
        EXPECT_TRUE (runUntil ([&] { return called && audio != nullptr && audio->complete.load() && ! renders.isBusy(); }, 30000)) << name;
        runFor (20);   // the whole render is kept on the message thread after it is handed over
        return atOnce;
    };

    EXPECT_FALSE (play ("A"));
    EXPECT_FALSE (play ("B"));
    EXPECT_TRUE (play ("A"));    // B is now the least recently played
    EXPECT_FALSE (play ("C"));   // two fit: B goes
    EXPECT_TRUE (play ("A"));
    EXPECT_TRUE (play ("C"));
    EXPECT_FALSE (play ("B"));

    // A render larger than the whole budget is played and not kept; a smaller budget drops at once.
    renders.setKeptBytes (oneRender / 2);
    EXPECT_FALSE (play ("D"));
    EXPECT_FALSE (play ("D"));
}

TEST (MatchedRenders, ALoopWithNothingToChangePlaysAsItIs)
{
    TempHome home;
    home.home().getChildFile ("Pack").createDirectory();
    const auto tone = voicedTone (44100.0, 1.0, 220.0, 2.0);
    const auto source = writeWav (home.home().getChildFile ("Pack/Loop.wav"), 44100.0, 2, tone.getNumSamples(),
                                  [&] (int c, int i) { return tone.getSample (c, i); });
    const Stretch::Target sameTempo { 120.0, 120.0, 0 };
    ASSERT_FALSE (sameTempo.changesSound());

    MatchedRenders renders;
    const auto preview = [&] (double rate)
    {
        MatchedRenders::Audio audio;
        renders.renderPreview (source, sameTempo, rate, [&] (MatchedRenders::Audio a) { audio = a; });
        EXPECT_TRUE (runUntil ([&] { return audio != nullptr && audio->complete.load(); }, 30000));
        return audio;
    };

    // At the sound's own rate: every sample as the file has it.
    const auto same = preview (44100.0);
    ASSERT_NE (same, nullptr);
    ASSERT_EQ (same->length, tone.getNumSamples());
    for (int i = 0; i < tone.getNumSamples(); i += 7)
        ASSERT_EQ (same->buffer.getSample (1, i), tone.getSample (1, i)) << i;

    // At another device rate: only resampled, its pitch and length kept.
    const auto resampled = preview (48000.0);
    ASSERT_NE (resampled, nullptr);
    EXPECT_EQ (resampled->length, 48000);
    juce::AudioBuffer<float> played (2, resampled->length);
    for (int c = 0; c < 2; ++c)
        played.copyFrom (c, 0, resampled->buffer, c, 0, resampled->length);
    EXPECT_NEAR (pitchOf (played, 48000.0), 220.0, 2.2);
}

TEST (MatchedCopies, EveryCopyHasAPlaceOfItsOwnInsideTheCacheFolder)
{
    TempHome home;
    const auto am = MusicalKey::parse ("Am");
    const juce::String longName = juce::String::repeatedString ("a", 200);
    const struct { const char* pack; juce::String path; double bpm; const char* key; juce::String expected; } cases[] = {
        { "p1", "Lead Wet.wav", 127.5, "", "p1/Lead Wet 127.5 BPM.wav" },
        { "p1", "Lead Dry.wav", 100.0, "C#m", "p1/Lead Dry 100 BPM C#m.wav" },   // sharps stay apart
        { "p1", "Lead Dry.wav", 100.0, "Cm", "p1/Lead Dry 100 BPM Cm.wav" },
        { "p1", "Lead Dry.wav", 0.0, "F#", "p1/Lead Dry F#.wav" },
        { "p1", "Lead Dry.wav", 0.0, "Ab", "p1/Lead Dry G#.wav" },
        { "p1", "Lead Dry.wav", 0.0, "Bbm", "p1/Lead Dry Bbm.wav" },
        { "p2", "Lead Dry.wav", 100.0, "Cm", "p2/Lead Dry 100 BPM Cm.wav" },     // another pack, another copy
        // Nothing climbs out or into a home folder, whatever the service names.
        { "p1", "Intro/~/Vox.wav", 128.0, "Am", "p1/Intro/_7e/Vox 128 BPM Am.wav" },
        { "~", "Vox.wav", 90.0, "", "_7e/Vox 90 BPM.wav" },
        { "~name", "Vox.wav", 90.0, "", "_7e6e616d65/Vox 90 BPM.wav" },
        { "..", "../../x/../Lead.wav", 90.0, "", "_2e2e/_2e2e/_2e2e/x/_2e2e/Lead 90 BPM.wav" },
        { "p1", "~.wav", 90.0, "", "p1/_7e 90 BPM.wav" },
        { "p1", "", 90.0, "", "p1/sound 90 BPM.wav" },
        // The name gives way to the tempo and key within a file name's length.
        { "p1", longName + ".wav", 128.0, "C#m", "p1/" + juce::String::repeatedString ("a", 128 - 16) + " 128 BPM C#m.wav" },
    };

    for (const auto& c : cases)
    {
        const auto copy = MatchedRenders::copyFor (c.pack, c.path, c.bpm, MusicalKey::parse (c.key));
        EXPECT_EQ (copy, MatchedRenders::folder().getChildFile (c.expected)) << c.pack << " " << c.path << " " << c.key;
        EXPECT_TRUE (copy.isAChildOf (MatchedRenders::folder())) << copy.getFullPathName();
        EXPECT_LE (copy.getFileName().length(), MatchedRenders::maxNameLength);
    }

    // A copy names its source by size and date: the same file gives the same copy, a file
    // downloaded again (or corrected) another one beside it.
    const auto source = home.home().getChildFile ("Lead Wet.wav");
    ASSERT_TRUE (source.replaceWithText ("first"));
    const auto first = MatchedRenders::copyFor ("p1", "Chorus/Lead Wet.wav", 128.0, am, source);
    EXPECT_EQ (first.getFileName(), "Lead Wet 128 BPM Am.wav");
    EXPECT_EQ (first.getParentDirectory().getFileName(), MatchedRenders::sourceTag (source));
    EXPECT_EQ (first.getParentDirectory().getParentDirectory(), MatchedRenders::folder().getChildFile ("p1/Chorus"));
    EXPECT_EQ (MatchedRenders::copyFor ("p1", "Chorus/Lead Wet.wav", 128.0, am, source), first);
    ASSERT_TRUE (source.replaceWithText ("second, longer"));
    EXPECT_NE (MatchedRenders::copyFor ("p1", "Chorus/Lead Wet.wav", 128.0, am, source), first);
}

//==============================================================================
TEST (Waveforms, ASummaryIsComputedOnceOffTheMessageThreadAndReadBackFromTheCacheAfterwards)
{
    const TempHome home;
    constexpr double rate = 8000.0;
    constexpr int length = 8000;   // one second: silent, a spike down at 0.2 s, a 0.5 tone from 0.5 s
    ASSERT_TRUE (home.home().getChildFile ("Music/Velours/Verse").createDirectory());
    const auto sound = writeWav (home.home().getChildFile ("Music/Velours/Verse/Lead Wet.wav"), rate, 2, length, [] (int channel, int i)
    {
        if (channel == 1 && i == 1600)
            return -0.9f;
        return i >= length / 2 ? 0.5f * std::sin ((float) i * 0.3f) : 0.0f;
    });

    const auto direct = PeakSummary::of (sound);
    ASSERT_EQ (direct.lows.size(), PeakSummary::points);
    EXPECT_NEAR (direct.seconds, 1.0, 1.0e-9);
    const auto spike = 1600 * PeakSummary::points / length;
    for (int p = 0; p < PeakSummary::points; ++p)
    {
        const auto loud = p >= PeakSummary::points / 2;
        EXPECT_NEAR (direct.highs[p], loud ? 0.5f : 0.0f, 0.02f) << p;
        EXPECT_NEAR (direct.lows[p], loud ? -0.5f : (p == spike ? -0.9f : 0.0f), 0.02f) << p;
    }

    // Its loudness, measured in the same reading, as the meter finds it in the whole sound.
    juce::AudioBuffer<float> whole;
    double wholeRate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (sound, whole, wholeRate, bits));
    EXPECT_NEAR (direct.loudness, Loudness::of (whole, wholeRate), 0.01);
    EXPECT_LT (direct.loudness, -6.0);
    EXPECT_GT (direct.loudness, -12.0);

    // Kept as a few hundred bytes and read back the same; anything else reads as no summary.
    const auto bytes = direct.toBytes();
    EXPECT_LT (bytes.getSize(), 400u);
    const auto back = PeakSummary::fromBytes (bytes.getData(), bytes.getSize());
    ASSERT_EQ (back.lows.size(), PeakSummary::points);
    for (int p = 0; p < PeakSummary::points; ++p)
        EXPECT_NEAR (back.lows[p], direct.lows[p], 1.0f / 127.0f);
    EXPECT_EQ (back.loudness, direct.loudness);
    EXPECT_TRUE (PeakSummary::fromBytes (bytes.getData(), bytes.getSize() - 1).isEmpty());
    EXPECT_TRUE (PeakSummary::fromBytes ("RIFF....WAVEfmt ........", 24).isEmpty());
    EXPECT_TRUE (PeakSummary::of (home.home().getChildFile ("missing.wav")).isEmpty());

    struct Heard : Waveforms::Listener
    {
        juce::Array<juce::File> ready;
        void waveformReady (const juce::File& f) override { ready.add (f); }
    };
    const auto computedBefore = Waveforms::computed.load();
    {
        Waveforms waveforms;
        Heard heard;
        waveforms.addListener (&heard);
        EXPECT_EQ (waveforms.find (sound), nullptr);
        // The message loop does not run: the summary kept in the cache was made on another thread.
        const auto kept = Waveforms::keptFileFor (sound);
        ASSERT_TRUE (kept.isAChildOf (Waveforms::folder()));
        for (int i = 0; i < 500 && ! kept.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_TRUE (heard.ready.isEmpty());

        ASSERT_TRUE (runUntil ([&] { return ! heard.ready.isEmpty(); }, 10000));
        const auto* found = waveforms.find (sound);
        ASSERT_NE (found, nullptr);
        EXPECT_NEAR (found->highs[PeakSummary::points - 1], 0.5f, 0.02f);
        EXPECT_EQ (Waveforms::computed.load(), computedBefore + 1);
        waveforms.removeListener (&heard);
    }

    // The next run reads the kept summary, not the sound: a sound that no longer reads as audio,
    // with its size and date unchanged, still shows its waveform.
    const auto date = sound.getLastModificationTime();
    sound.replaceWithData (juce::String::repeatedString ("x", (int) sound.getSize()).toRawUTF8(), (size_t) sound.getSize());
    sound.setLastModificationTime (date);
    {
        Waveforms waveforms;
        Heard heard;
        waveforms.addListener (&heard);
        EXPECT_EQ (waveforms.find (sound), nullptr);
        ASSERT_TRUE (runUntil ([&] { return ! heard.ready.isEmpty(); }, 10000));
        ASSERT_NE (waveforms.find (sound), nullptr);
        EXPECT_NEAR (waveforms.find (sound)->lows[spike], -0.9f, 0.02f);
        EXPECT_EQ (waveforms.find (sound)->loudness, direct.loudness);
        EXPECT_EQ (Waveforms::computed.load(), computedBefore + 1);

        // A sound changed since is read again: this one no longer reads, and shows nothing.
        sound.setLastModificationTime (date + juce::RelativeTime::seconds (5));
        waveforms.forget (sound);
        heard.ready.clear();
        EXPECT_EQ (waveforms.find (sound), nullptr);
        ASSERT_TRUE (runUntil ([&] { return ! heard.ready.isEmpty(); }, 10000));
        EXPECT_EQ (waveforms.find (sound), nullptr);
        waveforms.removeListener (&heard);
    }
}

// The sound a preview starts waits for its loudness: it goes before the rows' summaries waiting.
TEST (Waveforms, AnUrgentSummaryGoesBeforeTheOthersWaiting)
{
    const TempHome home;
    ASSERT_TRUE (home.home().getChildFile ("Music/P").createDirectory());
    juce::Array<juce::File> sounds;
    for (int i = 0; i < 24; ++i)
        sounds.add (writeWav (home.home().getChildFile ("Music/P/s" + juce::String (i) + ".wav"), 44100.0, 2, 88200,
                              [i] (int, int n) { return 0.3f * std::sin ((float) n * 0.01f * (float) (i + 1)); }));

    struct Heard : Waveforms::Listener
    {
        juce::Array<juce::File> ready;
        void waveformReady (const juce::File& f) override { ready.add (f); }
    } heard;
    Waveforms waveforms;
    waveforms.addListener (&heard);
    for (int i = 0; i < sounds.size() - 1; ++i)
        EXPECT_EQ (waveforms.find (sounds[i]), nullptr);
    // The last one asked for first, and one already waiting moved to the front.
    EXPECT_EQ (waveforms.find (sounds.getLast(), true), nullptr);
    EXPECT_EQ (waveforms.find (sounds[sounds.size() - 2], true), nullptr);

    ASSERT_TRUE (runUntil ([&] { return heard.ready.size() == sounds.size(); }, 20000));
    // The thread may have started on the first one before the others came.
    EXPECT_LE (heard.ready.indexOf (sounds[sounds.size() - 2]), 1);
    EXPECT_LE (heard.ready.indexOf (sounds.getLast()), 2);
    ASSERT_NE (waveforms.find (sounds.getLast()), nullptr);
    EXPECT_TRUE (Loudness::isKnown (waveforms.find (sounds.getLast())->loudness));
    waveforms.removeListener (&heard);
}
