#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "stretch/StretchRender.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace
{
    // A host's transport: a tempo, a time signature, and a position that moves on with every
    // block the way a host's does. It may answer only every so many blocks, and when something
    // changes, as LV2 hosts do.
    struct FakePlayHead : juce::AudioPlayHead
    {
        PositionInfo info;
        bool givesBarStart = true;
        int answerEvery = 1;
        mutable int calls = 0;
        mutable bool changed = true;

        juce::Optional<PositionInfo> getPosition() const override
        {
            const auto answer = changed || calls++ % answerEvery == 0;
            changed = false;
            return answer ? juce::Optional<PositionInfo> (info) : juce::nullopt;
        }

        void set (double bpm, int numerator, int denominator, double ppq, bool playing)
        {
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { numerator, denominator });
            info.setIsPlaying (playing);
            moveTo (ppq);
        }

        // A relocate, a cycle jump or a tempo change: told at once.
        void moveTo (double ppq)
        {
            place (ppq);
            changed = true;
        }

        void setBpm (double bpm)
        {
            info.setBpm (bpm);
            changed = true;
        }

        void setPlaying (bool playing)
        {
            info.setIsPlaying (playing);
            changed = true;
        }

        void place (double ppq)
        {
            info.setPpqPosition (ppq);
            const auto bar = info.getTimeSignature()->numerator * 4.0 / info.getTimeSignature()->denominator;
            if (givesBarStart)
                info.setPpqPositionOfLastBarStart (std::floor (ppq / bar) * bar);
            else
                info.setPpqPositionOfLastBarStart ({});
        }

        void advance (int samples, double rate)
        {
            if (info.getIsPlaying())
                place (*info.getPpqPosition() + samples * *info.getBpm() / 60.0 / rate);
        }
    };

    // The processor as a host drives it: stereo in and out, blocks of 512, the play head moving.
    struct SyncedPreview : ::testing::Test
    {
        TempHome home;
        LibraryProcessor processor;
        FakePlayHead head;
        juce::MidiBuffer midi;
        static constexpr int block = 512;

        void prepare (double rate)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.setPlayHead (&head);
            processor.prepareToPlay (rate, block);
            processor.setPreviewGain (1.0f);
        }

        // The host's position at each sample the runs below played, in quarter notes.
        std::vector<double> heardPpq;

        // Left channel of the host's output over a number of blocks (of a given length, bypassed
        // or not).
        std::vector<float> run (int blocks, double rate, int length = block, bool bypassed = false)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (2, length);
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                if (bypassed)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
                const auto ppq = *head.info.getPpqPosition();
                const auto perSample = head.info.getIsPlaying() ? *head.info.getBpm() / 60.0 / rate : 0.0;
                for (int i = 0; i < length; ++i)
                {
                    out.push_back (buffer.getSample (0, i));
                    heardPpq.push_back (ppq + i * perSample);
                }
                head.advance (length, rate);
            }
            return out;
        }

        // A rendered loop: a click (0.85, under the previews' ceiling) on its first sample, then
        // a steady 0.25 up to 90 % of the loop, then silence (a render a little short of its bars).
        static std::shared_ptr<Stretch::MatchedAudio> clickLoop (juce::int64 loopLength)
        {
            juce::AudioBuffer<float> audio (2, (int) (loopLength * 9 / 10));
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.25f, audio.getNumSamples());
            audio.setSample (0, 0, 0.85f);
            audio.setSample (1, 0, 0.85f);
            return Stretch::MatchedAudio::of (audio);
        }

        // The clicks heard: peaks above 0.5 (a click read between two samples, when the loop is
        // played a little faster or slower, comes out lower than 1, on the sample nearest to it).
        static std::vector<size_t> clicks (const std::vector<float>& out)
        {
            std::vector<size_t> at;
            for (size_t i = 1; i + 1 < out.size(); ++i)
                if (out[i] > 0.5f && out[i] >= out[i - 1] && out[i] > out[i + 1])
                    at.push_back (i);
            return at;
        }

        // The first sample that is not silent (a start fades in, so its first click is not heard).
        static size_t firstSound (const std::vector<float>& out)
        {
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != 0.0f)
                    return i;
            return out.size();
        }
    };
}

