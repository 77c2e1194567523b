// The waveforms of the sounds table's rows: drawn from the summaries kept in memory, never from the
// sounds at paint time, with the play position over the playing row's. Against the stand-in service.
#include "support/ViewFixture.h"
#include "support/AudioFixtures.h"
#include "stretch/Waveforms.h"

using namespace testing_support;

namespace
{
    // Plays nothing: says it plays, at the position the test sets.
    struct PositionPlayer : PreviewPlayer
    {
        bool playing = false;
        double progress = 0.0;
        bool playPreview (const juce::File&) override { return playing = true; }
        void stopPreview() override { playing = false; }
        bool isPreviewPlaying() const override { return playing; }
        double previewProgress() const override { return progress; }
        float getPreviewGain() const override { return 1.0f; }
        void setPreviewGain (float) override {}
    };

    constexpr int frames = 2 * 44100;

    // Hears of the summaries of the process's Waveforms.
    struct Arrivals : Waveforms::Listener
    {
        juce::SharedResourcePointer<Waveforms> waveforms;
        juce::Array<juce::File> ready;
        Arrivals()  { waveforms->addListener (this); }
        ~Arrivals() override { waveforms->removeListener (this); }
        void waveformReady (const juce::File& f) override { ready.add (f); }
    };

    struct WaveformsInRows : ViewFixture
    {
        PositionPlayer player;
        std::unique_ptr<SoundsPanel> page;
        juce::File halfLoud, silent;

        // Two sounds whose files the test wrote (silent, then loud halfway; silent all along) and
        // two the stand-in makes.
        void SetUp() override
        {
            ViewFixture::SetUp();
            const auto sources = home.home().getChildFile ("sources");
            ASSERT_TRUE (sources.createDirectory());
            halfLoud = writeWav (sources.getChildFile ("half.wav"), 44100.0, 2, frames,
                                 [] (int, int i) { return i < frames / 2 ? 0.0f : 0.8f * std::sin ((float) i * 0.05f); });
            silent = writeWav (sources.getChildFile ("silent.wav"), 44100.0, 2, frames, [] (int, int) { return 0.0f; });

            demo::PackSpec p;
            p.id = "wave-pack";
            p.name = "Wave Pack";
            p.bpm = "120";
            p.key = "A minor";
            p.genre = "house";
            p.sounds = { sound ("Verse/Lead Wet.wav", "Lead", "Wet", halfLoud), sound ("Verse/Lead Dry.wav", "Lead", "Dry", silent),
                         sound ("Hook/Low Dry.wav", "HarmLow", "Dry"), sound ("Hook/High Wet.wav", "HarmHigh", "Wet") };
            service->addPack (p);
            service->grant ("me@example.com", "wave-pack");
            signIn();
            openPage();
        }

        void TearDown() override
        {
            page.reset();
            ViewFixture::TearDown();
        }

        static demo::SoundSpec sound (const char* path, const char* layer, const char* version, const juce::File& source = {})
        {
            auto s = loopSpec (path, layer, version, frames);
            s.source = source;
            return s;
        }

        // The size the page has in the window at its usual size (1100 x 660 less the header and
        // the filter bar).
        void openPage()
        {
            page.reset();
            page = std::make_unique<SoundsPanel> (*processor->session, player, [] (const ServiceError&) {});
            page->setSize (440, 560);
            StorePack shown;
            shown.id = "wave-pack";
            shown.name = "Wave Pack";
            shown.bpm = "120";
            shown.key = "A minor";
            page->show (shown, {});
            ASSERT_TRUE (runUntil ([this] { return page->sounds.size() == 4; }));
        }

        int rowOf (const char* path) const
        {
            for (int i = 0; i < page->rows.size(); ++i)
                if (page->rows[i].path == path)
                    return i;
            return -1;
        }

        juce::File fileOf (const char* path) const
        {
            const auto& r = page->rows.getReference (rowOf (path));
            return processor->api.localFileFor (page->packOf (r), r);
        }

        bool download (std::initializer_list<const char*> paths)
        {
            for (const auto* path : paths)
            {
                const auto& r = page->rows.getReference (rowOf (path));
                page->files.fetch ({ page->packOf (r), r });
            }
            return runUntil ([this] { return page->files.idle(); }, 20000);
        }

        // The row as the table draws it.
        juce::Image shot (const char* path) const
        {
            return page->table.createComponentSnapshot (page->table.getRowPosition (rowOf (path), true));
        }

