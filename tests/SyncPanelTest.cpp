// The sounds page in sync with the host: previews matched to the host's tempo and the project's
// key, the settings that keep them, and drags of matched copies, against the stand-in service.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"
#include "ui/Strings.h"

using namespace testing_support;

namespace
{
    // Plays nothing: records what the page asks for, with a host whose time the test sets.
    struct RecordingPlayer : PreviewPlayer
    {
        HostTime time;
        double rate = 48000.0;
        juce::File playedFile;
        MatchedRenders::Audio loopAudio;
        juce::int64 loopLength = -1;
        double loopBpm = -1.0;
        int loops = 0;
        bool playing = false;

        bool playPreview (const juce::File& file) override { playedFile = file; loopAudio = nullptr; return playing = true; }
        void stopPreview() override { playing = false; }
        bool isPreviewPlaying() const override { return playing; }
        double previewProgress() const override { return 0.0; }
        float getPreviewGain() const override { return 1.0f; }
        void setPreviewGain (float) override {}
        HostTime hostTime() const override { return time; }
        double previewRate() const override { return rate; }
        bool playLoop (std::shared_ptr<const Stretch::MatchedAudio> audio, juce::int64 length, double bpm) override
        {
            loopAudio = audio;
            loopLength = length;
            loopBpm = bpm;
            ++loops;
            playedFile = juce::File();
            return playing = true;
        }
    };

    demo::SoundSpec sound (const char* path, const char* category, int bpm, juce::int64 frames, const char* key = "")
    {
        demo::SoundSpec s;
        s.path = s.name = path;
        s.category = category;
        s.layer = "Lead";
        s.version = "Wet";
        s.key = key;
        s.bpm = bpm;
        s.frames = frames;
        s.seed = (juce::uint32) std::hash<std::string>() (path);
        return s;
    }

    struct SyncFixture : ViewFixture
    {
        RecordingPlayer player;
        std::unique_ptr<SoundsPanel> page;

        // Two bars of 4/4 at 120 BPM (4 s), a one-shot, and a loop in a key of its own.
        void SetUp() override
        {
            ViewFixture::SetUp();
            demo::PackSpec p;
            p.id = "sync-pack";
            p.name = "Sync Pack";
            p.bpm = "120";
            p.key = "A minor";
            p.genre = "house";
            p.sounds = { sound ("Chorus/Lead Wet.wav", "Loops", 120, 4 * 44100),
                         sound ("One-Shots/Hey.wav", "One-Shots", 0, 44100 / 2),
                         sound ("Verse/Low Dry.wav", "Loops", 120, 4 * 44100, "E minor") };
            service->addPack (p);
            service->grant ("me@example.com", "sync-pack");
            signIn();

            page = std::make_unique<SoundsPanel> (*processor->session, player, [] (const ServiceError&) {});
            page->setSize (800, 500);
            StorePack shown;
            shown.id = "sync-pack";
            shown.name = "Sync Pack";
            shown.bpm = "120";
            shown.key = "A minor";
            page->show (shown, {});
            ASSERT_TRUE (runUntil ([this] { return page->sounds.size() == 3; }));
        }

        void TearDown() override
        {
            page.reset();
            ViewFixture::TearDown();
        }

        int rowOf (const char* path) { return rowOf (*page, path); }

        static int rowOf (SoundsPanel& on, const char* path)
        {
            for (int i = 0; i < on.rows.size(); ++i)
                if (on.rows[i].path == path)
                    return i;
            return -1;
        }

        // Clicks a sound's row, without waiting for anything.
        static void click (SoundsPanel& on, const char* path)
        {
            on.groupExpanded = true;
            on.applyFilters();
            on.cellClicked (rowOf (on, path), 2, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                                   &on, &on, juce::Time::getCurrentTime(), {},
                                                                   juce::Time::getCurrentTime(), 1, false));
        }

        // Clicks a sound and waits until it plays.
        bool play (const char* path)
        {
            player.playing = false;
            click (*page, path);
            return runUntil ([this, path] { return player.playing && page->previews.playing().path == path; }, 30000);
        }

        // Every render of the process has ended and its answer has been handed over.
        bool rendersSettled()
        {
            return runUntil ([this] { return ! page->renders->isBusy(); }, 30000) && flushMessages();
        }
    };
}