TEST_F (SyncedPreview, StartsOnTheNextBarLineAndLoopsOverWholeBarsAt44And48kHz)
{
    struct Case { double rate, bpm; int numerator, denominator; double startPpq; bool barStartGiven; };
    const Case cases[] {
        { 44100.0, 120.0, 4, 4, 1.3, true },
        { 48000.0, 120.0, 4, 4, 1.3, true },
        { 44100.0, 97.0, 3, 4, 7.9, true },     // 3/4: the next bar line is at 9
        { 48000.0, 140.0, 6, 8, 0.2, false },   // 6/8 without the host's bar start: bars of 3 quarters from 0
        { 48000.0, 128.0, 4, 4, 8.0, true },    // exactly on a bar line: starts at once
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.rate) + " Hz, " + juce::String (c.bpm) + " BPM, " + juce::String (c.numerator) + "/"
                         + juce::String (c.denominator) + " from " + juce::String (c.startPpq);
        head.givesBarStart = c.barStartGiven;
        head.set (c.bpm, c.numerator, c.denominator, c.startPpq, true);
        prepare (c.rate);

        // The host's time reaches the message thread.
        run (1, c.rate);
        const auto time = processor.hostTime();
        EXPECT_TRUE (time.known) << label;
        EXPECT_TRUE (time.playing) << label;
        EXPECT_EQ (time.bpm, c.bpm) << label;
        EXPECT_EQ (time.numerator, c.numerator) << label;
        EXPECT_EQ (time.denominator, c.denominator) << label;
        EXPECT_EQ (processor.previewRate(), c.rate) << label;

        // A 2-bar loop (8 quarter-note beats in 4/4; nearest whole bars in the others).
        const auto barQuarters = c.numerator * 4.0 / c.denominator;
        const auto loopLength = Stretch::loopLength (8.0, c.bpm, c.numerator, c.denominator, c.rate);
        const auto ppqAtPlay = *head.info.getPpqPosition();
        ASSERT_TRUE (processor.playLoop (clickLoop (loopLength), loopLength, c.bpm)) << label;

        const auto blocks = (int) ((3 * loopLength) / block) + 4 + (int) (barQuarters * 60.0 / c.bpm * c.rate / block);
        const auto out = run (blocks, c.rate);
        const auto at = clicks (out);
        ASSERT_GE (at.size(), 2u) << label;

        // Nothing before the bar line.
        const auto nextBar = std::ceil (ppqAtPlay / barQuarters - 1.0e-9) * barQuarters;
        const auto expectedStart = (nextBar - ppqAtPlay) * 60.0 / c.bpm * c.rate;
        const auto first = firstSound (out);
        EXPECT_NEAR ((double) first, expectedStart, 1.0) << label;

        // Every repeat lands on a bar line, a whole number of loops on.
        for (size_t i = 0; i < at.size(); ++i)
        {
            EXPECT_EQ ((juce::int64) (at[i] - first) % loopLength, 0) << label;
            const auto bars = (double) (at[i] - first) / c.rate * c.bpm / 60.0 / barQuarters;
            EXPECT_NEAR (bars, std::round (bars), 1.0e-4) << label;
        }

        // The padding after the render is silent.
        EXPECT_EQ (out[first + (size_t) (loopLength * 95 / 100)], 0.0f) << label;
        EXPECT_FLOAT_EQ (out[first + (size_t) (loopLength / 2)], 0.25f) << label;
        EXPECT_TRUE (processor.isPreviewPlaying()) << label;
        processor.stopPreview();
    }
}

