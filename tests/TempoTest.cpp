// A synced preview through a moving song: the real processor and the sounds page's preview
// controller, driven block by block by a host whose tempo ramps or steps, with the renders of the
// views' timer delivered as they come. What comes out is measured: gaps, the loop's onsets against
// the host's beat grid, and whether its phrase goes on where the grid says.
#include "support/ViewFixture.h"
#include "support/AudioFixtures.h"

using namespace testing_support;

namespace
{
    // A host whose tempo is a function of its position: the position moves on by each block at the
    // tempo of its first sample, as a host with tempo automation does.
    struct MovingHead : juce::AudioPlayHead
    {
        PositionInfo info;
        std::function<double (double ppq)> tempoAt = [] (double) { return 120.0; };
        int numerator = 4, denominator = 4;
        double ppq = 0.0;

        juce::Optional<PositionInfo> getPosition() const override { return info; }

        void update()
        {
            info.setBpm (tempoAt (ppq));
            info.setTimeSignature (TimeSignature { numerator, denominator });
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            const auto bar = numerator * 4.0 / denominator;
            info.setPpqPositionOfLastBarStart (std::floor (ppq / bar + 1.0e-9) * bar);
        }
    };

    constexpr double soundRate = 44100.0;
    constexpr int soundBeats = 8;

    // Two bars of 4/4 at 120 BPM: a soft hum all through, and a burst on every beat, a loud one
    // on the first (the phrase's top), soft ones on the others (far apart: a stretch changes the
    // peaks a little). A burst starts at its peak.
    float beatLoop (int channel, int i)
    {
        juce::ignoreUnused (channel);
        const auto t = i / soundRate;
        const auto beatSamples = (int) (soundRate * 0.5);
        const auto beat = i / beatSamples;
        const auto since = (i % beatSamples) / soundRate;
        const auto hum = 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
        const auto level = beat == 0 ? 1.0 : 0.4;
        const auto burst = level * std::exp (-since / 0.006) * std::cos (2.0 * juce::MathConstants<double>::pi * 1800.0 * since);
        return (float) (hum + burst);
    }

    struct Onset
    {
        size_t at;
        float peak;
    };