        // The name cell's waveform area in a picture of a row, from `from` to `to` of its width.
        juce::Rectangle<int> band (float from, float to) const
        {
            auto& header = page->table.getHeader();
            const auto cell = header.getColumnPosition (header.getIndexOfColumnId (SoundColumn::name, true));
            const auto area = SoundRowPainter::waveformArea (cell.getWidth(), page->table.getRowHeight()) + juce::Point<float> ((float) cell.getX(), 0.0f);
            return juce::Rectangle<float> (area.getX() + from * area.getWidth(), area.getY(), (to - from) * area.getWidth(), area.getHeight())
                       .toNearestIntEdges();
        }

        // How many pixels of the area stand out from the row's background (taken left of the area).
        static int ink (const juce::Image& row, juce::Rectangle<int> area)
        {
            const auto background = row.getPixelAt (area.getX() - 2, 1);
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += distance (row.getPixelAt (x, y), background) > 30 ? 1 : 0;
            return count;
        }

        static bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;
            return true;
        }

        // The page at the interface's scales, beside the test binary, for people to look at.
        void savePictures() const
        {
            for (const auto scale : { 1.0f, 2.0f })
            {
                const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, scale);
                const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                      .getSiblingFile ("waveform-rows-" + juce::String (juce::roundToInt (scale * 100)) + ".png");
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }

        // Paints the row until its sound's summary has arrived (the paint asks for it).
        bool waveformArrives (const char* path)
        {
            Arrivals arrivals;
            const auto file = fileOf (path);
            return runUntil ([&] { shot (path); return arrivals.ready.contains (file); }, 10000) && flushMessages();
        }
    };
}

TEST_F (WaveformsInRows, ARowOnDiskDrawsItsKeptWaveformWithoutReadingTheSoundAgain)
{
    const auto loudHalf = band (0.55f, 0.95f), quietHalf = band (0.3f, 0.45f);
    const auto area = loudHalf.getWidth() * loudHalf.getHeight();
    EXPECT_EQ (ink (shot ("Verse/Lead Wet.wav"), loudHalf), 0);   // not on disk yet

    const auto computedBefore = Waveforms::computed.load();
    ASSERT_TRUE (download ({ "Verse/Lead Wet.wav", "Verse/Lead Dry.wav" }));
    ASSERT_TRUE (waveformArrives ("Verse/Lead Wet.wav"));
    ASSERT_TRUE (waveformArrives ("Verse/Lead Dry.wav"));
    EXPECT_EQ (Waveforms::computed.load(), computedBefore + 2);

    // The sound's shape: its loud half filled, its silent half empty; nothing for the silent sound,
    // nor for the sound not on disk.
    const auto drawn = shot ("Verse/Lead Wet.wav");
    EXPECT_GT (ink (drawn, loudHalf), area / 2);
    EXPECT_EQ (ink (drawn, quietHalf), 0);
    EXPECT_EQ (ink (shot ("Verse/Lead Dry.wav"), loudHalf), 0);
    EXPECT_EQ (ink (shot ("Hook/Low Dry.wav"), loudHalf), 0);

    // The sound no longer reads as audio (its size and date unchanged): the row is drawn the same,
    // by this page and by a new one whose process has forgotten everything but the cache.
    const auto file = fileOf ("Verse/Lead Wet.wav");
    const auto date = file.getLastModificationTime();
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", (int) file.getSize())));
    ASSERT_TRUE (file.setLastModificationTime (date));
    const auto whole = band (0.0f, 1.0f);
    EXPECT_TRUE (samePixels (shot ("Verse/Lead Wet.wav"), drawn, whole));

    // (The processor keeps the process's Waveforms for the previews' loudness: the summary is
    // forgotten by hand.)
    juce::SharedResourcePointer<Waveforms>()->forget (file);
    openPage();
    ASSERT_TRUE (waveformArrives ("Verse/Lead Wet.wav"));
    EXPECT_TRUE (samePixels (shot ("Verse/Lead Wet.wav"), drawn, whole));
    EXPECT_EQ (Waveforms::computed.load(), computedBefore + 2);
}