TEST_F (SyncedPreview, AStoppedHostStartsTheLoopAtOnceAndAStopSilencesIt)
{
    head.set (120.0, 4, 4, 5.5, false);
    prepare (48000.0);
    run (1, 48000.0);
    EXPECT_FALSE (processor.hostTime().playing);

    const auto loopLength = Stretch::loopLength (4.0, 120.0, 4, 4, 48000.0);
    ASSERT_TRUE (processor.playLoop (clickLoop (loopLength), loopLength, 120.0));
    const auto out = run (4, 48000.0);
    EXPECT_EQ (firstSound (out), 0u);
    EXPECT_FLOAT_EQ (out[1000], 0.25f);
    EXPECT_GT (processor.previewProgress(), 0.0);

    // Stopping fades it out within the next block (once the limiter has let out what it held),
    // then it is silent.
    processor.stopPreview();
    const auto after = run (2, 48000.0);
    PreviewLimiter limiter;
    limiter.prepare (48000.0);
    EXPECT_TRUE (std::all_of (after.begin() + 240 + limiter.latency(), after.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_FALSE (processor.isPreviewPlaying());
}

TEST_F (SyncedPreview, ATailOverTheBarLineFadesOutAtTheWrapAndASeamlessLoopPlaysAsItIs)
{
    head.set (120.0, 4, 4, 0.0, false);
    prepare (48000.0);
    run (1, 48000.0);
    const auto loopLength = Stretch::loopLength (4.0, 120.0, 4, 4, 48000.0);

    // A tone from phase 0; the cut at the loop's end falls mid-wave.
    const auto tone = [] (int samples, double hz)
    {
        juce::AudioBuffer<float> audio (2, samples);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0)));
        return audio;
    };
    const auto largestStepAround = [&] (const std::vector<float>& out, juce::int64 at)
    {
        float largest = 0.0f;
        for (auto i = (size_t) (at - 1000); i < (size_t) (at + 1000); ++i)
            largest = juce::jmax (largest, std::abs (out[i + 1] - out[i]));
        return largest;
    };
    // A tone's own largest step: 0.25 x 2 pi x 437 / 48000. The tail's tone is at its crest at the
    // bar line (874.25 cycles in the loop).
    constexpr float toneStep = 0.0143f;

    // A tail of a quarter of the loop past the bar line.
    const auto tail = tone ((int) (loopLength * 5 / 4), 437.125);
    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (tail), loopLength, 120.0));
    auto out = run ((int) (2 * loopLength / block) + 2, 48000.0);
    for (const auto wrap : { loopLength, 2 * loopLength })
    {
        EXPECT_LT (largestStepAround (out, wrap), toneStep * 1.05f) << "at " << wrap;
        EXPECT_LT (std::abs (out[(size_t) wrap - 1]), 0.01f);
    }
    // Before its last 5 ms the loop is the sound as it is.
    EXPECT_EQ (out[(size_t) loopLength - 480], tail.getSample (0, (int) loopLength - 480));
    processor.stopPreview();
    run (2, 48000.0);

    // A loop exactly its bars long, made to repeat (whole cycles of 400 Hz): no fade.
    const auto seamless = tone ((int) loopLength, 400.0);
    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (seamless), loopLength, 120.0));
    out = run ((int) (2 * loopLength / block) + 2, 48000.0);
    for (const auto back : { 1, 10, 200 })
        EXPECT_EQ (out[(size_t) (loopLength - back)], seamless.getSample (0, (int) loopLength - back)) << back;
    EXPECT_LT (largestStepAround (out, loopLength), toneStep);
}

// A loop of known bars with a tail (a wet voice's reverb past its last bar line): from its second
// time round the tail sounds over its start, as the copy dragged out of it plays in a sampler.
TEST_F (SyncedPreview, AWetLoopsTailIsHeardOverTheStartOfItsNextTimeRound)
{
    head.set (120.0, 4, 4, 0.0, false);
    prepare (48000.0);
    run (1, 48000.0);
    const auto loopLength = Stretch::loopLength (4.0, 120.0, 4, 4, 48000.0);
    const auto tailLength = (int) loopLength / 4;

    // Its bars a tone, then a decaying tail that goes on from where the bars end.
    juce::AudioBuffer<float> wet (2, (int) loopLength + tailLength);
    for (int i = 0; i < wet.getNumSamples(); ++i)
    {
        const auto decay = i < loopLength ? 1.0 : std::exp (-(i - (double) loopLength) / 2000.0);
        for (int c = 0; c < 2; ++c)
            wet.setSample (c, i, (float) (0.3 * decay * std::sin (2.0 * juce::MathConstants<double>::pi * 437.125 * i / 48000.0)));
    }
    const auto copy = Stretch::foldTail (wet, (int) loopLength);
    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (wet, (int) loopLength), loopLength, 120.0));
    const auto out = run ((int) (3 * loopLength / block) + 2, 48000.0);

    // The first time round is the bars alone, up to their end: no tail before it, no cut at it.
    for (const auto at : { 1000, tailLength / 2, (int) loopLength - 1 })
        EXPECT_EQ (out[(size_t) at], wet.getSample (0, at)) << at;
    // Then it is the copy, sample for sample, its tail over its start.
    for (const auto turn : { loopLength, 2 * loopLength })
    {
        float worst = 0.0f;
        for (int i = 0; i < (int) loopLength; ++i)
            worst = juce::jmax (worst, std::abs (out[(size_t) (turn + i)] - copy.getSample (0, i)));
        EXPECT_LT (worst, 1.0e-6f) << "at " << turn;
    }
    EXPECT_GT (std::abs (copy.getSample (0, 10) - wet.getSample (0, 10)), 0.05f);
}