TEST_F (SyncFixture, ALoopPlaysAtTheHostsTempoOverWholeBarsAndTheRestAsItIs)
{
    // Sync off, key off: every sound plays from its file, as it is.
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    EXPECT_EQ (player.playedFile, processor->api.localFileFor (page->pack, page->rows[rowOf ("Chorus/Lead Wet.wav")]));

    // Sync on, the host at 100 BPM: 4 s at 120 becomes 4.8 s at the device's rate, in a loop of
    // two of the host's bars.
    page->syncBar.setSyncOn (true);
    player.time = { 100.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_NEAR (player.loopAudio->length, 4.8 * 48000.0, 2.0);
    EXPECT_EQ (player.loopLength, (juce::int64) (4.8 * 48000.0));

    // A one-shot has no tempo: it plays from its file.
    ASSERT_TRUE (play ("One-Shots/Hey.wav"));
    EXPECT_TRUE (player.playedFile.existsAsFile());

    // At the host's own tempo the loop is not stretched but still starts on the bar, in a loop.
    player.time = { 120.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_NEAR (player.loopAudio->length, 4.0 * 48000.0, 2.0);
    EXPECT_EQ (player.loopLength, 4 * 48000);

    // Without a host tempo (the standalone), the tempo field's: the pack's at first, then typed.
    player.time = {};
    page->timerCallback();
    EXPECT_TRUE (page->syncBar.tempoField.isVisible());
    EXPECT_EQ (page->syncBar.tempoField.getText(), "120");
    page->syncBar.tempoField.setText ("150", juce::sendNotificationSync);
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_NEAR (player.loopAudio->length, 3.2 * 48000.0, 2.0);
    player.time = { 100.0, 4, 4, false, true };
    page->timerCallback();
    EXPECT_FALSE (page->syncBar.tempoField.isVisible());
}

TEST_F (SyncFixture, ALoopInTheHostsTimeIsRenderedAgainWhenTheHostsTempoChanges)
{
    page->syncBar.setSyncOn (true);
    player.time = { 100.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_EQ (player.loops, 1);
    EXPECT_EQ (player.loopBpm, 100.0);

    // The host goes to 125 BPM: the page renders the loop again at it (4 s at 120 is 3.84 s),
    // and the same sound goes on playing.
    player.time.bpm = 125.0;
    page->timerCallback();
    ASSERT_TRUE (runUntil ([this] { return player.loops == 2; }, 30000));
    EXPECT_EQ (player.loopBpm, 125.0);
    EXPECT_NEAR (player.loopAudio->length, 3.84 * 48000.0, 2.0);
    EXPECT_EQ (page->previews.playing().path, "Chorus/Lead Wet.wav");
}

TEST_F (SyncFixture, AShapeRendersThePlayingSoundAgainAndAHalfTimeLoopSpansTwiceTheBars)
{
    // At the sounds' own rate, so that a reverse alone is the file's samples in the other order.
    player.rate = 44100.0;
    page->syncBar.setSyncOn (true);
    player.time = { 120.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_EQ (player.loops, 1);
    EXPECT_EQ (player.loopLength, 4 * 44100);

    // Half time: matched to the host's tempo, then twice as long, a loop of four bars on the
    // host's grid, still at the host's tempo; the views' timer does not render it again.
    page->previews.setShape ({ false, 0, 2.0 });
    EXPECT_EQ (page->previews.matching().shape, (Stretch::Shape { false, 0, 2.0 }));
    ASSERT_TRUE (runUntil ([this] { return player.loops == 2; }, 30000));
    EXPECT_NEAR (player.loopAudio->length, 8.0 * 44100.0, 2.0);
    EXPECT_EQ (player.loopLength, 8 * 44100);
    EXPECT_EQ (player.loopBpm, 120.0);
    EXPECT_EQ (page->previews.playing().path, "Chorus/Lead Wet.wav");
    page->timerCallback();
    ASSERT_TRUE (rendersSettled());
    EXPECT_EQ (player.loops, 2);

    // Reversed: the loop's samples backwards.
    page->previews.setShape ({ true, 0, 1.0 });
    ASSERT_TRUE (runUntil ([this] { return player.loops == 3 && player.loopAudio->complete.load(); }, 30000));
    juce::AudioBuffer<float> file;
    double rate = 0.0;
    int bits = 0;
    ASSERT_TRUE (MatchedRenders::readFile (processor->api.localFileFor (page->pack, page->rows[rowOf ("Chorus/Lead Wet.wav")]), file, rate, bits));
    ASSERT_EQ (player.loopAudio->length, file.getNumSamples());
    for (int t = 0; t < file.getNumSamples(); t += 101)
        ASSERT_EQ (player.loopAudio->buffer.getSample (0, t), file.getSample (0, file.getNumSamples() - 1 - t)) << t;

    // The same shape again changes nothing; with nothing playing, a shape starts nothing.
    page->previews.setShape ({ true, 0, 1.0 });
    page->previews.stop();
    page->previews.setShape ({ false, 0, 2.0 });
    ASSERT_TRUE (rendersSettled());
    EXPECT_EQ (player.loops, 3);
    EXPECT_FALSE (player.playing);

    // A one-shot at half time plays once, twice as long.
    ASSERT_TRUE (play ("One-Shots/Hey.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_EQ (player.loopLength, 0);
    EXPECT_NEAR (player.loopAudio->length, 1.0 * 44100.0, 2.0);
}

TEST_F (SyncFixture, TheLastClickPlaysEvenWhenAnEarlierSoundIsStillBeingMatched)
{
    // Both sounds on disk first, played as they are.
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_TRUE (play ("One-Shots/Hey.wav"));

    // Synced to a tempo nothing was rendered at: the loop needs a render, the one-shot none.
    page->syncBar.setSyncOn (true);
    player.time = { 90.0, 4, 4, true, true };
    player.playing = false;
    click (*page, "Chorus/Lead Wet.wav");
    click (*page, "One-Shots/Hey.wav");
    ASSERT_TRUE (rendersSettled());

    EXPECT_EQ (player.loops, 0);
    EXPECT_TRUE (player.playing);
    EXPECT_EQ (player.playedFile, processor->api.localFileFor (page->pack, page->rows[rowOf ("One-Shots/Hey.wav")]));
    EXPECT_EQ (page->previews.playing().path, "One-Shots/Hey.wav");

    // The loop clicked again is matched and played as usual.
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    EXPECT_EQ (player.loops, 1);
}

TEST_F (SyncFixture, TwoWindowsMatchingAtOnceBothPlay)
{
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_TRUE (play ("Verse/Low Dry.wav"));

    RecordingPlayer otherPlayer;
    SoundsPanel other (*processor->session, otherPlayer, [] (const ServiceError&) {});
    other.setSize (800, 500);
    other.show (page->pack, {});
    ASSERT_TRUE (runUntil ([&other] { return other.sounds.size() == 3; }));

    page->syncBar.setSyncOn (true);
    ASSERT_TRUE (flushMessages());
    ASSERT_TRUE (other.syncBar.isSyncOn());
    player.time = otherPlayer.time = { 95.0, 4, 4, true, true };
    player.playing = false;
    click (*page, "Chorus/Lead Wet.wav");
    click (other, "Verse/Low Dry.wav");

    EXPECT_TRUE (runUntil ([&] { return player.playing && otherPlayer.playing; }, 30000));
    EXPECT_EQ (page->previews.playing().path, "Chorus/Lead Wet.wav");
    EXPECT_EQ (other.previews.playing().path, "Verse/Low Dry.wav");
    EXPECT_EQ (player.loops, 1);
    EXPECT_EQ (otherPlayer.loops, 1);
    ASSERT_TRUE (rendersSettled());
}

TEST_F (SyncFixture, TheProjectKeyMovesSoundsByTheShortestIntervalAndIsKeptWithTheToggle)
{
    // The pack is in A minor: C major is the same key, B minor two semitones up. A sound with a
    // key of its own goes by it (E minor into B minor: -5).
    const auto lead = page->rows[rowOf ("Chorus/Lead Wet.wav")];
    const auto low = page->rows[rowOf ("Verse/Low Dry.wav")];
    page->syncBar.setProjectKey (MusicalKey::parse ("C"));
    EXPECT_EQ (page->previews.matching().semitonesFor (page->pack, lead), 0);
    page->syncBar.setProjectKey (MusicalKey::parse ("Bm"));
    EXPECT_EQ (page->previews.matching().semitonesFor (page->pack, lead), 2);
    EXPECT_EQ (page->previews.matching().semitonesFor (page->pack, low), -5);
    EXPECT_EQ (page->syncBar.keyBox.getText(), "Bm");

    // A one-shot is moved too, and played once, at its length.
    page->groupExpanded = true;
    page->applyFilters();
    ASSERT_TRUE (play ("One-Shots/Hey.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_EQ (player.loopLength, 0);
    EXPECT_NEAR (player.loopAudio->length, 0.5 * 48000.0, 2.0);

    // Kept in the settings, with the toggle: a new page starts with them.
    page->syncBar.setSyncOn (true);
    SoundsPanel another (*processor->session, player, [] (const ServiceError&) {});
    EXPECT_TRUE (another.syncBar.isSyncOn());
    EXPECT_EQ (another.syncBar.projectKey(), MusicalKey::parse ("Bm"));
    EXPECT_EQ (processor->api.getSettings().getValue ("project_key"), "Bm");

    // A page already open follows a change made on another.
    int changes = 0;
    another.syncBar.onChange = [&changes] { ++changes; };
    page->syncBar.setSyncOn (false);
    page->syncBar.setProjectKey (MusicalKey::parse ("F#m"));
    ASSERT_TRUE (flushMessages());
    EXPECT_FALSE (another.syncBar.isSyncOn());
    EXPECT_EQ (another.syncBar.projectKey(), MusicalKey::parse ("F#m"));
    EXPECT_GE (changes, 1);
    page->syncBar.setSyncOn (true);
    page->syncBar.setProjectKey (MusicalKey::parse ("Bm"));
    ASSERT_TRUE (flushMessages());
    EXPECT_TRUE (another.syncBar.isSyncOn());

    // Off again: nothing moves.
    page->syncBar.setProjectKey ({});
    EXPECT_EQ (page->syncBar.keyBox.getText(), "Key: off");
    EXPECT_EQ (page->previews.matching().semitonesFor (page->pack, lead), 0);

    // A pack whose key cannot be read moves nothing.
    page->syncBar.setProjectKey (MusicalKey::parse ("Bm"));
    Pack unknown;
    unknown.key = "null";
    EXPECT_EQ (page->previews.matching().semitonesFor (unknown, lead), 0);
}

TEST_F (SyncFixture, ADragCarriesTheMatchedCopyOnceRenderedAndReusesIt)
{
    page->syncBar.setSyncOn (true);
    page->syncBar.setProjectKey (MusicalKey::parse ("Bm"));
    player.time = { 128.0, 4, 4, true, true };
    const auto row = rowOf ("Chorus/Lead Wet.wav");
    const auto original = processor->api.localFileFor (page->pack, page->rows[row]);

    // Selecting fetches the sound, then renders its copy ahead; a drag meanwhile asks to wait.
    page->table.selectRow (row);
    ASSERT_TRUE (runUntil ([&] { return page->files.idle(); }, 20000));
    EXPECT_TRUE (page->filesToDrag().isEmpty());
    EXPECT_EQ (page->hint.getText(), tr (Texts::matchingDragAgain));
    EXPECT_EQ (page->stateText (page->rows[row]), "...");
    ASSERT_TRUE (runUntil ([&] { return ! page->renders->isBusy(); }, 60000));

    const auto files = page->filesToDrag();
    ASSERT_EQ (files.size(), 1);
    const juce::File copy (files[0]);
    EXPECT_EQ (copy.getFileName(), "Lead Wet 128 BPM Bm.wav");
    EXPECT_TRUE (copy.isAChildOf (ApiClient::supportFolder ("Caches")));
    EXPECT_TRUE (original.existsAsFile());
    EXPECT_EQ (original.getSize(), page->rows[row].size);

    double rate = 0.0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
    ASSERT_TRUE (MatchedRenders::readFile (copy, audio, rate, bits));
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (bits, 32);
    EXPECT_NEAR (audio.getNumSamples(), 4.0 * 44100.0 * 120.0 / 128.0, 2.0);

    // With a second loop selected whose copy is not rendered yet, the drag waits for it and
    // says how many are ready; then both go.
    const auto low = rowOf ("Verse/Low Dry.wav");
    page->table.selectRow (low, false, false);
    ASSERT_TRUE (runUntil ([&] { return page->files.idle(); }, 20000));
    ASSERT_TRUE (page->renders->isBusy());
    EXPECT_TRUE (page->filesToDrag().isEmpty());
    EXPECT_EQ (page->hint.getText(), "1 of 2 ready, matching the rest... drag again in a second.");
    ASSERT_TRUE (runUntil ([&] { return ! page->renders->isBusy(); }, 60000));
    EXPECT_EQ (page->filesToDrag().size(), 2);
    page->table.selectRow (row);

    // Dragged again: the same file, not rendered again.
    const auto written = copy.getLastModificationTime();
    EXPECT_EQ (page->filesToDrag(), files);
    EXPECT_FALSE (page->renders->isBusy());
    EXPECT_EQ (copy.getLastModificationTime(), written);

    // The right-click menu shows the copy's folder as well as the original's.
    auto menu = page->menuFor (row);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray texts;
    while (items.next())
        texts.add (items.getItem().text);
    EXPECT_TRUE (texts.contains ("Show in folder (Lead Wet 128 BPM Bm)")) << texts.joinIntoString (", ");

    // With sync and key off, the original goes out.
    page->syncBar.setSyncOn (false);
    page->syncBar.setProjectKey ({});
    EXPECT_EQ (page->filesToDrag(), juce::StringArray (original.getFullPathName()));
}

TEST_F (SyncFixture, ALoopAtHalfTheHostsTempoKeepsItsOwnAndAHostTempoOutOfRangeLeavesItUnsynced)
{
    page->syncBar.setSyncOn (true);

    // The 120 BPM loop under a host at 240: kept at 120, over twice as many of the host's beats
    // (four of its bars), on the host's grid.
    player.time = { 240.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_NEAR (player.loopAudio->length, 4.0 * 48000.0, 2.0);
    EXPECT_EQ (player.loopLength, 4 * 48000);
    EXPECT_EQ (player.loopBpm, 240.0);

    // A host that says 1 BPM: the loop plays from its file, unsynced, and the hint says why.
    player.time = { 1.0, 4, 4, true, true };
    page->timerCallback();
    EXPECT_EQ (page->hint.getText(), "The host's tempo, 1 BPM, is outside 20 to 400 BPM: loops play as they are, not synced.");
    ASSERT_TRUE (play ("Chorus/Lead Wet.wav"));
    EXPECT_TRUE (player.playedFile.existsAsFile());

    // Back in range: the usual hint again.
    player.time = { 120.0, 4, 4, true, true };
    page->timerCallback();
    EXPECT_TRUE (page->hint.getText().startsWith ("Click to preview"));
}

TEST_F (SyncFixture, AWetLoopLoopsOverTheBarsTheServiceGivesItsTailLeftOut)
{
    // Two bars at 120 BPM and a 0.3 s tail: under a host at 100 the loop takes two of its bars,
    // not three.
    demo::PackSpec p;
    p.id = "wet-pack";
    p.name = "Wet Pack";
    p.bpm = "120";
    p.key = "A minor";
    p.genre = "house";
    auto wet = sound ("Chorus/Long Wet.wav", "Loops", 120, (juce::int64) (4.3 * 44100));
    wet.bars = 2;
    p.sounds = { wet };
    service->addPack (p);
    service->grant ("me@example.com", "wet-pack");
    StorePack shown;
    shown.id = "wet-pack";
    shown.name = "Wet Pack";
    shown.bpm = "120";
    shown.key = "A minor";
    page->show (shown, {});
    ASSERT_TRUE (runUntil ([this] { return page->sounds.size() == 1; }));

    page->syncBar.setSyncOn (true);
    player.time = { 100.0, 4, 4, true, true };
    ASSERT_TRUE (play ("Chorus/Long Wet.wav"));
    ASSERT_NE (player.loopAudio, nullptr);
    EXPECT_NEAR (player.loopAudio->length, 4.3 * 1.2 * 48000.0, 2.0);
    EXPECT_NEAR (player.loopAudio->loopLength, 4.8 * 48000.0, 1.0);
    EXPECT_EQ (player.loopLength, (juce::int64) (4.8 * 48000.0));
}
