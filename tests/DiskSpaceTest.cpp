// The space My library's sounds and their matched copies take on disk, and freeing it from the
// sounds page, against the stand-in service.
#include "support/ViewFixture.h"
#include "stretch/MatchedRenders.h"
#include "ui/InterfaceScale.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"

using namespace testing_support;

TEST (DiskSpaceText, SizesHaveAUnitAndOneDecimalInEitherLanguage)
{
    const auto french = Lang::fr;
    const struct { juce::int64 bytes; const char* english; const char* inFrench; } cases[] = {
        { 0, "0 KB", "0 Ko" }, { 40, "0.1 KB", "0,1 Ko" }, { 1500, "1.5 KB", "1,5 Ko" },
        { 999960, "1 MB", "1 Mo" },                            // rounded up into the next unit
        { 120 * 1000 * 1000, "120 MB", "120 Mo" }, { 120449000, "120.4 MB", "120,4 Mo" },
        { 1250 * 1000 * 1000, "1.3 GB", "1,3 Go" }, { (juce::int64) 12 * 1000 * 1000 * 1000, "12 GB", "12 Go" } };
    for (const auto& c : cases)
    {
        Lang::fr = false;
        EXPECT_EQ (DiskSpaceBar::sizeText (c.bytes), juce::String (c.english));
        Lang::fr = true;
        EXPECT_EQ (DiskSpaceBar::sizeText (c.bytes), juce::String::fromUTF8 (c.inFrench));
    }

    DiskSpace::Figures f;
    f.pack = { 12, 120 * 1000 * 1000 };
    f.all = { 80, 1200 * 1000 * 1000 };
    f.packCopies = { 1, 5 * 1000 * 1000 };
    f.allCopies = { 9, 300 * 1000 * 1000 };
    Lang::fr = false;
    EXPECT_EQ (DiskSpaceBar::figuresText (f, true), juce::String::fromUTF8 ("On disk: 120 MB for this pack · 1.2 GB in all · matched copies 300 MB"));
    EXPECT_EQ (DiskSpaceBar::figuresText (f, false), juce::String::fromUTF8 ("On disk: 1.2 GB for all your packs · matched copies 300 MB"));
    Lang::fr = true;
    EXPECT_EQ (DiskSpaceBar::figuresText (f, true),
               juce::String::fromUTF8 ("Sur le disque : 120 Mo pour ce pack · 1,2 Go en tout · copies calées 300 Mo"));
    Lang::fr = french;
}

namespace
{
    demo::SoundSpec loop (const char* path, const char* layer, const char* version)
    {
        demo::SoundSpec s;
        s.path = s.name = path;
        s.section = juce::String (path).upToFirstOccurrenceOf ("/", false, false).toStdString();
        s.layer = layer;
        s.category = "Loops";
        s.version = version;
        s.key = "C minor";
        s.bpm = 120;
        s.frames = 44100 / 4;
        s.seed = (juce::uint32) std::hash<std::string>() (path);
        return s;
    }

    // Two owned packs of the user's, Nacre and Ambre, with some of their sounds on disk at known
    // sizes beside files that are none of theirs, and a matched copy of a sound of each. A third
    // pack is called Nacre too, and so shares its folder.
    struct DiskSpaceFixture : ViewFixture
    {
        juce::File nacreLead, nacreDry, ambreLead, notes, readme, outside, nacreCopy, ambreCopy;