TEST_F (SyncedPreview, WithoutAPlayHeadTheHostTimeIsUnknown)
{
    prepare (44100.0);
    processor.setPlayHead (nullptr);
    run (1, 44100.0);
    EXPECT_FALSE (processor.hostTime().known);

    // A host that gives no tempo is the same.
    head.info = {};
    processor.setPlayHead (&head);
    run (1, 44100.0);
    EXPECT_FALSE (processor.hostTime().known);
}

TEST_F (SyncedPreview, ALoopStillRenderingPlaysOnlyItsReadySamples)
{
    head.set (120.0, 4, 4, 0.0, false);
    prepare (44100.0);

    // A render half done: the other half is not to be read yet (here it holds a marker that
    // must never sound), then it is published.
    const auto loopLength = Stretch::loopLength (4.0, 120.0, 4, 4, 44100.0);
    auto audio = clickLoop (loopLength);
    const auto half = audio->length / 2;
    audio->ready.store (half);
    audio->complete.store (false);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio->buffer.getWritePointer (c, half), 0.5f, audio->length - half);

    ASSERT_TRUE (processor.playLoop (audio, loopLength, 120.0));
    auto out = run ((int) (loopLength / block) + 1, 44100.0);
    EXPECT_FLOAT_EQ (out[(size_t) half / 2], 0.25f);
    for (size_t i = (size_t) half; i < (size_t) loopLength; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    audio->ready.store (audio->length);
    out = run ((int) (loopLength / block) + 1, 44100.0);
    EXPECT_TRUE (std::any_of (out.begin(), out.end(), [] (float v) { return v == 0.5f; }));
}

TEST_F (SyncedPreview, AHostThatAnswersEvery32ndBlockKeepsItsTimeAndItsPositionMovesOn)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        head.answerEvery = 32;
        head.set (128.0, 6, 8, 10.0, true);
        prepare (rate);

        for (int b = 0; b < 100; ++b)
        {
            const auto ppq = *head.info.getPpqPosition();
            run (1, rate);
            const auto time = processor.hostTime();
            ASSERT_TRUE (time.known) << rate << " block " << b;
            ASSERT_TRUE (time.playing && time.positionKnown) << b;
            ASSERT_EQ (time.bpm, 128.0) << b;
            ASSERT_EQ (time.numerator, 6) << b;
            ASSERT_EQ (time.denominator, 8) << b;
            ASSERT_NEAR (time.ppq, ppq, 1.0e-9) << rate << " block " << b;
        }

        // The host stops and says so: the position stands where it stopped.
        head.setPlaying (false);
        run (1, rate);
        const auto stoppedAt = processor.hostTime().ppq;
        run (40, rate);
        EXPECT_FALSE (processor.hostTime().playing);
        EXPECT_EQ (processor.hostTime().ppq, stoppedAt);
        EXPECT_TRUE (processor.hostTime().known);
        head.answerEvery = 1;
    }
}