TEST_F (WaveformsInRows, ThePlayingRowShowsThePositionOverItsWaveform)
{
    ASSERT_TRUE (download ({ "Verse/Lead Wet.wav", "Hook/Low Dry.wav" }));
    ASSERT_TRUE (waveformArrives ("Verse/Lead Wet.wav"));
    ASSERT_TRUE (waveformArrives ("Hook/Low Dry.wav"));
    const auto& lead = page->rows.getReference (rowOf ("Verse/Lead Wet.wav"));
    const auto stopped = shot ("Verse/Lead Wet.wav");
    // The play hears of the copy on disk as of a download: being the same file, it keeps its
    // waveform (the row never blinks).
    page->previews.play (page->packOf (lead), lead);
    ASSERT_TRUE (page->previews.isPlaying (SoundsPanel::keyOf (lead)));

    player.progress = 0.6;
    const auto early = shot ("Verse/Lead Wet.wav");
    player.progress = 0.9;
    const auto late = shot ("Verse/Lead Wet.wav");

    // Played on both, played on the later one only, played on neither.
    const auto bothPlayed = band (0.0f, 0.58f), between = band (0.62f, 0.88f), neither = band (0.92f, 1.0f);
    const auto brightness = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        float sum = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    EXPECT_GT (brightness (late, between), 1.5f * brightness (early, between));
    EXPECT_TRUE (samePixels (late, early, bothPlayed));
    EXPECT_TRUE (samePixels (late, early, neither));
    EXPECT_TRUE (samePixels (early, stopped, between));
    EXPECT_GT (brightness (early, bothPlayed.withTrimmedLeft (bothPlayed.getWidth() / 2)),
               1.5f * brightness (stopped, bothPlayed.withTrimmedLeft (bothPlayed.getWidth() / 2)));

    // The line at the position, across the waveform's height.
    const auto whole = band (0.0f, 1.0f);
    const auto lineX = juce::roundToInt ((float) whole.getX() + 0.6f * (float) whole.getWidth());
    for (const auto y : { whole.getY(), whole.getCentreY(), whole.getBottom() - 1 })
    {
        EXPECT_EQ (early.getPixelAt (lineX, y), Theme::text) << y;
        EXPECT_NE (late.getPixelAt (lineX, y), Theme::text) << y;
    }

    savePictures();
}

// A copy on disk that is not the pack's (here a shorter, silent one) is downloaded again: the row
// shows the new copy's waveform, not the one known of the old.
TEST_F (WaveformsInRows, ASoundDownloadedAgainShowsItsNewWaveform)
{
    const auto file = fileOf ("Verse/Lead Wet.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    writeWav (file, 44100.0, 2, frames / 2, [] (int, int) { return 0.0f; });
    page->show (page->pack, {});   // the page reads the disk again
    ASSERT_TRUE (runUntil ([this] { return page->sounds.size() == 4; }));
    ASSERT_TRUE (waveformArrives ("Verse/Lead Wet.wav"));
    const auto loudHalf = band (0.55f, 0.95f);
    EXPECT_EQ (ink (shot ("Verse/Lead Wet.wav"), loudHalf), 0);

    ASSERT_TRUE (download ({ "Verse/Lead Wet.wav" }));
    ASSERT_EQ (file.getSize(), halfLoud.getSize());
    ASSERT_TRUE (waveformArrives ("Verse/Lead Wet.wav"));
    EXPECT_GT (ink (shot ("Verse/Lead Wet.wav"), loudHalf), loudHalf.getWidth() * loudHalf.getHeight() / 2);
}

// A summary still being read when its sound is forgotten (a new copy landed meanwhile) is not
// kept: the sound is read again as it is now.
TEST (Waveforms, ASummaryUnderWayWhenItsSoundIsForgottenIsReadAgain)
{
    const TempHome home;
    ASSERT_TRUE (home.home().getChildFile ("Music").createDirectory());
    const auto sound = home.home().getChildFile ("Music/take.wav");
    writeWav (sound, 8000.0, 1, 8000, [] (int, int) { return 0.0f; });

    Arrivals arrivals;
    auto& waveforms = *arrivals.waveforms;
    EXPECT_EQ (waveforms.find (sound), nullptr);
    // Read and kept by the thread; its answer waits for the message loop.
    const auto kept = Waveforms::keptFileFor (sound);
    for (int i = 0; i < 500 && ! kept.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (kept.existsAsFile());

    writeWav (sound, 8000.0, 1, 16000, [] (int, int) { return 0.5f; });
    waveforms.forgetIfChanged (sound);
    ASSERT_TRUE (runUntil ([&] { return waveforms.find (sound) != nullptr; }, 10000));
    EXPECT_NEAR (waveforms.find (sound)->highs[0], 0.5f, 0.02f);
    EXPECT_NEAR (waveforms.find (sound)->seconds, 2.0, 1.0e-9);
}
