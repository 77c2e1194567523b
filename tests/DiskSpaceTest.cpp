// The space My library's sounds and their matched copies take on disk, and freeing it from the
// sounds page, against the stand-in service.
#include "support/ViewFixture.h"
#include "support/OnDesktop.h"
#include "service/DraggedFiles.h"
#include "stretch/MatchedRenders.h"
#include "ui/InterfaceScale.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"

#include <filesystem>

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
    DiskSpace::Figures none;
    const struct { const DiskSpace::Figures& figures; bool forPack; const char* english; const char* inFrench; } onDisk[] = {
        { f, true, "120 MB on disk", "120 Mo sur le disque" },
        { f, false, "1.2 GB on disk in all", "1,2 Go sur le disque en tout" },
        { none, true, "", "" }, { none, false, "", "" } };   // nothing to say of nothing
    for (const auto fr : { false, true })
    {
        Lang::fr = fr;
        for (const auto& c : onDisk)
            EXPECT_EQ (DiskSpaceBar::onDiskText (c.figures, c.forPack), juce::String::fromUTF8 (fr ? c.inFrench : c.english));
    }
    Lang::fr = false;
    EXPECT_EQ (DiskSpaceBar::figuresText (f), juce::String::fromUTF8 ("All packs: 1.2 GB · matched copies: 300 MB"));
    Lang::fr = true;
    EXPECT_EQ (DiskSpaceBar::figuresText (f), juce::String::fromUTF8 ("Tous les packs : 1,2 Go · copies calées : 300 Mo"));
    Lang::fr = french;
}

namespace
{
    demo::SoundSpec loop (const char* path, const char* layer, const char* version)
    {
        auto s = loopSpec (path, layer, version, 44100 / 4);
        s.key = "C minor";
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

        // The menu the title row's button opens, its items as "text" or "(text)" when disabled,
        // joined by " | ".
        juce::String menuItems()
        {
            juce::StringArray items;
            const auto menu = bar().menu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (! it.getItem().isSeparator)
                    items.add (it.getItem().isEnabled ? it.getItem().text : "(" + it.getItem().text + ")");
            return items.joinIntoString (" | ");
        }

        // Picks an enabled item of that menu, as the menu does once it has gone.
        bool choose (const juce::String& text)
        {
            const auto menu = bar().menu();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().text == text && it.getItem().isEnabled && it.getItem().action != nullptr)
                {
                    it.getItem().action();
                    return flushMessages();
                }
            return false;
        }