    // Where the bursts start: the first sample above 0.2 after 60 ms below it, and its peak over
    // the next 4 ms.
    std::vector<Onset> onsetsOf (const std::vector<float>& out, double rate)
    {
        std::vector<Onset> found;
        const auto quiet = (size_t) (0.06 * rate);
        size_t lastLoud = 0;
        bool any = false;
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (std::abs (out[i]) <= 0.2f)
                continue;
            if (! any || i - lastLoud > quiet)
            {
                float peak = 0.0f;
                for (size_t j = i; j < juce::jmin (out.size(), i + (size_t) (0.004 * rate)); ++j)
                    peak = juce::jmax (peak, std::abs (out[j]));
                found.push_back ({ i, peak });
            }
            any = true;
            lastLoud = i;
        }
        return found;
    }

    struct MovingTempo : ViewFixture
    {
        MovingHead head;
        std::unique_ptr<SoundsPanel> page;
        juce::MidiBuffer midi;
        double rate = 48000.0;
        static constexpr int block = 512;

        // Left channel heard, and the host's position and tempo at each of its samples.
        std::vector<float> out;
        std::vector<double> heardPpq, heardBpm;

        void SetUp() override
        {
            ViewFixture::SetUp();
            // These check when the bursts are heard, the loud one apart from the soft ones: each
            // sound at its own level (the common loudness has tests of its own).
            processor->api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, false);
            const auto file = writeWav (home.home().getChildFile ("beat.wav"), soundRate, 2, (int) (soundBeats * 0.5 * soundRate), beatLoop);
            demo::SoundSpec s;
            s.path = s.name = "Loops/Beat.wav";
            s.category = "Loops";
            s.layer = "Lead";
            s.version = "Dry";
            s.bpm = 120;
            s.frames = (juce::int64) (soundBeats * 0.5 * soundRate);
            s.source = file;
            demo::PackSpec p;
            p.id = "tempo-pack";
            p.name = "Tempo Pack";
            p.bpm = "120";
            p.key = "A minor";
            p.genre = "house";
            p.sounds = { s };
            service->addPack (p);
            service->grant ("me@example.com", "tempo-pack");
            signIn();

            page = std::make_unique<SoundsPanel> (*processor->session, *processor, [] (const ServiceError&) {});
            page->setSize (800, 500);
            StorePack shown;
            shown.id = "tempo-pack";
            shown.name = "Tempo Pack";
            shown.bpm = "120";
            shown.key = "A minor";
            page->show (shown, {});
            ASSERT_TRUE (runUntil ([this] { return page->sounds.size() == 1; }));
            page->syncBar.setSyncOn (true);
        }

        void TearDown() override
        {
            page.reset();
            ViewFixture::TearDown();
        }

        void prepare (double sampleRate)
        {
            rate = sampleRate;
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (processor->setBusesLayout (layout));
            processor->setPlayHead (&head);
            processor->prepareToPlay (rate, block);
            processor->setPreviewGain (1.0f);
        }

        // The views' timer runs every 66 ms of the host's time; a render it starts is handed over
        // before the next block (a render far faster than the host plays).
        void run (double seconds, bool waitForRenders = true)
        {
            juce::AudioBuffer<float> buffer (2, block);
            const auto blocks = (int) (seconds * rate / block);
            const auto tickEvery = juce::jmax (1, (int) (0.066 * rate / block));
            for (int b = 0; b < blocks; ++b)
            {
                head.update();
                buffer.clear();
                processor->processBlock (buffer, midi);
                const auto bpm = *head.info.getBpm();
                for (int i = 0; i < block; ++i)
                {
                    out.push_back (buffer.getSample (0, i));
                    heardPpq.push_back (head.ppq + i * bpm / 60.0 / rate);
                    heardBpm.push_back (bpm);
                }
                head.ppq += block * bpm / 60.0 / rate;

                if (++ticks % tickEvery == 0)
                {
                    page->timerCallback();
                    if (waitForRenders)
                        ASSERT_TRUE (runUntil ([this] { return ! page->renders->isBusy() && page->previews.matchingKey().isEmpty(); }, 30000));
                }
            }
        }
        int ticks = 0;

        // Clicks the sound and hands its render over.
        void play()
        {
            head.update();
            run (0.1);
            page->groupExpanded = true;
            page->applyFilters();
            page->cellClicked (0, 2, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                       page.get(), page.get(), juce::Time::getCurrentTime(), {},
                                                       juce::Time::getCurrentTime(), 1, false));
            ASSERT_TRUE (runUntil ([this] { return processor->isPreviewPlaying() && ! page->renders->isBusy(); }, 30000));
            ASSERT_TRUE (flushMessages());
            clickedAt = out.size();
        }
        size_t clickedAt = 0;

        // Windows of 10 ms after the loop first sounded in which nothing of it is heard, leaving out
        // the silence that fills the loop's last bar after the sound (its phase, in quarter notes
        // from the anchor, past the sound's beats).
        int silentWindowsFrom (size_t from, double anchor, double loopQuarters, double& longestMs) const
        {
            const auto window = (size_t) (0.01 * rate);
            int silent = 0, run = 0, longest = 0;
            for (auto w = from; w + window <= out.size(); w += window)
            {
                auto phase = std::fmod (heardPpq[w] - anchor, loopQuarters);
                if (phase < 0.0)
                    phase += loopQuarters;
                if (phase > soundBeats - 0.1)
                {
                    run = 0;
                    continue;
                }
                float peak = 0.0f;
                for (auto i = w; i < w + window; ++i)
                    peak = juce::jmax (peak, std::abs (out[i]));
                if (peak < 0.01f)
                {
                    ++silent;
                    longest = juce::jmax (longest, ++run);
                }
                else
                {
                    run = 0;
                }
            }
            longestMs = longest * 10.0;
            return silent;
        }

        size_t firstSound() const
        {
            for (size_t i = clickedAt; i < out.size(); ++i)
                if (std::abs (out[i]) > 0.01f)
                    return i;
            return out.size();
        }
    };
}