TEST_F (SyncedPreview, ALoopKeepsToTheHostsBarGridThroughPlayRelocateTempoBypassAndLongBlocks)
{
    enum class Event { play, relocate, tempo, bypass, longBlocks };
    struct Case { Event event; const char* name; double rate; int numerator, denominator, answerEvery; };
    const Case cases[] {
        { Event::play, "play", 44100.0, 4, 4, 1 },         { Event::play, "play", 48000.0, 6, 8, 32 },
        { Event::relocate, "relocate", 48000.0, 4, 4, 32 }, { Event::relocate, "relocate", 44100.0, 6, 8, 1 },
        { Event::tempo, "tempo", 44100.0, 4, 4, 32 },       { Event::tempo, "tempo", 48000.0, 6, 8, 1 },
        { Event::bypass, "bypass", 48000.0, 4, 4, 1 },      { Event::bypass, "bypass", 44100.0, 6, 8, 32 },
        { Event::longBlocks, "long blocks", 44100.0, 4, 4, 1 }, { Event::longBlocks, "long blocks", 48000.0, 6, 8, 32 },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.name) + ", " + juce::String (c.rate) + " Hz, " + juce::String (c.numerator) + "/"
                         + juce::String (c.denominator) + ", an answer every " + juce::String (c.answerEvery) + " blocks";
        const auto bar = c.numerator * 4.0 / c.denominator;
        const auto loopQuarters = 2.0 * bar;
        const auto loopLength = Stretch::loopLength (loopQuarters, 120.0, c.numerator, c.denominator, c.rate);
        const auto turns = [&] (double loops) { return (int) (loops * (double) loopLength / block) + 1; };

        head.answerEvery = c.answerEvery;
        heardPpq.clear();
        // Started with the host standing, the loop runs on its own; otherwise from bar 0.
        head.set (120.0, c.numerator, c.denominator, c.event == Event::play ? 5.5 : 0.0, c.event != Event::play);
        prepare (c.rate);
        ASSERT_TRUE (processor.playLoop (clickLoop (loopLength), loopLength, 120.0)) << label;
        auto out = run (turns (0.7), c.rate);

        // Where the grid puts the loop's start from now on, modulo the loop.
        auto grid = 0.0;
        switch (c.event)
        {
            case Event::play:
                // The host starts a little into its fourth bar: the loop takes that bar.
                head.moveTo (3.0 * bar + 0.37 * bar);
                head.setPlaying (true);
                grid = 3.0 * bar;
                break;
            case Event::relocate:
                head.moveTo (7.0 * bar + 0.61 * bar);
                break;
            case Event::tempo:
                head.setBpm (100.0);
                break;
            case Event::bypass:
            {
                const auto bypassed = run (turns (0.9), c.rate, block, true);
                EXPECT_TRUE (std::all_of (bypassed.begin(), bypassed.end(), [] (float v) { return v == 0.0f; })) << label;
                out.insert (out.end(), bypassed.begin(), bypassed.end());
                break;
            }
            case Event::longBlocks:
                break;
        }

        const auto from = out.size();
        const auto length = c.event == Event::longBlocks ? 4 * block : block;
        const auto after = run ((int) (3.0 * (double) loopLength / length) + 1, c.rate, length);
        out.insert (out.end(), after.begin(), after.end());

        // Every start of the loop after the event falls on the grid, at most 2 samples off; a loop
        // rendered at the old tempo too, played slower while its new render is on its way.
        const auto tempoNow = *head.info.getBpm();
        const auto toleranceQuarters = 2.0 / c.rate * tempoNow / 60.0;
        int starts = 0;
        for (const auto at : clicks (out))
        {
            if (at < from)
                continue;
            ++starts;
            auto off = std::fmod (heardPpq[at] - grid, loopQuarters);
            off = std::min (std::abs (off), loopQuarters - std::abs (off));
            EXPECT_LE (off, toleranceQuarters) << label << ": a start at quarter " << heardPpq[at];
        }
        EXPECT_GE (starts, 2) << label;

        // Blocks longer than announced sound whole: the loop is 90 % sound.
        const auto sounding = std::count_if (after.begin(), after.end(), [] (float v) { return v != 0.0f; });
        EXPECT_GT ((double) sounding / (double) after.size(), 0.8) << label;

        processor.stopPreview();
        run (1, c.rate);
    }
}