        void SetUp() override
        {
            ViewFixture::SetUp();
            for (const auto& [id, name] : { std::pair { "nacre-pack", "Nacre" }, std::pair { "ambre-pack", "Ambre" },
                                            std::pair { "nacre-twin", "Nacre" } })
            {
                demo::PackSpec p;
                p.id = id;
                p.name = name;
                p.bpm = "120";
                p.key = "C minor";
                p.genre = "soul";
                p.sounds = { loop ("Verse/Lead Wet.wav", "Lead", "Wet"), loop ("Verse/Lead Dry.wav", "Lead", "Dry"),
                             loop ("Hook/HarmHigh Wet.wav", "HarmHigh", "Wet") };
                service->addPack (p);
                service->grant ("me@example.com", id);
            }
            signIn();
            processor->prepareToPlay (44100, 512);
            startView();
            ASSERT_TRUE (runUntil ([this] { return ownedPack ("nacre-pack").id.isNotEmpty() && ownedPack ("nacre-twin").id.isNotEmpty(); }));

            nacreLead = write (soundOf ("nacre-pack", "Verse/Lead Wet.wav"), 1500);
            nacreDry = write (soundOf ("nacre-pack", "Verse/Lead Dry.wav"), 2500);
            ambreLead = write (soundOf ("ambre-pack", "Verse/Lead Wet.wav"), 700);
            notes = write (nacreLead.getParentDirectory().getParentDirectory().getChildFile ("notes.txt"), 50);   // the user's own
            readme = write (nacreLead.getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("readme.txt"), 60);
            outside = write (home.home().getChildFile ("Desktop/take.wav"), 80);
            const auto key = MusicalKey::parse ("C minor");
            nacreCopy = write (MatchedRenders::copyFor ("nacre-pack", "Verse/Lead Wet.wav", 128.0, key, nacreLead), 4000);
            ambreCopy = write (MatchedRenders::copyFor ("ambre-pack", "Verse/Lead Wet.wav", 128.0, key, ambreLead), 300);

            // The others opened once, as in an earlier visit: their lists are kept, their sounds
            // count in all.
            show ("ambre-pack");
            show ("nacre-twin");
            show ("nacre-pack");
            ASSERT_TRUE (measured());
        }

        SoundsPanel& panel() { return view->soundsPanel; }
        DiskSpace& space() { return panel().diskSpace; }
        DiskSpaceBar& bar() { return panel().diskBar; }

        Pack ownedPack (const juce::String& id)
        {
            for (const auto& p : processor->session->library())
                if (p.id == id)
                    return p;
            return {};
        }

        juce::File soundOf (const juce::String& packId, const juce::String& path)
        {
            Sound s;
            s.path = path;
            return processor->api.localFileFor (ownedPack (packId), s);
        }

        static juce::File write (const juce::File& file, int size)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (juce::String::repeatedString ("x", size));
            return file;
        }

        void show (const char* id)
        {
            view->grid.selectedId = id;
            view->selectPack (id);
            ASSERT_TRUE (runUntil ([this, id] { return panel().pack.id == id && panel().sounds.size() == 3; }));
        }

        // The shown pack's figures are in, and nothing is measured or freed any more.
        bool measured()
        {
            return runUntil ([this] { return space().known() && ! space().isMeasuring() && ! space().isFreeing(); }, 10000);
        }

        int rowOf (const char* path)
        {
            for (int i = 0; i < panel().rows.size(); ++i)
                if (panel().rows[i].path == path)
                    return i;
            return -1;
        }

        // Presses a button as a click does (the framework posts the press).
        static bool press (juce::Button& button)
        {
            for (auto* c = (juce::Component*) &button; c->getParentComponent() != nullptr; c = c->getParentComponent())
                if (! c->isVisible())
                    return false;
            if (! button.isEnabled())
                return false;
            button.triggerClick();
            return flushMessages();
        }
    };

    bool operator== (const DiskUsage::Figures& f, std::pair<int, juce::int64> expected)
    {
        return f.files == expected.first && f.bytes == expected.second;
    }
}