        // The bar at rest: hidden, and taking no room from the table.
        bool barAtRest()
        {
            return ! bar().isVisible() && bar().getHeight() == 0 && bar().question() == DiskSpaceBar::Question::none;
        }
    };

    const auto removeItem = juce::String::fromUTF8 ("Remove downloaded sounds…");
    const auto clearItem = juce::String::fromUTF8 ("Clear matched copies…");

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

    // The pack's figure on the info line, the totals in the title row's menu; no bar at the foot.
    EXPECT_EQ (panel().infoLine(), juce::String::fromUTF8 ("120 BPM · C minor · 3 sounds · 4 KB on disk"));
    EXPECT_EQ (menuItems(), juce::String::fromUTF8 ("(All packs: 4.7 KB · matched copies: 4.3 KB)") + " | " + removeItem + " | " + clearItem);
    EXPECT_TRUE (barAtRest());
    EXPECT_TRUE (bar().menuButton.isVisible());

    // A sound downloaded from the page counts once it is there.
    panel().ensureLocal (rowOf ("Hook/HarmHigh Wet.wav"), false);
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }, 10000));
    const auto harmony = soundOf ("nacre-pack", "Hook/HarmHigh Wet.wav");
    ASSERT_TRUE (harmony.existsAsFile());
    ASSERT_TRUE (runUntil ([this] { return space().figures().pack.files == 3 && ! space().isMeasuring(); }, 10000));
    EXPECT_EQ (space().figures().pack.bytes, 4000 + harmony.getSize());
    EXPECT_EQ (space().figures().all.bytes, 4700 + harmony.getSize());
    EXPECT_TRUE (panel().infoLine().endsWith (DiskSpaceBar::sizeText (4000 + harmony.getSize()) + " on disk")) << panel().infoLine();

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

    // The menu's button is on the keyboard's path, with its title and tip; Return and space open
    // the menu.
    OnDesktop window (*view);
    auto& menuButton = bar().menuButton;
    const auto path = juce::KeyboardFocusTraverser().getAllComponents (view.get());
    EXPECT_TRUE (std::find (path.begin(), path.end(), &menuButton) != path.end());
    EXPECT_EQ (menuButton.getTitle(), "Disk space");
    EXPECT_TRUE (menuButton.getTooltip().startsWith ("Disk space")) << menuButton.getTooltip();
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
    {
        menuButton.grabKeyboardFocus();
        ASSERT_TRUE (window.component.getPeer()->handleKeyPress (juce::KeyPress (key)));
        ASSERT_TRUE (flushMessages());
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu for key " << key;
    }

    // Asked from the menu: the bar takes its room from the table, the focus on Cancel. Escape
    // cancels: nothing goes, and the page is as it was.
    const auto tableHeight = panel().table.getHeight();
    menuButton.grabKeyboardFocus();
    ASSERT_TRUE (choose (removeItem));
    ASSERT_EQ (bar().question(), DiskSpaceBar::Question::removeSounds);
    EXPECT_TRUE (bar().isVisible() && bar().getHeight() > 0);
    EXPECT_LT (panel().table.getHeight(), tableHeight);
    EXPECT_TRUE (bar().line.getText().contains ("4 KB")) << bar().line.getText();
    EXPECT_TRUE (bar().cancelButton.hasKeyboardFocus (false));
    ASSERT_TRUE (window.component.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (barAtRest());
    EXPECT_EQ (panel().table.getHeight(), tableHeight);
    EXPECT_TRUE (menuButton.hasKeyboardFocus (false));
    ASSERT_TRUE (settle());
    for (const auto& f : { nacreLead, nacreDry })
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();

    // Cancel does the same.
    ASSERT_TRUE (choose (removeItem));
    ASSERT_TRUE (press (bar().cancelButton));
    EXPECT_TRUE (barAtRest());
    EXPECT_TRUE (nacreLead.existsAsFile());

    // Confirmed: both windows have read the disk by then. The bar says it frees, then goes.
    ASSERT_TRUE (second.soundsPanel.isLocal (secondRow));
    ASSERT_TRUE (panel().isLocal (panel().rows[lead]));
    ASSERT_TRUE (panel().describeRow (dry).contains ("on disk"));
    ASSERT_TRUE (choose (removeItem));
    bar().confirmButton.grabKeyboardFocus();
    bar().confirm();
    EXPECT_EQ (bar().line.getText(), "Freeing the space on disk...");
    EXPECT_TRUE (bar().isVisible() && bar().getHeight() > 0);
    EXPECT_TRUE (menuButton.hasKeyboardFocus (false));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (barAtRest());
    EXPECT_EQ (panel().table.getHeight(), tableHeight);

    for (const auto& gone : { nacreLead, nacreDry })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    for (const auto& kept : { ambreLead, notes, readme, outside, nacreCopy, ambreCopy })
        EXPECT_TRUE (kept.existsAsFile()) << kept.getFullPathName();
    EXPECT_TRUE (space().lastFreed() == std::pair (2, (juce::int64) 4000));
    EXPECT_TRUE (space().figures().pack == std::pair (0, (juce::int64) 0));
    EXPECT_TRUE (space().figures().all == std::pair (1, (juce::int64) 700));
    EXPECT_TRUE (Accessibility::announcements().contains (juce::String::fromUTF8 ("4 KB freed on disk")));
    // Nothing left to remove: the info line says nothing of the disk, the menu's item is off.
    EXPECT_EQ (panel().infoLine(), juce::String::fromUTF8 ("120 BPM · C minor · 3 sounds"));
    EXPECT_EQ (menuItems(), juce::String::fromUTF8 ("(All packs: 0.7 KB · matched copies: 4.3 KB)") + " | " + "(" + removeItem + ")" + " | " + clearItem);
    bar().ask (DiskSpaceBar::Question::removeSounds);
    EXPECT_TRUE (barAtRest());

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
    ASSERT_TRUE (choose (removeItem));
    ASSERT_TRUE (press (bar().confirmButton));
    EXPECT_TRUE (panel().files.idle());
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    for (const auto& gone : { nacreLead, harmony })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    EXPECT_TRUE (harmony.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
}

TEST_F (DiskSpaceFixture, AcrossPacksTheMenuHasTheTotalsAndClearingTakesOnlyTheMatchedCopies)
{
    view->header.searchBox.setText ("Lead", true);
    ASSERT_TRUE (runUntil ([this] { return panel().acrossPacks() && space().shownPack().id.isEmpty(); }));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel().infoLine(), juce::String (panel().rows.size()) + juce::String::fromUTF8 (" sounds · 4.7 KB on disk in all"));
    EXPECT_EQ (menuItems(), juce::String::fromUTF8 ("(All packs: 4.7 KB · matched copies: 4.3 KB)") + " | " + clearItem);
    EXPECT_TRUE (bar().menuButton.isVisible());
    bar().ask (DiskSpaceBar::Question::removeSounds);
    EXPECT_TRUE (barAtRest()) << "no pack to remove the sounds of";

    // Asked and cancelled with Escape, then confirmed.
    ASSERT_TRUE (choose (clearItem));
    ASSERT_EQ (bar().question(), DiskSpaceBar::Question::clearCopies);
    EXPECT_TRUE (bar().line.getText().contains ("4.3 KB")) << bar().line.getText();
    EXPECT_TRUE (bar().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (barAtRest());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (nacreCopy.existsAsFile());

    ASSERT_TRUE (choose (clearItem));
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
    EXPECT_TRUE (barAtRest());
    EXPECT_EQ (menuItems(), juce::String::fromUTF8 ("(All packs: 4.7 KB · matched copies: 0 KB)") + " | " + "(" + clearItem + ")");

    // Back on the pack, its removal is offered again.
    view->header.searchBox.setText ({}, true);
    ASSERT_TRUE (runUntil ([this] { return space().shownPack().id == "nacre-pack"; }));
    ASSERT_TRUE (measured());
    EXPECT_TRUE (menuItems().contains (removeItem));
}

TEST_F (DiskSpaceFixture, APackOfTheSameNameNeitherPlaysNorRemovesTheOthersFile)
{
    // The twin downloads a sound that both packs list at the same size, into the folder they share.
    const juce::String harmony ("Hook/HarmHigh Wet.wav");
    show ("nacre-twin");
    panel().ensureLocal (rowOf (harmony.toRawUTF8()), false);
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }, 10000));
    const auto twins = soundOf ("nacre-twin", harmony);
    ASSERT_TRUE (twins.existsAsFile());
    const auto twinsSize = twins.getSize();
    const auto twinsTime = twins.getLastModificationTime();

    // On Nacre's page that sound is not on disk; a click fetches and plays Nacre's own file.
    show ("nacre-pack");
    ASSERT_TRUE (measured());
    const auto row = rowOf (harmony.toRawUTF8());
    EXPECT_FALSE (panel().isLocal (panel().rows[row]));
    EXPECT_TRUE (space().figures().pack == std::pair (2, (juce::int64) 4000)) << space().figures().pack.files;
    service->clearRequests();
    panel().previews.play (ownedPack ("nacre-pack"), panel().rows[row]);
    ASSERT_TRUE (runUntil ([this, &harmony] { return panel().previews.playing() == SoundFiles::Key { "nacre-pack", harmony }; }, 10000));
    EXPECT_TRUE (processor->isPreviewPlaying());
    juce::StringArray asked;
    for (const auto& r : service->requests())
        if (r.route == "son" && r.params.count ("id") > 0)
            asked.add (r.params.find ("id")->second);
    EXPECT_EQ (asked, juce::StringArray { "nacre-pack" });
    const auto nacres = soundOf ("nacre-pack", harmony);
    EXPECT_NE (nacres, twins);
    EXPECT_TRUE (nacres.existsAsFile());
    EXPECT_TRUE (panel().isLocal (panel().rows[row]));
    EXPECT_EQ (twins.getSize(), twinsSize);
    EXPECT_EQ (twins.getLastModificationTime(), twinsTime);

    // Removing Nacre's downloaded sounds takes Nacre's, and leaves the twin's.
    ASSERT_TRUE (runUntil ([this] { return measured() && space().figures().pack.files == 3; }, 10000));
    ASSERT_TRUE (choose (removeItem));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    for (const auto& gone : { nacres, nacreLead, nacreDry })
        EXPECT_FALSE (gone.exists()) << gone.getFullPathName();
    EXPECT_TRUE (twins.existsAsFile());
    show ("nacre-twin");
    EXPECT_TRUE (panel().isLocal (panel().rows[rowOf (harmony.toRawUTF8())]));
}