TEST_F (MovingTempo, ARampOrAStepOfTheHostsTempoNeverSilencesTheLoopWhichKeepsToTheBeatAndGoesOnWithItsPhrase)
{
    struct Case { const char* what; double rate; int numerator, denominator; double from, to, rampQuarters; };
    const Case cases[] {
        { "a ramp from 120 to 126 over 4 bars", 48000.0, 4, 4, 120.0, 126.0, 16.0 },
        { "a step from 120 to 100", 44100.0, 3, 4, 120.0, 100.0, 0.0 },
        { "a step from 120 to 132", 96000.0, 6, 8, 120.0, 132.0, 0.0 },
        { "a ramp from 124 to 118 over 4 bars", 48000.0, 7, 8, 124.0, 118.0, 14.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + ", " + juce::String (c.numerator) + "/" + juce::String (c.denominator) + " at "
                      + juce::String (c.rate) + " Hz");
        out.clear();
        heardPpq.clear();
        heardBpm.clear();
        page->previews.stop();
        head.numerator = c.numerator;
        head.denominator = c.denominator;
        head.ppq = 0.3;
        const auto bar = c.numerator * 4.0 / c.denominator;
        // Steady for two bars from the bar after the start, then the ramp or the step.
        const auto changeAt = 3.0 * bar;
        head.tempoAt = [c, changeAt] (double ppq)
        {
            if (ppq < changeAt)
                return c.from;
            if (c.rampQuarters <= 0.0 || ppq >= changeAt + c.rampQuarters)
                return c.to;
            return c.from + (c.to - c.from) * (ppq - changeAt) / c.rampQuarters;
        };
        prepare (c.rate);
        play();
        if (HasFatalFailure())
            return;

        const auto seconds = (changeAt + c.rampQuarters + 3.0 * bar) * 60.0 / juce::jmin (c.from, c.to);
        run (seconds);
        if (HasFatalFailure())
            return;

        // The loop started on the first bar line after the click, over the whole bars that hold
        // its beats. Never silent from then on, not even for 10 ms.
        const auto first = firstSound();
        ASSERT_LT (first, out.size());
        const auto anchor = std::ceil (heardPpq[first] / bar - 1.0e-3) * bar;
        EXPECT_NEAR (heardPpq[first], anchor, 0.01);
        const auto loopQuarters = std::ceil ((soundBeats - 0.5) / bar) * bar;
        double longestMs = 0.0;
        EXPECT_EQ (silentWindowsFrom (first, anchor, loopQuarters, longestMs), 0) << "silent for up to " << longestMs << " ms";

        // Every burst is on a beat of the host's grid (5 ms at most off it), and the loud one only
        // on the loop's own first beat: a render that takes over goes on with the phrase instead
        // of starting it again. (The very first burst is in the start's fade.)
        auto onsets = onsetsOf (out, c.rate);
        onsets.erase (std::remove_if (onsets.begin(), onsets.end(), [&] (const Onset& o) { return o.at < first + (size_t) (0.01 * c.rate); }),
                      onsets.end());
        ASSERT_GT (onsets.size(), (size_t) (seconds * juce::jmin (c.from, c.to) / 60.0 * 0.6));
        double worstMs = 0.0, worstAt = 0.0;
        int misplaced = 0;
        for (const auto& o : onsets)
        {
            auto phase = std::fmod (heardPpq[o.at] - anchor, loopQuarters);
            if (phase < 0.0)
                phase += loopQuarters;
            if (phase > loopQuarters - 0.5)
                phase -= loopQuarters;
            const auto beat = std::round (phase);
            const auto offMs = std::abs (phase - beat) * 60.0 / heardBpm[o.at] * 1000.0;
            if (offMs > worstMs)
                worstAt = heardPpq[o.at];
            worstMs = juce::jmax (worstMs, offMs);
            if ((o.peak > 0.6f) != (beat == 0.0))
                ++misplaced;
        }
        EXPECT_LE (worstMs, 5.0) << "at quarter " << worstAt << " of " << onsets.size() << " bursts";
        EXPECT_EQ (misplaced, 0) << "of " << onsets.size() << " bursts";

        // Once the tempo has settled, the loop is rendered again at it.
        EXPECT_EQ (page->previews.loopTempo(), c.to);
    }
}

TEST_F (MovingTempo, ARenderThatArrivesAfterTheDeviceRateChangedPlaysAtItsTrueSpeedAndIsRenderedAgain)
{
    struct Case { double askedAt, playedAt; };
    for (const auto& c : { Case { 48000.0, 44100.0 }, Case { 44100.0, 96000.0 } })
    {
        SCOPED_TRACE (juce::String (c.askedAt) + " Hz, then " + juce::String (c.playedAt) + " Hz");
        out.clear();
        heardPpq.clear();
        heardBpm.clear();
        page->previews.stop();
        head.ppq = 0.3;
        // A tempo of its own for each case: no render of an earlier one is reused.
        const auto bpm = c.askedAt == 48000.0 ? 100.0 : 110.0;
        head.tempoAt = [bpm] (double) { return bpm; };

        // The sound is on disk (played once before); the device changes its rate while the render
        // asked for at the old one is on its way.
        prepare (c.askedAt);
        play();
        page->previews.stop();
        run (0.1);
        page->groupExpanded = true;
        head.tempoAt = [bpm] (double) { return bpm + 5.0; };
        run (0.6);
        page->cellClicked (0, 2, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                   page.get(), page.get(), juce::Time::getCurrentTime(), {},
                                                   juce::Time::getCurrentTime(), 1, false));
        prepare (c.playedAt);
        ASSERT_TRUE (runUntil ([this] { return processor->isPreviewPlaying() && ! page->renders->isBusy(); }, 30000));
        ASSERT_TRUE (flushMessages());
        clickedAt = out.size();
        run (12.0 * 60.0 / (bpm + 5.0));
        if (HasFatalFailure())
            return;

        // Every burst on the beat, the loud one on the loop's first: at the wrong speed the loop
        // would drift off the grid by 8 % of each beat.
        const auto first = firstSound();
        ASSERT_LT (first, out.size());
        const auto anchor = std::ceil (heardPpq[first] - 1.0e-3);
        double longestMs = 0.0;
        EXPECT_EQ (silentWindowsFrom (first, anchor, 8.0, longestMs), 0) << "silent for up to " << longestMs << " ms";
        int checked = 0;
        for (const auto& o : onsetsOf (out, c.playedAt))
        {
            if (o.at < first + (size_t) (0.01 * c.playedAt))
                continue;
            auto phase = std::fmod (heardPpq[o.at] - anchor, 8.0);
            if (phase > 7.5)
                phase -= 8.0;
            const auto beat = std::round (phase);
            EXPECT_LE (std::abs (phase - beat) * 60.0 / heardBpm[o.at] * 1000.0, 5.0) << "a burst at quarter " << heardPpq[o.at];
            EXPECT_EQ (o.peak > 0.6f, beat == 0.0) << "a burst at quarter " << heardPpq[o.at];
            ++checked;
        }
        EXPECT_GE (checked, 9);
    }
}