TEST_F (DiskSpaceFixture, TheFiguresMatchTheFilesAndFollowADownload)
{
    const auto& f = space().figures();
    EXPECT_TRUE (f.pack == std::pair (2, (juce::int64) 4000)) << f.pack.files << " " << f.pack.bytes;
    EXPECT_TRUE (f.all == std::pair (3, (juce::int64) 4700)) << f.all.files << " " << f.all.bytes;
    EXPECT_TRUE (f.packCopies == std::pair (1, (juce::int64) 4000)) << f.packCopies.files << " " << f.packCopies.bytes;
    EXPECT_TRUE (f.allCopies == std::pair (2, (juce::int64) 4300)) << f.allCopies.files << " " << f.allCopies.bytes;
    EXPECT_EQ (bar().line.getText(), juce::String::fromUTF8 ("On disk: 4 KB for this pack · 4.7 KB in all · matched copies 4.3 KB"));
    EXPECT_TRUE (bar().removeButton.isEnabled());
    EXPECT_TRUE (bar().clearButton.isEnabled());

    // A sound downloaded from the page counts once it is there.
    panel().ensureLocal (rowOf ("Hook/HarmHigh Wet.wav"), false);
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }, 10000));
    const auto harmony = soundOf ("nacre-pack", "Hook/HarmHigh Wet.wav");
    ASSERT_TRUE (harmony.existsAsFile());
    ASSERT_TRUE (runUntil ([this] { return space().figures().pack.files == 3 && ! space().isMeasuring(); }, 10000));
    EXPECT_EQ (space().figures().pack.bytes, 4000 + harmony.getSize());
    EXPECT_EQ (space().figures().all.bytes, 4700 + harmony.getSize());

    // Many asks at once are measured twice at most: the one under way, and one for the rest.
    struct Count : DiskSpace::Listener
    {
        int told = 0;
        void diskSpaceChanged() override { ++told; }
    } count;
    space().addListener (&count);
    for (int i = 0; i < 20; ++i)
        space().refresh();
    ASSERT_TRUE (measured());
    ASSERT_TRUE (flushMessages());
    space().removeListener (&count);
    EXPECT_GE (count.told, 1);
    EXPECT_LE (count.told, 2);
}