TEST_F (SyncedPreview, EveryStartStopSwitchReSyncAndReversedEdgeIsFaded)
{
    constexpr double rate = 48000.0;
    // A tone at its crest on its first sample (a loop cut anywhere, a sound played backwards
    // whose end was not silent), and the largest step between two of its samples.
    const auto crest = [] (float level, double hz, int samples)
    {
        juce::AudioBuffer<float> audio (2, samples);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (level * std::cos (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
        return audio;
    };
    const auto stepOf = [] (float level, double hz) { return (float) (level * 2.0 * juce::MathConstants<double>::pi * hz / rate); };
    const auto largestStep = [] (const std::vector<float>& out)
    {
        float largest = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            largest = juce::jmax (largest, std::abs (out[i] - out[i - 1]));
        return largest;
    };
    const auto loopLength = Stretch::loopLength (4.0, 120.0, 4, 4, rate);
    const auto file = [&] (const char* name, double hz)
    {
        const auto audio = crest (0.25f, hz, (int) rate);
        return writeWav (home.home().getChildFile (name), rate, 1, (int) rate, [&] (int, int i) { return audio.getSample (0, i); });
    };

    enum class Event { startStopped, startOnBar, stop, switchLoop, resync, reversedStart, fileStartSwitchStop };
    struct Case { Event event; const char* what; float level; };
    const Case cases[] {
        { Event::startStopped, "a start with the host stopped", 0.25f },
        { Event::startOnBar, "a start on the bar line", 0.25f },
        { Event::stop, "a stop", 0.25f },
        { Event::switchLoop, "a switch to another loop", 0.25f },
        { Event::resync, "a relocate of the host", 0.25f },
        { Event::reversedStart, "a render played backwards, starting at 0.8", 0.8f },
        { Event::fileStartSwitchStop, "a file's start, a switch to another and a stop", 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto playing = c.event == Event::startOnBar || c.event == Event::resync || c.event == Event::reversedStart;
        head.set (120.0, 4, 4, 1.3, playing);
        prepare (rate);
        run (2, rate);
        std::vector<float> out;
        const auto add = [&] (const std::vector<float>& more) { out.insert (out.end(), more.begin(), more.end()); };

        const auto tone = Stretch::MatchedAudio::of (crest (c.level, 437.0, (int) loopLength));
        if (c.event == Event::fileStartSwitchStop)
        {
            ASSERT_TRUE (processor.playPreview (file ("a.wav", 437.0)));
            add (run (4, rate));
            ASSERT_TRUE (processor.playPreview (file ("b.wav", 300.0)));
            add (run (4, rate));
        }
        else
        {
            ASSERT_TRUE (processor.playLoop (tone, loopLength, 120.0));
            add (run (playing ? 300 : 20, rate));
        }

        switch (c.event)
        {
            case Event::switchLoop:
                ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (crest (0.25f, 300.0, (int) loopLength)), loopLength, 120.0));
                break;
            case Event::resync:
                head.moveTo (*head.info.getPpqPosition() + 1.37);
                break;
            default:
                processor.stopPreview();
                break;
        }
        add (run (20, rate));
        ASSERT_GT (std::count_if (out.begin(), out.end(), [] (float v) { return std::abs (v) > 0.1f; }), 1000);

        // At most half as much again as the tone's own largest step (a fade of 5 ms adds a
        // thirtieth of it a sample).
        EXPECT_LE (largestStep (out), 1.5f * stepOf (c.level, 437.0));
        processor.stopPreview();
        run (2, rate);
    }
}

TEST_F (SyncedPreview, ARenderPlayedBackwardsFadesInAtEveryTurnAndAnotherRateIsResampled)
{
    // A sound played backwards, shorter than its bar: its start (the sound's cut end, at 0.8)
    // comes after the silence that fills the bar, at every turn. Rendered at 44.1 kHz, played at
    // 48 kHz.
    head.set (120.0, 4, 4, 0.0, true);
    prepare (48000.0);
    run (1, 48000.0);
    const auto rendered = 44100.0;
    const auto length = Stretch::loopLength (4.0, 120.0, 4, 4, rendered);
    juce::AudioBuffer<float> audio (2, (int) (length * 3 / 4));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, (float) (0.8 * std::cos (2.0 * juce::MathConstants<double>::pi * 441.0 * i / rendered)));
    ASSERT_TRUE (processor.playRender ({ Stretch::MatchedAudio::of (audio), length, 120.0, rendered, true, false }));
    const auto out = run ((int) (5.0 * 48000 / block), 48000.0);

    // It starts on the next bar line (2 s on), and turns 2 s later.
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    ASSERT_NEAR ((double) first, 96000.0 - block, 1.0);
    float largest = 0.0f;
    size_t at = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if (std::abs (out[i] - out[i - 1]) > largest)
        {
            largest = std::abs (out[i] - out[i - 1]);
            at = i;
        }
    EXPECT_LE (largest, 1.5f * (float) (0.8 * 2.0 * juce::MathConstants<double>::pi * 441.0 / 48000.0)) << "at " << at;

    // 441 Hz at its true pitch: 441 cycles in its first second.
    int upward = 0;
    for (size_t i = first + 1; i < first + 48000; ++i)
        upward += out[i - 1] < 0.0f && out[i] >= 0.0f ? 1 : 0;
    EXPECT_NEAR (upward, 441, 2);
    EXPECT_EQ (out[first + 96000 - 1000], 0.0f);
    EXPECT_GT (std::abs (out[first + 96000 + 2000]), 0.1f);
}