TEST_F (DiskSpaceFixture, AFileDraggedIntoAHostStaysUnlessTheFilesUsedInProjectsAreIncluded)
{
    const auto french = Lang::fr;
    Lang::fr = true;
    EXPECT_EQ (DiskSpaceBar::includingText (3), juce::String::fromUTF8 ("Y compris 3 fichiers utilisés dans des projets"));
    EXPECT_EQ (DiskSpaceBar::includingText (1), juce::String::fromUTF8 ("Y compris 1 fichier utilisé dans des projets"));
    Lang::fr = french;
    EXPECT_EQ (DiskSpaceBar::includingText (3), "Including 3 files used in projects");

    // Nothing handed to a host yet: no tick.
    auto& tick = bar().includeUsed;
    ASSERT_TRUE (choose (removeItem));
    EXPECT_FALSE (tick.isVisible());
    bar().cancel();

    // Lead Wet selected (it downloads at its listed size) and dragged onto a track.
    panel().table.selectRow (rowOf ("Verse/Lead Wet.wav"));
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }, 10000));
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel().filesToDrag(), juce::StringArray { nacreLead.getFullPathName() });
    EXPECT_TRUE (DraggedFiles().contains (nacreLead));
    space().refresh();
    ASSERT_TRUE (measured());
    EXPECT_EQ (space().figures().packInProjects.files, 1);
    const auto leadSize = nacreLead.getSize();

    // Asked: the tick says how many files a host was handed, off; the figure is what goes.
    ASSERT_TRUE (choose (removeItem));
    EXPECT_TRUE (tick.isVisible());
    EXPECT_FALSE (tick.getToggleState());
    EXPECT_EQ (tick.getButtonText(), "Including 1 file used in projects");
    EXPECT_TRUE (bar().line.getText().contains ("(" + DiskSpaceBar::sizeText (2500) + ")")) << bar().line.getText();
    EXPECT_FALSE (tick.getBounds().intersects (bar().confirmButton.getBounds()));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (nacreLead.existsAsFile());
    EXPECT_FALSE (nacreDry.exists());
    EXPECT_TRUE (space().lastFreed() == std::pair (1, (juce::int64) 2500));

    // Asked again and ticked: it goes too.
    ASSERT_TRUE (choose (removeItem));
    EXPECT_FALSE (tick.getToggleState()) << "a new question starts unticked";
    ASSERT_TRUE (press (tick));
    EXPECT_TRUE (bar().line.getText().contains ("(" + DiskSpaceBar::sizeText (leadSize) + ")")) << bar().line.getText();
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (nacreLead.exists());

    // A matched copy a host was handed stays from a clear of the copies, unless ticked.
    ASSERT_TRUE (DraggedFiles().add ({ nacreCopy.getFullPathName() }));
    space().refresh();
    ASSERT_TRUE (measured());
    ASSERT_TRUE (choose (clearItem));
    EXPECT_TRUE (tick.isVisible());
    EXPECT_EQ (tick.getButtonText(), "Including 1 file used in projects");
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (nacreCopy.existsAsFile());
    EXPECT_FALSE (ambreCopy.exists());
    ASSERT_TRUE (choose (clearItem));
    ASSERT_TRUE (press (tick));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (nacreCopy.exists());
}