TEST_F (DiskSpaceFixture, RemovingAfterConfirmingDeletesOnlyThatPacksDownloadedSounds)
{
    // A second window on the same pack, its rows read from the disk.
    LibraryView second (*processor->session, *processor, [] {});
    second.setSize (1100, 660);
    second.setMode (false);
    ASSERT_TRUE (runUntil ([&] { return second.libraryPacks.size() > 0; }, 10000));
    second.grid.selectedId = "nacre-pack";
    second.selectPack ("nacre-pack");
    ASSERT_TRUE (runUntil ([&] { return second.soundsPanel.sounds.size() == 3; }));
    const auto secondRow = [&]
    {
        for (const auto& r : second.soundsPanel.rows)
            if (r.path == "Verse/Lead Wet.wav")
                return r;
        return SoundRow();
    }();
    const auto lead = rowOf ("Verse/Lead Wet.wav"), dry = rowOf ("Verse/Lead Dry.wav");

    // The buttons are on the keyboard's path, with their titles; Return asks as a click does.
    const auto path = juce::KeyboardFocusTraverser().getAllComponents (view.get());
    for (auto* b : { &bar().removeButton, &bar().clearButton })
    {
        EXPECT_TRUE (std::find (path.begin(), path.end(), b) != path.end()) << b->getButtonText();
        EXPECT_EQ (b->getTitle(), b->getButtonText());
    }

    // Asked, then cancelled: nothing goes.
    ASSERT_TRUE (static_cast<juce::Component&> (bar().removeButton).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (flushMessages());
    ASSERT_EQ (bar().question(), DiskSpaceBar::Question::removeSounds);
    EXPECT_TRUE (bar().line.getText().contains ("4 KB")) << bar().line.getText();
    EXPECT_FALSE (bar().removeButton.isVisible());
    ASSERT_TRUE (press (bar().cancelButton));
    EXPECT_EQ (bar().question(), DiskSpaceBar::Question::none);
    ASSERT_TRUE (settle());
    for (const auto& f : { nacreLead, nacreDry })
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
    EXPECT_TRUE (bar().removeButton.isVisible());

    // Confirmed: both windows have read the disk by then.
    ASSERT_TRUE (second.soundsPanel.isLocal (secondRow));
    ASSERT_TRUE (panel().isLocal (panel().rows[lead]));
    ASSERT_TRUE (panel().describeRow (dry).contains ("on disk"));
    ASSERT_TRUE (press (bar().removeButton));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());

    for (const auto& gone : { nacreLead, nacreDry })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    for (const auto& kept : { ambreLead, notes, readme, outside, nacreCopy, ambreCopy })
        EXPECT_TRUE (kept.existsAsFile()) << kept.getFullPathName();
    EXPECT_TRUE (space().lastFreed() == std::pair (2, (juce::int64) 4000));
    EXPECT_TRUE (space().figures().pack == std::pair (0, (juce::int64) 0));
    EXPECT_TRUE (space().figures().all == std::pair (1, (juce::int64) 700));
    EXPECT_FALSE (bar().removeButton.isEnabled()) << "nothing left to remove";
    EXPECT_TRUE (Accessibility::announcements().contains (juce::String::fromUTF8 ("4 KB freed on disk")));

    // The pack stays; its rows, here and in the other window, are not on disk.
    EXPECT_TRUE (ownedPack ("nacre-pack").id.isNotEmpty());
    EXPECT_EQ (panel().rows.size(), 3);
    EXPECT_FALSE (panel().isLocal (panel().rows[lead]));
    EXPECT_TRUE (panel().describeRow (dry).contains ("not downloaded")) << panel().describeRow (dry);
    EXPECT_FALSE (second.soundsPanel.isLocal (secondRow));

    // A sound asked for again downloads again.
    panel().ensureLocal (lead, false);
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle() && measured() && space().canRemoveSounds(); }, 10000));
    EXPECT_TRUE (nacreLead.existsAsFile());

    // A download of the pack under way when a removal is confirmed stops, and leaves nothing.
    StandInService::Fault slow;
    slow.delayMs = 1500;
    service->setFault ("son", slow);
    const auto harmony = soundOf ("nacre-pack", "Hook/HarmHigh Wet.wav");
    panel().ensureLocal (rowOf ("Hook/HarmHigh Wet.wav"), false);
    ASSERT_TRUE (panel().files.isFetching ({ "nacre-pack", "Hook/HarmHigh Wet.wav" }));
    ASSERT_TRUE (press (bar().removeButton));
    ASSERT_TRUE (press (bar().confirmButton));
    EXPECT_TRUE (panel().files.idle());
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    for (const auto& gone : { nacreLead, harmony })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    EXPECT_TRUE (harmony.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

TEST_F (DiskSpaceFixture, AcrossPacksTheBarShowsTheTotalsAndClearingTakesOnlyTheMatchedCopies)
{
    view->header.searchBox.setText ("Lead", true);
    ASSERT_TRUE (runUntil ([this] { return panel().acrossPacks() && space().shownPack().id.isEmpty(); }));
    ASSERT_TRUE (measured());
    EXPECT_FALSE (bar().removeButton.isVisible());
    EXPECT_EQ (bar().line.getText(), juce::String::fromUTF8 ("On disk: 4.7 KB for all your packs · matched copies 4.3 KB"));

    // Asked and cancelled with Escape, then confirmed.
    ASSERT_TRUE (press (bar().clearButton));
    ASSERT_EQ (bar().question(), DiskSpaceBar::Question::clearCopies);
    EXPECT_TRUE (bar().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (bar().question(), DiskSpaceBar::Question::none);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (nacreCopy.existsAsFile());

    ASSERT_TRUE (press (bar().clearButton));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    for (const auto& gone : { nacreCopy, ambreCopy })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    EXPECT_TRUE (MatchedRenders::folder().isDirectory());
    for (const auto& kept : { nacreLead, nacreDry, ambreLead, notes, readme, outside })
        EXPECT_TRUE (kept.existsAsFile()) << kept.getFullPathName();
    EXPECT_TRUE (space().figures().allCopies == std::pair (0, (juce::int64) 0));
    EXPECT_TRUE (space().figures().all == std::pair (3, (juce::int64) 4700));
    EXPECT_FALSE (bar().clearButton.isEnabled()) << "nothing left to clear";

    // Back on the pack, the remove button is there again.
    view->header.searchBox.setText ({}, true);
    ASSERT_TRUE (runUntil ([this] { return space().shownPack().id == "nacre-pack"; }));
    ASSERT_TRUE (measured());
    EXPECT_TRUE (bar().removeButton.isVisible() && bar().removeButton.isEnabled());
}

namespace
{
    // Saves what the component shows beside the test binary, for people to look at.
    void savePicture (juce::Component& c, const juce::String& name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// The bar's line, its questions and its buttons are whole in both languages, at the smallest and
// the usual size of the window and at every interface scale (the view keeps its size in points),
// and it overlaps nothing else on the page.
TEST_F (DiskSpaceFixture, TheBarsTextsFitInEitherLanguageAtEverySize)
{
    DiskSpace::Figures widest;
    widest.pack = { 1, 888800000 };
    widest.all = { 1, 888800000 };
    widest.allCopies = { 1, 888800000 };

    struct Size { int width, height; };
    for (const auto french : { false, true })
        for (const auto size : { Size { 900, 520 }, Size { 1100, 660 } })
        {
            const auto where = juce::String (french ? "fr " : "en ") + juce::String (size.width) + "x" + juce::String (size.height);
            SCOPED_TRACE (where);
            Lang::fr = french;
            view.reset();
            startView (size.width, size.height);
            show ("nacre-pack");
            ASSERT_TRUE (measured());
            auto& p = panel();

            TextFit::Recorder recorder;
            const auto check = [&] (const juce::String& state)
            {
                SCOPED_TRACE (state);
                p.resized();
                recorder.misses.clear();
                for (const auto scale : InterfaceScale::choices)
                    p.createComponentSnapshot (p.getLocalBounds(), true, scale);
                for (const auto& m : recorder.misses)
                    ADD_FAILURE() << "\"" << m.text << "\" needs " << m.needed << " px, has " << m.available;

                const auto& b = bar();
                EXPECT_TRUE (p.getLocalBounds().reduced (16).contains (b.getBounds())) << b.getBounds().toString();
                for (auto* c : b.getChildren())
                {
                    if (c->isVisible())
                    {
                        EXPECT_TRUE (b.getLocalBounds().contains (c->getBounds())) << c->getBounds().toString();
                        for (auto* other : b.getChildren())
                            EXPECT_FALSE (other != c && other->isVisible() && c->getBounds().intersects (other->getBounds()))
                                << c->getTitle() << " / " << other->getTitle();
                    }
                }
                for (auto* other : { (juce::Component*) &p.hint, (juce::Component*) &p.volume, (juce::Component*) &p.table })
                {
                    EXPECT_FALSE (b.getBounds().intersects (other->getBounds())) << other->getBounds().toString();
                }
                savePicture (p, "disk-" + where.replace (" ", "-") + "-" + state.replace (" ", "-") + ".png");
            };

            check ("figures");
            bar().line.setText (DiskSpaceBar::figuresText (widest, true), juce::dontSendNotification);
            check ("widest figures");
            bar().line.setText (tr (Texts::freeingDisk), juce::dontSendNotification);
            check ("freeing");
            bar().ask (DiskSpaceBar::Question::removeSounds);
            check ("asking to remove");
            bar().cancel();
            bar().ask (DiskSpaceBar::Question::clearCopies);
            check ("asking to clear");
            bar().cancel();
        }
}