TEST_F (SyncedPreview, ARenderOfTheSameSoundTakesOverAtABarLineOnlyOnceItIsThereAndGoesOnWithThePhrase)
{
    // Two bars at 120 BPM, 48 kHz; the loop playing holds 0.25, the render taking over -0.25, with
    // a marker on the second beat of its second bar.
    constexpr double rate = 48000.0;
    head.set (120.0, 4, 4, 0.5, true);
    prepare (rate);
    const auto loopLength = Stretch::loopLength (8.0, 120.0, 4, 4, rate);
    const auto level = [&] (float value)
    {
        juce::AudioBuffer<float> audio (2, (int) loopLength);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, (int) loopLength);
        return audio;
    };
    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (level (0.25f)), loopLength, 120.0));
    auto out = run (300, rate);

    // The new render is still on its way: its first half second only.
    auto next = Stretch::MatchedAudio::of (level (-0.25f));
    next->buffer.setSample (0, (int) loopLength / 2 + 24000, -1.0f);
    next->ready.store ((int) (0.5 * rate));
    next->complete.store (false);
    ASSERT_TRUE (processor.playRender ({ next, loopLength, 120.0, rate, false, true }));
    const auto waited = run (400, rate);
    const auto odd = std::find_if (waited.begin(), waited.end(), [] (float v) { return v != 0.25f; });
    EXPECT_TRUE (odd == waited.end()) << "the loop playing must go on while the new render is not there: "
                                      << (odd - waited.begin()) << " " << (odd != waited.end() ? *odd : 0.0f) << " at quarter "
                                      << heardPpq[heardPpq.size() - waited.size() + (size_t) (odd - waited.begin())];

    // Whole: it takes over at the next bar line, crossfaded, where the grid is.
    next->ready.store (next->length);
    next->complete.store (true);
    const auto from = heardPpq.size();
    const auto after = run (400, rate);
    size_t changedAt = 0;
    while (changedAt < after.size() && after[changedAt] == 0.25f)
        ++changedAt;
    ASSERT_LT (changedAt, after.size());
    const auto barAt = heardPpq[from + changedAt];
    EXPECT_NEAR (barAt / 4.0, std::round (barAt / 4.0), 1.0e-3) << "at quarter " << barAt;
    for (size_t i = changedAt; i < after.size(); ++i)
        if (after[i] > -0.5f && after[i - 1] > -0.5f)
            ASSERT_LT (std::abs (after[i] - after[i - 1]), 0.003f) << "a step at " << i;
    EXPECT_EQ (after[changedAt + 1000], -0.25f);

    // The marker of the phrase's second bar sounds where the grid puts it (the loop started at
    // quarter 4): the new render did not start from its top.
    int markers = 0;
    for (size_t i = changedAt; i < after.size(); ++i)
        if (after[i] < -0.5f)
        {
            ++markers;
            EXPECT_NEAR (std::fmod (heardPpq[from + i] - 4.0, 8.0), 5.0, 1.0e-3) << "at quarter " << heardPpq[from + i];
        }
    EXPECT_GE (markers, 1);
    juce::ignoreUnused (out);
}