// The record of the files handed to hosts is damaged: any file may be in a project, so a removal
// or a clear keeps every file unless the files used in projects are included.
TEST_F (DiskSpaceFixture, AnUnreadableRecordOfDraggedFilesKeepsEveryFileUnlessTheyAreIncluded)
{
    ASSERT_TRUE (DraggedFiles().add ({ nacreLead.getFullPathName() }));
    ASSERT_TRUE (DraggedFiles().file.replaceWithText ("{\"files\": ["));
    space().refresh();
    ASSERT_TRUE (measured());
    EXPECT_EQ (space().figures().packInProjects.files, 2);
    EXPECT_TRUE (space().figures().copiesInProjects == space().figures().allCopies);

    auto& tick = bar().includeUsed;
    ASSERT_TRUE (choose (removeItem));
    EXPECT_TRUE (tick.isVisible());
    EXPECT_EQ (tick.getButtonText(), "Including 2 files used in projects");
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    ASSERT_TRUE (choose (clearItem));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    for (const auto& kept : { nacreLead, nacreDry, nacreCopy, ambreCopy })
        EXPECT_TRUE (kept.existsAsFile()) << kept.getFullPathName();

    ASSERT_TRUE (choose (clearItem));
    ASSERT_TRUE (press (tick));
    ASSERT_TRUE (press (bar().confirmButton));
    ASSERT_TRUE (measured());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (nacreCopy.exists());
    EXPECT_FALSE (ambreCopy.exists());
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

    // A file that says it holds that many bytes without taking them.
    void growSparse (const juce::File& file, juce::int64 bytes)
    {
        std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) bytes);
    }
}

// The info line with the widest figures, the menu's button, the bar's questions and its freeing
// are whole in both languages, at the smallest and the usual size of the window and at every
// interface scale (the view keeps its size in points), and they overlap nothing else on the page.
TEST_F (DiskSpaceFixture, TheTextsFitInEitherLanguageAtEverySize)
{
    // The widest digits: 888.8 MB for the pack, in all and in matched copies.
    growSparse (nacreDry, 888800000 - 1500 - 700);
    growSparse (nacreCopy, 888800000 - 300);
    // A sound and a copy handed to a host: the questions show their tick.
    ASSERT_TRUE (DraggedFiles().add ({ nacreLead.getFullPathName(), ambreCopy.getFullPathName() }));
    space().refresh();
    ASSERT_TRUE (measured());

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
            ASSERT_TRUE (p.infoLine().endsWith (DiskSpaceBar::sizeText (888800000) + " " + tr (Texts::packOnDisk).fromFirstOccurrenceOf (" ", false, false)))
                << p.infoLine();

            TextFit::Recorder recorder;
            const auto check = [&] (const juce::String& state)
            {
                SCOPED_TRACE (state);
                recorder.misses.clear();
                for (const auto scale : InterfaceScale::choices)
                    p.createComponentSnapshot (p.getLocalBounds(), true, scale);
                for (const auto& m : recorder.misses)
                    ADD_FAILURE() << "\"" << m.text << "\" needs " << m.needed << " px, has " << m.available;

                // The menu's button ends the title row, clear of the title.
                const auto& menu = bar().menuButton;
                const auto page = p.getLocalBounds().reduced (16);
                EXPECT_TRUE (menu.isVisible());
                EXPECT_TRUE (page.contains (menu.getBounds())) << menu.getBounds().toString();
                EXPECT_FALSE (menu.getBounds().intersects (p.titleBox())) << p.titleBox().toString();

                // At rest the bar is hidden and leaves its room to the table: four rows at least in
                // the smallest window.
                const auto& b = bar();
                const auto picture = "disk-" + where.replace (" ", "-") + "-" + state.replace (" ", "-") + ".png";
                if (b.question() == DiskSpaceBar::Question::none && ! space().isFreeing())
                {
                    EXPECT_FALSE (b.isVisible());
                    EXPECT_GE (p.table.getViewport()->getMaximumVisibleHeight(), 4 * p.table.getRowHeight())
                        << p.table.getViewport()->getMaximumVisibleHeight();
                    return savePicture (p, picture);
                }
                EXPECT_TRUE (page.contains (b.getBounds())) << b.getBounds().toString();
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
                for (auto* other : { (juce::Component*) &p.hint, (juce::Component*) &p.volume, (juce::Component*) &p.autoplayButton,
                                     (juce::Component*) &p.table })
                {
                    EXPECT_FALSE (b.getBounds().intersects (other->getBounds())) << other->getBounds().toString();
                }
                savePicture (p, picture);
            };

            check ("figures");
            // A pack with a range of tempos and a longer key: the space on disk takes a line of
            // its own beside the cover.
            const auto kept = p.pack;
            p.pack.bpm = "118-128";
            p.pack.key = "F# minor";
            check ("long info line");
            p.pack = kept;
            bar().ask (DiskSpaceBar::Question::removeSounds);
            ASSERT_EQ (bar().question(), DiskSpaceBar::Question::removeSounds);
            EXPECT_TRUE (bar().includeUsed.isVisible());
            check ("asking to remove");
            bar().cancel();
            bar().ask (DiskSpaceBar::Question::clearCopies);
            ASSERT_EQ (bar().question(), DiskSpaceBar::Question::clearCopies);
            EXPECT_TRUE (bar().includeUsed.isVisible());
            check ("asking to clear");

            // Freeing, until the clear ends; then the copy is there again for the next round.
            bar().confirm();
            ASSERT_TRUE (space().isFreeing());
            check ("freeing");
            ASSERT_TRUE (measured());
            write (nacreCopy, 10);
            growSparse (nacreCopy, 888800000 - 300);
            space().refresh();
            ASSERT_TRUE (measured());

            // Across packs, with every pack's total on the info line.
            view->header.searchBox.setText ("Lead", true);
            ASSERT_TRUE (runUntil ([this] { return space().shownPack().id.isEmpty() && measured(); }));
            ASSERT_TRUE (settle());
            ASSERT_TRUE (p.infoLine().endsWith (tr (Texts::allOnDisk, DiskSpaceBar::sizeText (888800700)))) << p.infoLine();
            check ("across packs");
        }
}
