// My library's sounds table, downloads on demand and the editor's drop check, against the
// stand-in service.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"
#include "service/Favourites.h"
#include "service/KeptLibrary.h"
#include "ui/Strings.h"
#include "stretch/MusicalKey.h"
#include "ui/ErrorText.h"
#include "ui/TextFit.h"
#include "ui/SoundRowPainter.h"
#include "platform/Folders.h"
#include "support/SmallDisk.h"

using namespace testing_support;

namespace
{
    demo::SoundSpec soundFile (const char* path, const char* section, const char* layer, const char* category, const char* version,
                          int bars = 1, juce::int64 frames = 5 * 44100)
    {
        demo::SoundSpec s;
        s.path = path;
        s.name = path;
        s.section = section;
        s.layer = layer;
        s.category = category;
        s.version = version;
        s.key = "A minor";
        s.bpm = 120;
        s.bars = bars;
        s.frames = frames;
        s.seed = (juce::uint32) std::hash<std::string>() (path);
        return s;
    }

    juce::MouseEvent click (juce::Component& c, bool right = false)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                 right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier) : juce::ModifierKeys(),
                                 0.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    }

    struct SoundsFixture : ViewFixture
    {
        // A pack of ten sounds: five loops in two sections (one with a preview), three one-shots,
        // two ad-lib layers.
        void SetUp() override
        {
            ViewFixture::SetUp();
            demo::PackSpec p;
            p.id = "test-pack";
            p.name = "Test Pack";
            p.bpm = "120";
            p.key = "A minor";
            p.genre = "house";
            p.sounds = { soundFile ("Verse/Lead Wet.wav", "Verse", "Lead", "Loops", "Wet", 2),
                         soundFile ("Verse/Lead Dry.wav", "Verse", "Lead", "Loops", "Dry", 2),
                         soundFile ("Hook/HarmHigh Wet.wav", "Hook", "HarmHigh", "Loops", "Wet", 3),
                         soundFile ("Verse/HarmLow Dry.wav", "Verse", "HarmLow", "Loops", "Dry"),
                         soundFile ("FullStack Dry.wav", "", "FullStack", "Loops", "Dry"),
                         soundFile ("Hook/Adlibs Wet.wav", "Hook", "Adlibs", "Loops", "Wet"),
                         soundFile ("Verse/Adlibs Dry.wav", "Verse", "Adlibs", "Loops", "Dry"),
                         soundFile ("One-Shots/Adlib 1 Wet.wav", "", "OneShot Adlibs", "One-Shots", "Wet"),
                         soundFile ("One-Shots/Adlib 2 Dry.wav", "", "OneShot Adlibs", "One-Shots", "Dry"),
                         soundFile ("One-Shots/Adlib 3 Dry.wav", "", "OneShot Adlibs", "One-Shots", "Dry"),
                         soundFile ("Preview/mix.wav", "", "FullStack", "Preview", "Wet") };
            service->addPack (p);
            service->grant ("me@example.com", "test-pack");
            signIn();
            processor->prepareToPlay (44100, 512);
        }

        SoundsPanel& panel() { return view->soundsPanel; }

        void openTestPack()
        {
            startView();
            ASSERT_FALSE (view->storeMode);
            ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() == 4 + extraPacks; }));
            showPack ("test-pack");
        }

        void showPack (const char* id)
        {
            view->grid.selectedId = id;
            view->selectPack (id);
            ASSERT_TRUE (runUntil ([this, id] { return panel().pack.id == id && panel().sounds.size() == 10; }));
        }

        // A second owned pack whose sounds have the same paths as the first one's.
        int extraPacks = 0;
        void addTwinPack()
        {
            const auto all = service->packs();
            auto twin = *std::find_if (all.begin(), all.end(), [] (auto& p) { return p.id == "test-pack"; });
            twin.id = "twin-pack";
            twin.name = "Twin Pack";
            for (auto& sound : twin.sounds)
                sound.seed += 7;
            service->addPack (twin);
            service->grant ("me@example.com", "twin-pack");
            ++extraPacks;
        }

        // An owned pack of many one-bar loops, "Verse/Take 0 Wet.wav" onwards.
        void addBigPack (int sounds, const char* key = "")
        {
            demo::PackSpec big;
            big.id = "big-pack";
            big.name = "Big Pack";
            big.bpm = "120";
            big.key = key;
            big.genre = "house";
            for (int i = 0; i < sounds; ++i)
                big.sounds.push_back (soundFile (("Verse/Take " + std::to_string (i) + " Wet.wav").c_str(), "Verse", "Lead", "Loops", "Wet", 1, 4410));
            service->addPack (big);
            service->grant ("me@example.com", "big-pack");
            ++extraPacks;
        }

        int rowOf (const char* path)
        {
            for (int i = 0; i < panel().rows.size(); ++i)
                if (panel().rows[i].path == path)
                    return i;
            return -1;
        }

        juce::StringArray rowPaths()
        {
            juce::StringArray paths;
            for (const auto& r : panel().rows)
                paths.add (SoundsPanel::isGroupRow (r) ? "group " + juce::String (r.size) : r.path);
            return paths;
        }

        int soundRequests()
        {
            const auto all = service->requests();
            return (int) std::count_if (all.begin(), all.end(), [] (auto& r) { return r.route == "son"; });
        }
    };
}

TEST_F (SoundsFixture, TableListsSoundsWithoutPreviewsAndFoldsTheGroup)
{
    openTestPack();
    auto& p = panel();
    EXPECT_EQ (p.hint.getText(), "Click to preview" + dot + "drag a sound (or a selection) onto a track");

    // Sections in order of first appearance, the empty one left out.
    juce::StringArray sections;
    for (int i = 0; i < p.sectionBox.getNumItems(); ++i)
        sections.add (p.sectionBox.getItemText (i));
    EXPECT_EQ (sections, juce::StringArray ({ "All sections", "Verse", "Hook", "Favourites" }));

    EXPECT_EQ (rowPaths(), juce::StringArray ({ "Verse/Lead Wet.wav", "Verse/Lead Dry.wav", "Hook/HarmHigh Wet.wav",
                                                "Verse/HarmLow Dry.wav", "FullStack Dry.wav", "group 5" }));

    // The group row opens on a click, and a search for ad-libs opens it without one.
    p.cellClicked (5, 3, click (p.table));
    EXPECT_TRUE (p.groupExpanded);
    EXPECT_EQ (p.rows.size(), 11);
    p.cellClicked (5, 3, click (p.table));
    EXPECT_EQ (p.rows.size(), 6);

    // "Dry" keeps exact Dry versions; the group counts what passes.
    p.variantBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (rowPaths(), juce::StringArray ({ "Verse/Lead Dry.wav", "Verse/HarmLow Dry.wav", "FullStack Dry.wav", "group 3" }));
    p.sectionBox.setSelectedId (3, juce::sendNotificationSync);   // Hook
    EXPECT_EQ (rowPaths(), juce::StringArray());
}

// The folded ad-libs' row is no sound: a selection that takes it in keeps, stars and downloads
// only the sounds around it.
TEST_F (SoundsFixture, TheGroupRowInASelectionIsLeftOut)
{
    openTestPack();
    auto& p = panel();
    ASSERT_TRUE (SoundsPanel::isGroupRow (p.rows[5]));

    p.table.selectRangeOfRows (4, 5);
    ASSERT_EQ (p.table.getNumSelectedRows(), 2);
    EXPECT_EQ (p.selectedSoundRows(), std::vector<int> { 4 });
    EXPECT_EQ (p.selectedKeys(), std::vector<SoundsPanel::Key> { SoundsPanel::keyOf (p.rows[4]) });

    const auto starredBefore = processor->session->favourites.size();
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
    EXPECT_TRUE (processor->session->favourites.contains ("test-pack", "FullStack Dry.wav"));
    EXPECT_EQ (processor->session->favourites.size(), starredBefore + 1);

    // The group row alone: nothing to star.
    p.table.selectRow (5);
    EXPECT_TRUE (p.selectedSoundRows().empty());
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
    EXPECT_EQ (processor->session->favourites.size(), starredBefore + 1);
}

TEST_F (SoundsFixture, CellTextsInBothLanguages)
{
    Sound s;
    s.section = "Chorus";
    s.bars = 1;
    EXPECT_EQ (SoundsPanel::cellText (s, 3), "Chorus");
    s.bars = 3;
    EXPECT_EQ (SoundsPanel::cellText (s, 3), "Chorus" + dot + "bar 3");
    Lang::fr = true;
    EXPECT_EQ (SoundsPanel::cellText (s, 3), "Chorus" + dot + "mesure 3");
    Lang::fr = false;

    for (const auto& [seconds, text] : { std::pair { 65.9, "1:05" }, { 9.0, "0:09" }, { 0.0, "0:00" }, { 600.2, "10:00" } })
        EXPECT_EQ (SoundsPanel::formatDuration (seconds), text) << seconds;

    s.bpm = 0;
    EXPECT_EQ (SoundsPanel::cellText (s, 5), "");
    s.bpm = 92;
    EXPECT_EQ (SoundsPanel::cellText (s, 5), "92");
}

// The volume's tip says where the previews play: at the common loudness, moved by the volume from
// its first position, or each sound at its own level with the volume's gain.
TEST_F (SoundsFixture, TheVolumeTipSaysTheLevelThePreviewsPlayAtInBothLanguages)
{
    openTestPack();
    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    EXPECT_EQ (panel().volume.getTooltip(), "Preview volume: every sound at " + minus + "18 LUFS");
    panel().volume.setValue (0.4, juce::sendNotificationSync);
    EXPECT_EQ (panel().volume.getTooltip(), "Preview volume: every sound at " + minus + "24 LUFS");
    EXPECT_FLOAT_EQ (processor->getPreviewGain(), 0.4f);

    Loudness::PreviewLevel own;
    own.common = false;
    EXPECT_EQ (SoundsPanel::volumeTip (own, 0.8f), "Preview volume: every sound at its own level, " + minus + "1.9 dB");
    EXPECT_EQ (SoundsPanel::volumeTip (own, 1.0f), "Preview volume: every sound at its own level, 0 dB");
    EXPECT_EQ (SoundsPanel::volumeTip (own, 0.0f), "Preview volume");
    Loudness::PreviewLevel common;
    common.target = -23.0;
    Lang::fr = true;
    EXPECT_EQ (SoundsPanel::volumeTip (common, 1.0f), juce::String (juce::CharPointer_UTF8 ("Volume d'écoute : chaque son à ")) + minus + "21,1 LUFS");
    EXPECT_EQ (SoundsPanel::volumeTip (own, 0.8f), juce::String (juce::CharPointer_UTF8 ("Volume d'écoute : chaque son à son propre niveau, ")) + minus + "1,9 dB");
    Lang::fr = false;

    // A right-click opens the volume's menu and leaves the volume where it was; its one item,
    // ticked, turns the common loudness off (and the tip says so), then on again.
    // (The menu itself is not shown: a bare X server without a window manager refuses it.)
    panel().volume.setValue (0.8, juce::sendNotificationSync);
    int menus = 0;
    const auto showMenu = std::exchange (panel().volume.onMenu, [&] { ++menus; });
    const auto centre = panel().volume.getLocalBounds().getCentre().toFloat();
    auto rightClick = click (panel().volume, true).withNewPosition (centre.withX (centre.x / 4.0f));
    panel().volume.mouseDown (rightClick);
    panel().volume.mouseDrag (rightClick);
    panel().volume.mouseUp (rightClick);
    EXPECT_EQ (menus, 1);
    EXPECT_FLOAT_EQ ((float) panel().volume.getValue(), 0.8f);
    panel().volume.onMenu = showMenu;

    for (const auto on : { true, false })
    {
        auto menu = panel().volumeMenu();
        juce::PopupMenu::MenuItemIterator items (menu);
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().text, "Every sound at the same loudness");
        EXPECT_EQ (items.getItem().isTicked, on);
        items.getItem().action();
        EXPECT_EQ (processor->api.getSettings().getBoolValue (Loudness::PreviewLevel::commonSetting, true), ! on);
    }
    processor->api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, false);
    panel().updateVolumeTip();
    EXPECT_EQ (panel().volume.getTooltip(), "Preview volume: every sound at its own level, " + minus + "1.9 dB");
}

TEST_F (SoundsFixture, ClickPlaysAgainStopsAnotherSwitchesAndTheEndTurnsTheMarkBack)
{
    openTestPack();
    auto& p = panel();
    const auto lead = rowOf ("Verse/Lead Wet.wav"), harm = rowOf ("Hook/HarmHigh Wet.wav");
    // Off screen and silent: the panel's timer does not run.
    EXPECT_FALSE (p.isTimerRunning());

    // Not on disk yet: the click is remembered until the file arrives, then it plays.
    p.cellClicked (lead, 2, click (p.table));
    EXPECT_EQ (p.stateText (p.rows[lead]), "...");
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().path == "Verse/Lead Wet.wav"; }, 20000));
    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_TRUE (p.isTimerRunning());   // the playing row moves
    EXPECT_EQ (p.stateText (p.rows[lead]), juce::String::fromUTF8 ("\xe2\x9c\x93"));

    // Again: stops. Then the local file plays at once, with no request.
    p.cellClicked (lead, 7, click (p.table));
    EXPECT_TRUE (p.previews.playing().isEmpty());
    EXPECT_FALSE (processor->isPreviewPlaying());
    const auto before = soundRequests();
    p.cellClicked (lead, 1, click (p.table));
    EXPECT_EQ (p.previews.playing().path, "Verse/Lead Wet.wav");
    EXPECT_EQ (soundRequests(), before);

    // Another sound switches to it.
    p.cellClicked (harm, 3, click (p.table));
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().path == "Hook/HarmHigh Wet.wav"; }, 20000));

    // Playing to the end (here: stopped elsewhere) clears the path at the next tick.
    processor->stopPreview();
    p.timerCallback();
    EXPECT_TRUE (p.previews.playing().isEmpty());
    EXPECT_FALSE (p.isTimerRunning());

    // Keys: space plays the selected sound, Escape stops.
    p.table.selectRow (lead);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (p.previews.playing().path, "Verse/Lead Wet.wav");
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (processor->isPreviewPlaying());
}

TEST_F (SoundsFixture, InsideAHostSpaceStaysTheHostsTransportKeyAndReturnPlays)
{
    recreateProcessorAs (juce::AudioProcessor::wrapperType_LV2);
    signIn();
    processor->prepareToPlay (44100, 512);
    openTestPack();
    auto& p = panel();
    const auto lead = rowOf ("Verse/Lead Wet.wav");

    p.table.selectRow (lead);
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (p.previews.playing().isEmpty());

    p.returnKeyPressed (lead);
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().path == "Verse/Lead Wet.wav"; }, 20000));
}

TEST_F (SoundsFixture, ARememberedClickGivesWayToALaterOne)
{
    openTestPack();
    auto& p = panel();
    StandInService::Fault slow;
    slow.delayMs = 400;
    service->setFault ("son", slow);

    p.cellClicked (rowOf ("Verse/Lead Wet.wav"), 2, click (p.table));
    p.cellClicked (rowOf ("Verse/Lead Dry.wav"), 2, click (p.table));
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }));
    EXPECT_EQ (p.previews.playing().path, "Verse/Lead Dry.wav");
}

TEST_F (SoundsFixture, SelectionDownloadsEachSoundOnceAndAWrongSizeIsFetchedAgain)
{
    openTestPack();
    auto& p = panel();

    // Five at once: "..." on each, then "✓" on each.
    p.table.selectRangeOfRows (0, 4);
    ASSERT_EQ (p.table.getNumSelectedRows(), 5);
    EXPECT_EQ ((size_t) p.files.count(), 5u);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ (p.stateText (p.rows[r]), "...");
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }));
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ (p.stateText (p.rows[r]), juce::String::fromUTF8 ("\xe2\x9c\x93")) << r << " " << p.hint.getText();
    EXPECT_EQ (soundRequests(), 5);

    // Painting reads what the rows were last seen to hold: a file gone behind the table's back
    // shows on the next download or render, not by asking the disk at every frame.
    const auto third = processor->api.localFileFor (p.pack, p.rows[2]);
    ASSERT_TRUE (third.moveFileTo (third.withFileExtension ("moved")));
    juce::Image canvas (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (canvas);
    p.paintCell (g, 2, 8, 28, 28, false);
    EXPECT_EQ (p.stateText (p.rows[2]), juce::String::fromUTF8 ("\xe2\x9c\x93"));
    ASSERT_TRUE (third.withFileExtension ("moved").moveFileTo (third));

    // A damaged copy (one byte short) is fetched again; a group row alone starts nothing.
    const auto file = processor->api.localFileFor (p.pack, p.rows[0]);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.replaceWithData (bytes.getData(), bytes.getSize() - 1);
    p.table.deselectAllRows();
    p.table.selectRow (0);
    ASSERT_TRUE (runUntil ([&] { return p.files.idle() && soundRequests() == 6; }));
    EXPECT_EQ (file.getSize(), p.rows[0].size);

    p.table.selectRow (5);
    EXPECT_TRUE (SoundsPanel::isGroupRow (p.rows[5]));
    EXPECT_TRUE (p.files.idle());
    EXPECT_EQ (soundRequests(), 6);
}

// A rebuilt page (a language switch) chooses the same sounds again and scrolls the table to where it
// was, without downloading anything for that selection.
TEST_F (SoundsFixture, ALanguageSwitchKeepsTheSoundsChosenAndTheTablesScroll)
{
    addBigPack (40);
    openTestPack();

    LibraryEditor editor (*processor);
    const auto page = [&editor] () -> SoundsPanel& { return editor.getView()->soundsPanel; };
    ASSERT_TRUE (runUntil ([&] { return editor.getView()->libraryPacks.size() == 4 + extraPacks; }));
    editor.getView()->setMode (false);
    editor.getView()->grid.selectedId = "big-pack";
    editor.getView()->selectPack ("big-pack");
    ASSERT_TRUE (runUntil ([&] { return page().pack.id == "big-pack" && page().rows.size() == 40; }));

    juce::SparseSet<int> chosen;
    chosen.addRange ({ 30, 33 });
    chosen.addRange ({ 36, 37 });
    page().table.setSelectedRows (chosen, juce::dontSendNotification);
    page().table.getViewport()->setViewPosition (0, 500);
    const auto scrolled = page().table.getViewport()->getViewPositionY();
    ASSERT_GT (scrolled, 0);
    const auto before = page().selectedKeys();
    ASSERT_EQ (before.size(), 4u);

    editor.getView()->getProperties().set ("before the switch", true);   // a new view may take the old one's address
    processor->session->setFrench (true);
    ASSERT_TRUE (runUntil ([&] { return ! editor.getView()->getProperties().contains ("before the switch") && page().rows.size() == 40; }));
    ASSERT_TRUE (settle());
    EXPECT_EQ (page().table.getSelectedRows(), chosen);
    EXPECT_EQ (page().selectedKeys(), before);
    EXPECT_EQ (page().table.getViewport()->getViewPositionY(), scrolled);
    EXPECT_EQ (soundRequests(), 0);
    processor->session->setFrench (false);
}

// The tempo typed for when no host gives one belongs to the instance: a rebuilt page shows it and
// matches to it; another pack starts from its own tempo.
TEST_F (SoundsFixture, ARebuiltPageKeepsTheTypedTempo)
{
    addTwinPack();
    openTestPack();

    LibraryEditor editor (*processor);
    const auto page = [&editor] () -> SoundsPanel& { return editor.getView()->soundsPanel; };
    ASSERT_TRUE (runUntil ([&] { return editor.getView()->libraryPacks.size() == 4 + extraPacks; }));
    editor.getView()->setMode (false);
    editor.getView()->grid.selectedId = "test-pack";
    editor.getView()->selectPack ("test-pack");
    ASSERT_TRUE (runUntil ([&] { return page().pack.id == "test-pack" && page().sounds.size() == 10; }));
    ASSERT_FALSE (processor->hostTime().known);
    EXPECT_EQ (page().syncBar.tempoField.getText(), "120");
    page().syncBar.tempoField.setText ("150", juce::sendNotificationSync);
    EXPECT_EQ (page().previews.matching().bpm, 150.0);

    editor.getView()->getProperties().set ("before the switch", true);   // a new view may take the old one's address
    processor->session->setFrench (true);
    ASSERT_TRUE (runUntil ([&] { return ! editor.getView()->getProperties().contains ("before the switch") && page().sounds.size() == 10; }));
    ASSERT_TRUE (settle());
    EXPECT_EQ (page().pack.id, "test-pack");
    EXPECT_EQ (page().syncBar.tempoField.getText(), "150");
    EXPECT_EQ (page().previews.matching().bpm, 150.0);

    editor.getView()->grid.selectedId = "twin-pack";
    editor.getView()->selectPack ("twin-pack");
    ASSERT_TRUE (runUntil ([&] { return page().pack.id == "twin-pack" && page().sounds.size() == 10; }));
    EXPECT_EQ (page().syncBar.tempoField.getText(), "120");
    EXPECT_EQ (page().previews.matching().bpm, 120.0);
    processor->session->setFrench (false);
}

TEST_F (SoundsFixture, ALargeSelectionIsAskedAboutThenDownloadedAFewAtATime)
{
    addBigPack (60, "A minor");
    openTestPack();
    view->grid.selectedId = "big-pack";
    view->selectPack ("big-pack");
    ASSERT_TRUE (runUntil ([this] { return panel().pack.id == "big-pack" && panel().rows.size() == 60; }));
    auto& p = panel();

    // The most downloads under way at once.
    struct Peak : SoundFiles::Listener
    {
        explicit Peak (SoundFiles& f) : files (f) { files.addListener (this); }
        ~Peak() override { files.removeListener (this); }
        void fetchesChanged() override { most = juce::jmax (most, files.running()); }
        SoundFiles& files;
        int most = 0;
    } peak (p.files);

    // Sixty sounds: nothing starts; the hint asks, with their count and size.
    juce::int64 bytes = 0;
    for (const auto& r : p.rows)
        bytes += r.size;
    p.table.selectRangeOfRows (0, p.rows.size() - 1);
    ASSERT_TRUE (flushMessages());
    EXPECT_TRUE (p.files.idle());
    EXPECT_EQ (soundRequests(), 0);
    EXPECT_TRUE (p.fetches.downloadAllButton.isVisible());
    EXPECT_EQ (p.hint.getText(), tr (Texts::askDownload, "60", SelectionFetch::sizeText (bytes)));

    // Another selection takes the question away; selecting all again asks again.
    p.table.selectRow (0);
    EXPECT_FALSE (p.fetches.downloadAllButton.isVisible());
    ASSERT_TRUE (runUntil ([&] { return p.files.idle() && soundRequests() == 1; }));
    p.table.selectRangeOfRows (0, p.rows.size() - 1);
    ASSERT_TRUE (p.fetches.downloadAllButton.isVisible());
    EXPECT_EQ (p.hint.getText(), tr (Texts::askDownload, "59", SelectionFetch::sizeText (bytes - p.rows[0].size)));

    // Yes: the rest come, a few at a time, each once.
    p.fetches.downloadAllButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! p.files.idle(); }));
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }, 20000));
    EXPECT_EQ (soundRequests(), 60);
    EXPECT_EQ (peak.most, SoundFiles::batchSize);
    EXPECT_FALSE (p.fetches.downloadAllButton.isVisible());
    for (const auto& r : p.rows)
        EXPECT_TRUE (processor->api.localFileFor (p.pack, r).existsAsFile()) << r.path;

    // All on disk: selecting them all asks nothing and fetches nothing.
    p.table.deselectAllRows();
    p.table.selectRangeOfRows (0, p.rows.size() - 1);
    ASSERT_TRUE (flushMessages());
    EXPECT_FALSE (p.fetches.downloadAllButton.isVisible());
    EXPECT_EQ (soundRequests(), 60);

    // F stars all sixty with one write, and the windows hear of it once.
    struct Stars : Session::Listener
    {
        void favouritesChanged() override { ++heard; }
        int heard = 0;
    } stars;
    processor->session->addListener (&stars);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
    processor->session->removeListener (&stars);
    EXPECT_EQ (stars.heard, 1);
    Favourites again;
    EXPECT_EQ (again.size(), 60u);
}

TEST (SoundsPanelText, SizesAreWrittenInTheLanguageOfTheInterface)
{
    const auto french = Lang::fr;
    const struct { juce::int64 bytes; const char* english; const char* inFrench; } cases[] = {
        { 1, "1 MB", "1 Mo" }, { 180 * 1000 * 1000, "180 MB", "180 Mo" }, { 1400 * 1000 * 1000, "1.4 GB", "1,4 Go" },
        { (juce::int64) 12 * 1000 * 1000 * 1000, "12 GB", "12 Go" } };
    for (const auto& c : cases)
    {
        Lang::fr = false;
        EXPECT_EQ (SelectionFetch::sizeText (c.bytes), c.english);
        Lang::fr = true;
        EXPECT_EQ (SelectionFetch::sizeText (c.bytes), c.inFrench);
    }
    Lang::fr = french;
}

TEST_F (SoundsFixture, DropCheckListsOnlyLocalSoundsForCopying)
{
    openTestPack();
    view.reset();
    LibraryEditor editor (*processor);
    editor.getView()->setMode (false);
    ASSERT_TRUE (runUntil ([&] { return editor.getView()->libraryPacks.size() == 4; }));
    editor.getView()->grid.selectedId = "test-pack";
    editor.getView()->selectPack ("test-pack");
    auto& p = editor.getView()->soundsPanel;
    ASSERT_TRUE (runUntil ([&] { return p.sounds.size() == 10; }));

    const juce::DragAndDropTarget::SourceDetails details ("divova.tovel.sounds", nullptr, {});
    juce::StringArray files { "stale" };
    bool canMove = true;

    // A group row alone: nothing, and the hint asks to drag again.
    p.table.selectRow (5);
    EXPECT_FALSE (editor.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_TRUE (files.isEmpty());
    EXPECT_FALSE (canMove);
    EXPECT_EQ (p.hint.getText(), "Downloading... drag again in a second.");

    // Two of three selected sounds on disk: those two, for copying only.
    p.table.deselectAllRows();
    p.table.selectRangeOfRows (0, 2);
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }));
    ASSERT_EQ (p.table.getNumSelectedRows(), 3);
    processor->api.localFileFor (p.pack, p.rows[2]).deleteFile();
    canMove = true;
    EXPECT_TRUE (editor.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (files, juce::StringArray (juce::Array<juce::String> { processor->api.localFileFor (p.pack, p.rows[0]).getFullPathName(),
                                           processor->api.localFileFor (p.pack, p.rows[1]).getFullPathName() }));
    EXPECT_FALSE (canMove);
    EXPECT_EQ (p.getDragSourceDescription (p.table.getSelectedRows()), juce::var ("divova.tovel.sounds"));
    EXPECT_TRUE (p.getDragSourceDescription ({}).isVoid());

    // On the Store: nothing, and no message.
    p.hint.setText ("unchanged", juce::dontSendNotification);
    editor.getView()->setMode (true);
    EXPECT_FALSE (editor.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (p.hint.getText(), "unchanged");
}

TEST_F (SoundsFixture, RightClickOffersTheFolderAndThePathOfALocalSound)
{
    openTestPack();
    auto& p = panel();
    EXPECT_EQ (p.menuFor (0).getNumItems(), 0);   // not on disk yet

    p.table.selectRow (0);
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }));
    auto menu = p.menuFor (0);
    ASSERT_EQ (menu.getNumItems(), 2);

    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Show in folder");
    items.getItem().action();
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Copy file path");

    const auto file = processor->api.localFileFor (p.pack, p.rows[0]);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], file.getParentDirectory().getFullPathName());
}

TEST_F (SoundsFixture, LateRepliesExpiredSessionsAndADestroyedPage)
{
    openTestPack();

    // A reply for a pack no longer shown changes nothing: the first request is the slow one, so
    // its reply lands last.
    StandInService::Fault slow;
    slow.delayMs = 300;
    slow.times = 1;
    service->setFault ("pack", slow);
    view->selectPack ("velours");
    view->selectPack ("test-pack");
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel().pack.id, "test-pack");
    EXPECT_EQ (panel().sounds.size(), 10);
    service->clearFaults();

    // The page destroyed while downloads run: they end on disk, nothing else happens.
    panel().table.selectRangeOfRows (0, 2);
    const auto file = processor->api.localFileFor (panel().pack, panel().rows[0]);
    view.reset();
    ASSERT_TRUE (runUntil ([&] { return file.existsAsFile(); }));

    // An expired session during a download: signed out, the sign-in panel shows.
    openTestPack();
    service->expireSessions();
    panel().table.selectRow (3);
    const auto harmLow = processor->api.localFileFor (panel().pack, panel().rows[3]);
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_FALSE (harmLow.exists());
}

TEST_F (SoundsFixture, TheSamePathInTwoPacksIsFetchedAndPlayedForEachPack)
{
    addTwinPack();
    openTestPack();
    auto& p = panel();
    const juce::String lead ("Verse/Lead Wet.wav");
    StandInService::Fault slow;
    slow.delayMs = 600;
    slow.times = 1;

    // Pack A's sound asked to play, then pack B shown: B's row of the same path is not marked as
    // downloading, and A's file arriving neither plays nor marks anything.
    service->setFault ("son", slow);
    p.cellClicked (rowOf ("Verse/Lead Dry.wav"), 2, click (p.table));
    showPack ("twin-pack");
    EXPECT_EQ (p.stateText (p.rows[rowOf ("Verse/Lead Dry.wav")]), "");
    ASSERT_TRUE (settle());
    EXPECT_FALSE (processor->isPreviewPlaying());
    EXPECT_TRUE (p.previews.playing().isEmpty());
    EXPECT_EQ (p.stateText (p.rows[rowOf ("Verse/Lead Dry.wav")]), "");

    // While A's download of a path runs, a click on that path in B fetches B's own file and plays it.
    showPack ("test-pack");
    service->setFault ("son", slow);
    p.cellClicked (rowOf ("Verse/Lead Wet.wav"), 2, click (p.table));
    showPack ("twin-pack");
    p.cellClicked (rowOf ("Verse/Lead Wet.wav"), 2, click (p.table));
    EXPECT_EQ (p.stateText (p.rows[rowOf ("Verse/Lead Wet.wav")]), "...");
    ASSERT_TRUE (settle());
    EXPECT_EQ (soundRequests(), 3);
    EXPECT_EQ (p.previews.playing().packId, "twin-pack");
    EXPECT_EQ (p.previews.playing().path, lead);
    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_TRUE (processor->api.localFileFor (p.pack, p.rows[rowOf ("Verse/Lead Wet.wav")]).existsAsFile());
}

TEST_F (SoundsFixture, LeavingMyLibraryForgetsASoundWaitingForItsFile)
{
    openTestPack();
    auto& p = panel();
    StandInService::Fault slow;
    slow.delayMs = 500;
    slow.times = 1;

    for (const auto* leaveFor : { "Store", "Made to order" })
    {
        const juce::String page (leaveFor);
        view->setMode (false);
        showPack ("test-pack");
        service->setFault ("son", slow);
        p.cellClicked (rowOf (page == "Store" ? "Verse/Lead Wet.wav" : "Verse/Lead Dry.wav"), 2, click (p.table));
        ASSERT_TRUE (p.previews.wanted().path.isNotEmpty()) << leaveFor;

        if (page == "Store")
            view->header.storeTab.triggerClick();
        else
            view->header.customTab.triggerClick();

        ASSERT_TRUE (settle()) << leaveFor;
        EXPECT_FALSE (processor->isPreviewPlaying()) << leaveFor;
        EXPECT_TRUE (p.previews.wanted().isEmpty()) << leaveFor;
        if (page == "Store")
        {
            EXPECT_EQ (view->storeDetail.previewButton.getButtonText(), "Preview");
        }
    }
}

// What the user does to leave the pack or the page stops a playing preview; showing the page
// again as it stands does not.
TEST_F (SoundsFixture, ThePreviewStopsWhenTheUserLeavesItsPackOrPageAndOnlyThen)
{
    addTwinPack();
    openTestPack();
    auto& p = panel();
    const auto lead = rowOf ("Verse/Lead Wet.wav");

    struct Case { const char* what; std::function<void()> act; bool stops; };
    const Case cases[] = {
        { "another pack picked in the grid", [this] { view->grid.onSelect ("twin-pack"); }, true },
        { "the Store tab", [this] { view->header.storeTab.triggerClick(); }, true },
        { "the Made to order tab", [this] { view->header.customTab.triggerClick(); }, true },
        { "a filter that takes the pack away", [this] { view->filterBar.chooseGenre ("trance"); }, true },
        { "the same pack picked again", [this] { view->grid.onSelect ("test-pack"); }, false },
        { "My library's own tab", [this] { view->header.libraryTab.triggerClick(); }, false },
        { "the page shown again", [this] { view->setMode (false); }, false },
        { "the grid read again", [this] { view->refreshGrid(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view->setMode (false);
        view->filterBar.chooseGenre ({});
        showPack ("test-pack");
        p.cellClicked (lead, 2, click (p.table));
        ASSERT_TRUE (runUntil ([&] { return p.previews.isPlaying ({ "test-pack", "Verse/Lead Wet.wav" }); }, 20000));

        c.act();
        ASSERT_TRUE (settle());
        EXPECT_EQ (processor->isPreviewPlaying(), ! c.stops);
        EXPECT_EQ (p.previews.playing().isEmpty(), c.stops);
        p.previews.stop();
    }
}

// The instance's preview outlives its views: a sound asked for plays when its file arrives, even
// once the view that asked was rebuilt, but never after the editor closed.
TEST_F (SoundsFixture, TheInstancesPreviewPlaysASoundThatArrivesUnlessTheEditorClosedMeanwhile)
{
    openTestPack();
    auto& previews = processor->editorState.previews;
    const auto soundAt = [this] (const char* path) { return SoundFiles::Wanted { panel().pack, panel().rows[rowOf (path)] }; };
    StandInService::Fault slow;
    slow.delayMs = 500;
    slow.times = 1;

    for (const bool closeEditor : { false, true })
    {
        const auto wanted = soundAt (closeEditor ? "Verse/Lead Dry.wav" : "Verse/Lead Wet.wav");
        auto editor = std::make_unique<LibraryEditor> (*processor);
        auto& shown = *editor->getView();
        ASSERT_TRUE (runUntil ([&shown] { return shown.libraryPacks.size() >= 4; }));
        shown.setMode (false);
        shown.grid.selectedId = "test-pack";
        shown.selectPack ("test-pack");
        service->setFault ("son", slow);
        previews.play (wanted.pack, wanted.sound);
        ASSERT_EQ (previews.wanted(), wanted.key()) << closeEditor;

        if (closeEditor)
            editor.reset();
        else
            editor->build();

        ASSERT_TRUE (settle()) << closeEditor;
        EXPECT_EQ (processor->isPreviewPlaying(), ! closeEditor) << closeEditor;
        EXPECT_EQ (previews.playing() == wanted.key(), ! closeEditor) << closeEditor;
        previews.stop();
    }
}

TEST_F (SoundsFixture, AnExpiredSessionShowsTheSignInPanelOnceAndAsksForNothingMore)
{
    openTestPack();
    service->expireSessions();
    view->selectPack ("test-pack");   // its sounds are asked for with the dead session

    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    ASSERT_TRUE (settle());
    view->login->emailField.setText ("typing@example.com");

    // Covers load on threads of their own since the view opened; only the service's routes count.
    auto apiRequests = [this]
    {
        juce::StringArray routes;
        for (const auto& r : service->requests())
            if (r.route != "couverture")
                routes.add (r.route);
        return routes;
    };
    const auto sent = apiRequests();

    // The loop this guards against sent about ten requests a second and rebuilt the panel each time.
    runFor (1500);
    EXPECT_EQ (apiRequests(), sent);
    ASSERT_NE (view->login, nullptr);
    EXPECT_EQ (view->login->emailField.getText(), "typing@example.com");
    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_TRUE (view->libraryPacks.isEmpty());
    EXPECT_TRUE (view->grid.packs.isEmpty());
    EXPECT_TRUE (panel().pack.id.isEmpty());
}

//==============================================================================
// Without the network, across packs, favourites, downloads the user can follow and stop.

namespace
{
    struct LibraryFixture : SoundsFixture
    {
        int packRequests (const char* packId)
        {
            const auto all = service->requests();
            return (int) std::count_if (all.begin(), all.end(), [packId] (auto& r)
            {
                const auto id = r.params.find ("id");
                return r.route == "pack" && id != r.params.end() && id->second == packId;
            });
        }

        // The processor and its window again, as after quitting and starting the host, with the
        // session the credential store would give back.
        void restart (const juce::String& token)
        {
            view.reset();
            processor.reset();
            processor = std::make_unique<LibraryProcessor>();
            processor->api.token = token;
            processor->api.email = "me@example.com";
            processor->prepareToPlay (44100, 512);
            view = std::make_unique<LibraryView> (*processor->session, *processor, [] {});
            view->setSize (1100, 660);
        }

        // The service answers every library request with a server error.
        void goOffline()
        {
            // Answers already on their way would say the service is there.
            ASSERT_TRUE (settle());
            StandInService::Fault down;
            down.status = 503;
            for (const auto* route : { "catalogue", "moi", "pack" })
                service->setFault (route, down);
            view->loadLibrary();
            ASSERT_TRUE (runUntil ([this] { return processor->session->isOffline(); }));
            ASSERT_TRUE (settle());
        }

        // Types into the header's search field (whose changes arrive as messages).
        void searchFor (const juce::String& text)
        {
            view->header.searchBox.setText (text, true);
            ASSERT_TRUE (runUntil ([&] { return panel().query == text; }));
        }

        juce::File partFilesIn (const juce::File& folder)
        {
            const auto parts = folder.findChildFiles (juce::File::findFiles, true, "*.part");
            return parts.isEmpty() ? juce::File() : parts[0];
        }
    };

    // Saves what the view shows beside the test binary, for people to look at.
    void savePicture (juce::Component& c, const char* name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (LibraryFixture, MyLibraryOpensFromTheKeptCopyWithoutTheServiceAndRefreshesWhenItIsBack)
{
    openTestPack();
    auto* p = &panel();
    p->table.selectRow (rowOf ("Verse/Lead Wet.wav"));
    ASSERT_TRUE (runUntil ([&] { return p->files.idle(); }));
    ASSERT_TRUE (coversArrived());
    const auto token = processor->api.token;
    const auto port = service->listeningPort();

    // The service goes away; the host starts again.
    service->stop();
    restart (token);
    ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() == 4; }, 15000));
    EXPECT_FALSE (view->storeMode);
    EXPECT_EQ (view->login, nullptr);
    EXPECT_TRUE (view->header.offlineBadge.isVisible());
    EXPECT_EQ (view->header.offlineBadge.getText(), "Offline");
    EXPECT_TRUE (view->header.offlineBadge.getTooltip().contains ("can't be reached")) << view->header.offlineBadge.getTooltip();
    EXPECT_TRUE (view->getLocalBounds().contains (view->header.offlineBadge.getBounds()));

    // The pack's sounds come from the kept copy; its cover from the disk cache.
    showPack ("test-pack");
    p = &panel();
    ASSERT_TRUE (coversArrived());
    EXPECT_TRUE (view->covers["test-pack"].isValid());

    // The sound on disk plays and drags as online.
    const auto lead = rowOf ("Verse/Lead Wet.wav"), dry = rowOf ("Verse/Lead Dry.wav");
    p->cellClicked (lead, 2, click (p->table));
    EXPECT_TRUE (processor->isPreviewPlaying());
    p->table.selectRow (lead);
    EXPECT_EQ (p->filesToDrag(), juce::StringArray (processor->api.localFileFor (p->pack, p->rows[lead]).getFullPathName()));
    EXPECT_EQ (p->menuFor (lead).getNumItems(), 2);

    // One not on disk says that it needs the network, and starts nothing.
    p->cellClicked (dry, 2, click (p->table));
    EXPECT_EQ (p->hint.getText(), "Not on this computer yet: it needs the network.");
    p->table.selectRow (dry);
    EXPECT_TRUE (p->files.idle());
    EXPECT_TRUE (p->filesToDrag().isEmpty());
    EXPECT_EQ (p->stateText (p->rows[dry]), "");
    savePicture (*view, "library-offline.png");

    // The Store says it is offline, with Retry.
    view->setMode (true);
    EXPECT_EQ (view->grid.emptyText, "The Store can't be reached right now.");
    EXPECT_TRUE (view->retryButton.isVisible());

    // The service is back: Retry reads the Store again, the badge goes, My library is read again.
    ASSERT_EQ (service->start (port), port);
    service->clearRequests();
    view->retryButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return ! view->storePacks.isEmpty() && ! processor->session->isOffline(); }, 15000));
    EXPECT_FALSE (view->header.offlineBadge.isVisible());
    EXPECT_FALSE (view->retryButton.isVisible());
    ASSERT_TRUE (runUntil ([this] { const auto r = service->requests(); return std::any_of (r.begin(), r.end(), [] (auto& q) { return q.route == "moi"; }); }));

    // ...and the sound that needed the network downloads now.
    view->setMode (false);
    showPack ("test-pack");
    p = &panel();
    p->cellClicked (rowOf ("Verse/Lead Dry.wav"), 2, click (p->table));
    ASSERT_TRUE (runUntil ([&] { return p->previews.playing().path == "Verse/Lead Dry.wav"; }, 20000));
}

TEST_F (LibraryFixture, AnAnswerThatIsNoDocumentKeepsTheKeptLibraryAndOnePacksErrorStaysThatPacks)
{
    openTestPack();
    ASSERT_TRUE (settle());
    const auto token = processor->api.token;
    const auto keptFolder = KeptLibrary::defaultFolder();
    const auto keptFiles = [&]
    {
        juce::StringArray texts;
        for (const auto& f : keptFolder.findChildFiles (juce::File::findFiles, true, "*.json"))
            texts.add (f.getFileName() + ": " + f.loadFileAsString());
        texts.sort (false);
        return texts.joinIntoString ("\n");
    };
    const auto before = keptFiles();
    ASSERT_TRUE (before.contains ("test-pack"));
    juce::Array<Sound> keptSounds;
    ASSERT_TRUE (KeptLibrary().readSounds ("test-pack", keptSounds));
    ASSERT_EQ (keptSounds.size(), 11);

    // A success that is no JSON document: an HTML page with 200, a PHP warning before the JSON.
    StandInService::Fault page, warning;
    page.status = 200;
    page.html = true;
    warning.before = "<br />\n<b>Warning</b>:  Undefined index: id in /var/www/api.php on line 12<br />\n";
    for (const auto& [name, fault] : { std::pair { "an HTML page", page }, std::pair { "a warning first", warning } })
    {
        service->setFault ("moi", fault);
        service->setFault ("pack", fault);
        view->loadLibrary();
        bool answered = false, ok = true;
        processor->session->readSounds ("test-pack", [&] (bool o, const juce::Array<Sound>&, const ServiceError&) { ok = o; answered = true; });
        ASSERT_TRUE (runUntil ([&] { return answered; }));
        ASSERT_TRUE (settle());
        EXPECT_FALSE (ok) << name;
        EXPECT_TRUE (keptFiles() == before) << name << ": the kept library changed";
        EXPECT_EQ (view->libraryPacks.size(), 4) << name;
        EXPECT_FALSE (processor->session->isOffline()) << name;

        // Started again with that answer: the kept library shows.
        restart (token);
        ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() == 4; }, 15000)) << name;
        ASSERT_TRUE (settle());
        EXPECT_TRUE (keptFiles() == before) << name << ": the kept library changed";
    }
    service->clearFaults();

    // One pack's server error is that pack's: the service is not offline, and the sounds of the
    // others still download.
    StandInService::Fault broken;
    broken.status = 500;
    broken.times = 1;
    service->setFault ("pack", broken);
    ASSERT_TRUE (settle());
    bool answered = false;
    ServiceError error;
    processor->session->readSounds ("some-other-pack", [&] (bool, const juce::Array<Sound>&, const ServiceError& e) { error = e; answered = true; });
    ASSERT_TRUE (runUntil ([&] { return answered; }));
    EXPECT_EQ (error.status, 500);
    EXPECT_FALSE (processor->session->isOffline());
    EXPECT_FALSE (view->header.offlineBadge.isVisible());
    showPack ("test-pack");
    panel().cellClicked (rowOf ("Verse/Lead Dry.wav"), 2, click (panel().table));
    ASSERT_TRUE (runUntil ([&] { return panel().previews.playing().path == "Verse/Lead Dry.wav"; }, 20000));
}

TEST_F (LibraryFixture, PartFilesACrashLeftAreRemovedAfterADay)
{
    openTestPack();
    const auto row = rowOf ("Verse/Lead Dry.wav");
    const auto target = processor->api.localFileFor (panel().pack, panel().rows[row]);
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    const auto old = target.getSiblingFile ("Lead Wet.wav.0123456789ab.part");
    const auto recent = target.getSiblingFile ("Lead Wet.wav.ba9876543210.part");
    ASSERT_TRUE (old.replaceWithText ("half a sound") && recent.replaceWithText ("a sound being written"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (25)));
    ASSERT_TRUE (recent.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (23)));

    panel().table.selectRow (row);
    ASSERT_TRUE (runUntil ([&] { return panel().files.idle() && target.existsAsFile(); }));
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
}

TEST_F (LibraryFixture, TheServiceComingBackIsNoticedByThePoll)
{
    openTestPack();
    EXPECT_FALSE (processor->session->isPolling());
    goOffline();
    EXPECT_TRUE (processor->session->isPolling());
    EXPECT_TRUE (view->header.offlineBadge.isVisible());
    EXPECT_TRUE (view->header.offlineBadge.getTooltip().contains ("503")) << view->header.offlineBadge.getTooltip();
    EXPECT_EQ (view->libraryPacks.size(), 4);

    // A tick of the session's timer while the service still fails changes nothing; one after it
    // answers again brings everything back.
    processor->session->poll();
    ASSERT_TRUE (settle());
    EXPECT_TRUE (processor->session->isOffline());
    service->clearFaults();
    processor->session->poll();
    ASSERT_TRUE (runUntil ([this] { return ! processor->session->isOffline() && ! view->header.offlineBadge.isVisible(); }));
    EXPECT_FALSE (processor->session->isPolling());
}

TEST_F (LibraryFixture, AnExpiryWhileOfflineKeepsTheLocalLibraryAndSigningOutForgetsIt)
{
    openTestPack();
    goOffline();

    // A request met an expired session meanwhile: the files are still the user's.
    processor->session->expire();
    ASSERT_TRUE (settle());
    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_EQ (view->login, nullptr);
    EXPECT_FALSE (view->storeMode);
    EXPECT_EQ (view->libraryPacks.size(), 4);
    showPack ("test-pack");

    // Once the service answers, the ended session shows: the sign-in panel.
    service->clearFaults();
    processor->session->retry();
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    EXPECT_TRUE (view->libraryPacks.isEmpty());

    // Signing out forgets the kept copy; the downloaded files stay.
    signIn();
    processor->session->signedIn();
    view->setMode (false);
    ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() == 4; }));
    showPack ("test-pack");
    panel().table.selectRow (0);
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }));
    const auto kept = processor->session->kept.folder;
    const auto file = processor->api.localFileFor (panel().pack, panel().rows[0]);
    ASSERT_TRUE (kept.getChildFile ("packs.json").existsAsFile());
    view->header.signOutButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return processor->api.token.isEmpty(); }));
    EXPECT_FALSE (kept.exists());
    EXPECT_TRUE (file.existsAsFile());
    juce::Array<Pack> none;
    EXPECT_FALSE (processor->session->kept.readPacks ("me@example.com", none));
}

// A download asked under a session that ended meanwhile meets a 401 once another session holds
// the client: that one stays. A refusal of the session in place still ends it.
TEST_F (LibraryFixture, ALateRefusalOfAnEarlierSessionEndsNothing)
{
    openTestPack();
    StandInService::Fault refused;
    refused.expireSession = true;
    refused.times = 1;
    service->setFault ("son", refused);
    panel().table.selectRow (0);
    ASSERT_FALSE (panel().files.idle());

    // The answer reaches this thread only after the client holds another session.
    const auto newer = juce::String (service->signIn ("me@example.com"));
    processor->api.token = newer;
    ASSERT_TRUE (runUntil ([this] { return panel().files.idle(); }));
    ASSERT_TRUE (settle());
    EXPECT_EQ (processor->api.token, newer);
    EXPECT_EQ (view->login, nullptr);

    service->expireSessions();
    panel().table.selectRow (1);
    ASSERT_TRUE (runUntil ([this] { return processor->api.token.isEmpty(); }));
}

TEST_F (LibraryFixture, SearchListsTheMatchingSoundsOfEveryOwnedPack)
{
    addTwinPack();
    demo::PackSpec accents;
    accents.id = "accents";
    accents.name = juce::String::fromUTF8 ("P\xc3\xa2le \xc3\x89" "cho").toStdString();
    accents.bpm = "90";
    accents.key = "C minor";
    auto chorus = soundFile ("Refrain/Ete Wet.wav", "Refrain", "Lead", "Loops", "Wet");
    chorus.name = juce::String::fromUTF8 ("Refrain \xc3\x89t\xc3\xa9").toStdString();
    accents.sounds = { chorus };
    service->addPack (accents);
    service->grant ("me@example.com", "accents");
    ++extraPacks;
    openTestPack();
    auto& p = panel();
    const auto ownRows = rowPaths();
    const auto packColumn = 10;
    EXPECT_FALSE (p.table.getHeader().isColumnVisible (packColumn));

    // Several words, every one needed, anywhere in the sound or its pack; packs never opened are
    // read in the background.
    searchFor ("twin lead WET");
    ASSERT_TRUE (runUntil ([&] { return ! processor->session->readingSounds() && p.rows.size() == 1; }, 15000));
    EXPECT_EQ (p.rows[0].path, "Verse/Lead Wet.wav");
    EXPECT_EQ (p.packOf (p.rows[0]).name, "Twin Pack");
    EXPECT_TRUE (p.table.getHeader().isColumnVisible (packColumn));

    // Accents and case do not matter, either way.
    searchFor (juce::String::fromUTF8 ("ETE p\xc3\xa2le"));
    ASSERT_EQ (p.rows.size(), 1);
    EXPECT_EQ (p.packOf (p.rows[0]).id, "accents");
    searchFor ("refrain echo");
    EXPECT_EQ (p.rows.size(), 1);

    // A word found in two packs lists both, each with its pack.
    searchFor ("lead dry verse");
    juce::StringArray twins;
    for (const auto& r : p.rows)
        if (r.path == "Verse/Lead Dry.wav" && r.packId.contains ("-pack"))
            twins.add (p.packOf (r).id);
    EXPECT_EQ (twins, juce::StringArray ({ "test-pack", "twin-pack" }));
    for (const auto& r : p.rows)
        EXPECT_TRUE (SoundSearch::fold (r.name + r.layer + r.section + p.packOf (r).name).find ("verse") != std::string::npos) << r.path;

    // A result plays, downloads into its own pack's folder, drags and has its menu.
    searchFor ("twin lead dry verse");
    ASSERT_EQ (p.rows.size(), 1);
    p.cellClicked (0, 2, click (p.table));
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().packId == "twin-pack"; }, 20000));
    const auto twinFile = processor->api.localFileFor (p.packOf (p.rows[0]), p.rows[0]);
    EXPECT_TRUE (twinFile.existsAsFile());
    EXPECT_TRUE (twinFile.getFullPathName().contains ("Twin Pack"));
    p.table.selectRow (0);
    EXPECT_EQ (p.filesToDrag(), juce::StringArray (twinFile.getFullPathName()));
    EXPECT_EQ (p.menuFor (0).getNumItems(), 2);

    // Each other pack was asked for once, however many keystrokes.
    EXPECT_EQ (packRequests ("twin-pack"), 1);
    EXPECT_EQ (packRequests ("accents"), 1);

    // Cleared, the selected pack's sounds are back.
    searchFor ({});
    EXPECT_EQ (rowPaths(), ownRows);
    EXPECT_FALSE (p.table.getHeader().isColumnVisible (packColumn));
    EXPECT_EQ (p.pack.id, "test-pack");
}

TEST_F (LibraryFixture, AStarOrASettingThatCannotBeWrittenIsSaidOnTheHintLine)
{
    openTestPack();
    auto& p = panel();
    const auto folder = Favourites::defaultFile().getParentDirectory();
    const auto autoplay = processor->api.getSettings().getBoolValue ("autoplay", false);
    {
        const auto readOnly = MountedFolder::readOnly (folder);
        SKIP_UNLESS_MOUNTED (readOnly);

        p.table.selectRow (rowOf ("Verse/Lead Wet.wav"));
        EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
        EXPECT_TRUE (processor->session->favourites.contains ("test-pack", "Verse/Lead Wet.wav")) << "the star shows";
        const auto cannotWrite = tr (Texts::errorCannotWrite, folder.getFullPathName());
        EXPECT_EQ (p.hint.getText(), tr (Texts::starsNotSaved, cannotWrite));

        // Stars written again, a setting that is not: the settings say so.
        readOnly->unmount();
        p.table.selectRow (rowOf ("Hook/HarmHigh Wet.wav"));
        EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
        EXPECT_FALSE (p.hint.getText().contains (cannotWrite)) << p.hint.getText();
        const auto again = MountedFolder::readOnly (folder);
        // A value that changes, whatever it was: an unchanged one is not written at all.
        processor->api.getSettings().setValue ("autoplay", ! autoplay);
        ASSERT_TRUE (runUntil ([&] { return p.hint.getText() == tr (Texts::settingsNotSaved, cannotWrite); }, 15000)) << p.hint.getText();
    }
    processor->api.getSettings().setValue ("autoplay", autoplay);
    ASSERT_TRUE (runUntil ([&] { return ! p.hint.getText().contains (tr (Texts::errorCannotWrite, folder.getFullPathName())); }));
    EXPECT_EQ (Favourites().size(), 2u);
}

TEST_F (LibraryFixture, FavouritesSpanPacksAndSurviveARestart)
{
    // A star for a sound of a pack this account no longer has: kept as it is.
    const auto file = Favourites::defaultFile();
    ASSERT_TRUE (KeptLibrary::replaceAtomically (file, R"({"favourites":[{"pack":"gone","path":"Old/Sound.wav"}]})"));
    processor.reset();
    processor = std::make_unique<LibraryProcessor>();
    signIn();
    addTwinPack();
    openTestPack();
    auto& p = panel();

    // The star column, and the F key on a selection.
    const auto starColumn = 9;
    p.cellClicked (rowOf ("Verse/Lead Wet.wav"), starColumn, click (p.table));
    EXPECT_TRUE (processor->session->favourites.contains ("test-pack", "Verse/Lead Wet.wav"));
    EXPECT_TRUE (p.previews.playing().isEmpty());   // a star is not a play
    p.table.selectRow (rowOf ("Hook/HarmHigh Wet.wav"));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
    EXPECT_TRUE (processor->session->favourites.contains ("test-pack", "Hook/HarmHigh Wet.wav"));
    showPack ("twin-pack");
    p.table.selectRow (rowOf ("Verse/Lead Dry.wav"));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('F')));

    // "Favourites" in the section box lists them, from every pack.
    auto& box = p.sectionBox;
    EXPECT_EQ (box.getItemText (box.indexOfItemId (SoundsPanel::favouritesId)), "Favourites");
    box.setSelectedId (SoundsPanel::favouritesId, juce::sendNotificationSync);
    ASSERT_TRUE (runUntil ([&] { return p.rows.size() == 3; }));

    // The selection stayed on its sound; again on two of them: unstarred.
    ASSERT_EQ (p.table.getNumSelectedRows(), 1);
    EXPECT_EQ (p.rows[p.table.getSelectedRow()].packId, "twin-pack");
    p.table.deselectAllRows();
    p.table.selectRangeOfRows (0, 1);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('f')));
    EXPECT_EQ (p.rows.size(), 1);

    // After a restart, the same stars, and the unknown one still in the file.
    const auto token = processor->api.token;
    restart (token);
    EXPECT_TRUE (processor->session->favourites.contains ("twin-pack", "Verse/Lead Dry.wav"));
    EXPECT_FALSE (processor->session->favourites.contains ("test-pack", "Verse/Lead Wet.wav"));
    EXPECT_TRUE (processor->session->favourites.contains ("gone", "Old/Sound.wav"));
    EXPECT_EQ (processor->session->favourites.size(), 2u);
}

TEST_F (LibraryFixture, ADownloadShowsItsShareAndStopsWithoutLeavingAFile)
{
    openTestPack();
    auto& p = panel();
    StandInService::Fault stall;
    stall.stallMs = 4000;   // half the sound, then a long wait
    service->setFault ("son", stall);

    const auto lead = rowOf ("Verse/Lead Wet.wav");
    p.cellClicked (lead, 2, click (p.table));
    EXPECT_EQ (p.hint.getText(), "1 download running (Esc cancels)");
    ASSERT_TRUE (runUntil ([&] { return p.stateText (p.rows[lead]).endsWith ("%"); }, 10000));
    EXPECT_NE (p.stateText (p.rows[lead]), "100%");
    const auto folder = processor->api.localFileFor (p.pack, p.rows[lead]).getParentDirectory();
    EXPECT_NE (partFilesIn (folder), juce::File());

    // Right-click: Cancel download.
    auto menu = p.menuFor (lead);
    ASSERT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Cancel download");
    items.getItem().action();
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }, 3000));
    EXPECT_EQ (p.stateText (p.rows[lead]), "");
    EXPECT_FALSE (processor->api.localFileFor (p.pack, p.rows[lead]).exists());
    EXPECT_EQ (partFilesIn (folder), juce::File());
    EXPECT_FALSE (processor->isPreviewPlaying());
    EXPECT_EQ (p.hint.getText(), "Click to preview" + dot + "drag a sound (or a selection) onto a track");

    // Two at once are counted; Escape stops both.
    p.table.selectRangeOfRows (0, 1);
    EXPECT_EQ (p.hint.getText(), "2 downloads running (Esc cancels)");
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (runUntil ([&] { return p.files.idle(); }, 3000));
    EXPECT_FALSE (processor->api.localFileFor (p.pack, p.rows[0]).exists());
    EXPECT_FALSE (processor->api.localFileFor (p.pack, p.rows[1]).exists());
    ASSERT_TRUE (settle());
    EXPECT_EQ (partFilesIn (folder), juce::File());
}

TEST_F (LibraryFixture, TheFitFiltersKeepTheSoundsThatFitTheProjectsKeyAndTempoAndFollowThem)
{
    // Sounds named by their key and tempo; the pack's own tempo, 120, is the typed one at first.
    demo::PackSpec fit;
    fit.id = "fit-pack";
    fit.name = "Fit Pack";
    fit.bpm = "120";
    fit.key = "A minor";
    fit.genre = "house";
    const std::pair<const char*, int> keysAndTempos[] { { "A minor", 120 }, { "C major", 60 }, { "B minor", 240 },
                                                        { "D minor", 126 }, { "E minor", 130 }, { "F# minor", 100 } };
    for (const auto& [key, bpm] : keysAndTempos)
    {
        auto s = soundFile (("Fit/" + std::string (key) + " " + std::to_string (bpm) + ".wav").c_str(), "Fit", "Lead", "Loops", "Wet", 1, 4410);
        s.key = key;
        s.bpm = bpm;
        fit.sounds.push_back (s);
    }
    auto hit = soundFile ("One-Shots/Hit A minor.wav", "", "OneShot Adlibs", "One-Shots", "Wet", 1, 4410);
    hit.bpm = 0;
    fit.sounds.push_back (hit);
    service->addPack (fit);
    service->grant ("me@example.com", "fit-pack");
    ++extraPacks;

    openTestPack();
    auto& p = panel();
    view->grid.selectedId = "fit-pack";
    view->selectPack ("fit-pack");
    ASSERT_TRUE (runUntil ([&] { return p.pack.id == "fit-pack" && p.sounds.size() == 7; }));
    p.syncBar.keyBox.setSelectedId (MusicalKey::all().indexOf (MusicalKey::parse ("A minor")) + 2, juce::sendNotificationSync);

    const auto shown = [&]
    {
        juce::StringArray names;
        for (const auto& r : p.rows)
            if (r.packId == "fit-pack" || r.packId == "test-pack" || r.group)
                names.add (SoundsPanel::isGroupRow (r) ? "group " + juce::String (r.size) : r.path.fromFirstOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false));
        return names.joinIntoString (", ");
    };
    EXPECT_EQ (p.rows.size(), 7);

    // The key, its relative key and two semitones away; the one-shot in A minor too.
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shown(), "A minor 120, C major 60, B minor 240, group 1");
    // And loops within 8 % of 120, of half or twice it; a one-shot fits any tempo.
    p.fitsTempoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shown(), "A minor 120, C major 60, B minor 240, group 1");
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shown(), "A minor 120, C major 60, B minor 240, D minor 126, group 1");
    view->setSize (900, 520);
    savePicture (*view, "library-fits.png");
    view->setSize (1600, 800);
    savePicture (*view, "library-fits-wide.png");

    // The filters follow a new tempo and a new key.
    p.syncBar.tempoField.setText ("65", juce::sendNotification);
    EXPECT_EQ (shown(), "A minor 120, C major 60, D minor 126, E minor 130, group 1");
    p.fitsTempoButton.triggerClick();
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    p.syncBar.keyBox.setSelectedId (MusicalKey::all().indexOf (MusicalKey::parse ("D minor")) + 2, juce::sendNotificationSync);
    EXPECT_EQ (shown(), "D minor 126, E minor 130");

    // Across packs: the test pack's sounds, all in A minor, are left out.
    searchFor ("lead");
    ASSERT_TRUE (runUntil ([&] { return ! processor->session->readingSounds(); }, 15000));
    p.applyFilters();
    EXPECT_EQ (shown(), "D minor 126, E minor 130");
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (p.rows.size(), 5);

    // A rebuilt view of the instance keeps the filters.
    EditorState kept (*processor->session, *processor);
    {
        LibraryView before (*processor->session, *processor, [] {}, &kept);
        before.soundsPanel.setFits (false, true);
    }
    LibraryView after (*processor->session, *processor, [] {}, &kept);
    EXPECT_FALSE (after.soundsPanel.fitsKeyButton.getToggleState());
    EXPECT_TRUE (after.soundsPanel.fitsTempoButton.getToggleState());
}

TEST_F (SoundsFixture, AutoplayFollowsTheArrowKeysWithOnePreviewAtATime)
{
    openTestPack();
    auto& p = panel();
    const auto lead = rowOf ("Verse/Lead Wet.wav"), dry = rowOf ("Verse/Lead Dry.wav");
    ASSERT_EQ (dry, lead + 1);

    // Off at first: moving the selection plays nothing.
    EXPECT_FALSE (p.autoplayButton.getToggleState());
    p.table.selectRow (lead);
    p.table.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (p.table.getSelectedRow(), dry);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (p.previews.playing().isEmpty());

    // On, the keys play the sound they select, once its file is there, and only that one.
    p.autoplayButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (processor->session->api.getSettings().getBoolValue ("autoplay", false));
    p.table.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().path == "Verse/Lead Wet.wav"; }, 20000));
    p.table.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_TRUE (runUntil ([&] { return p.previews.playing().path == "Verse/Lead Dry.wav"; }, 20000));
    EXPECT_TRUE (processor->isPreviewPlaying());
    // Back up: the file is on disk and plays at once, in place of the last.
    p.table.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (p.previews.playing().path, "Verse/Lead Wet.wav");
    EXPECT_TRUE (p.previews.wanted().isEmpty());

    // Kept in the settings: a new page starts with it on.
    view.reset();
    startView();
    EXPECT_TRUE (view->soundsPanel.autoplayButton.getToggleState());
}

TEST_F (SoundsFixture, TheShapeControlsShapeThePreviewAndTheDraggedCopyAndARebuiltPageShowsThemAgain)
{
    openTestPack();
    EditorState kept (*processor->session, *processor);
    auto before = std::make_unique<LibraryView> (*processor->session, *processor, [] {}, &kept);
    before->setSize (1100, 660);
    before->setMode (false);
    ASSERT_TRUE (runUntil ([&] { return before->libraryPacks.size() == 4; }));
    before->grid.selectedId = "test-pack";
    before->selectPack ("test-pack");
    auto* p = &before->soundsPanel;
    ASSERT_TRUE (runUntil ([&] { return p->sounds.size() == 10; }));
    const auto lead = rowOf ("Verse/Lead Wet.wav");

    // Reversed, three semitones up, then half time; double time takes half time's place.
    p->shapeBar.reverseButton.setToggleState (true, juce::sendNotificationSync);
    p->shapeBar.pitchBox.setSelectedItemIndex (Stretch::Shape::maxPitch + 3, juce::sendNotificationSync);
    p->shapeBar.halfButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->previews.shape().lengthFactor == 2.0; }));
    EXPECT_EQ (p->previews.shape(), (Stretch::Shape { true, 3, 2.0 }));
    p->shapeBar.doubleButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return p->previews.shape().lengthFactor == 0.5; }));
    EXPECT_FALSE (p->shapeBar.halfButton.getToggleState());
    EXPECT_EQ (p->previews.matching().targetFor (p->pack, p->rows[lead]).semitones, 3);

    // The preview plays in that shape, and the drag carries a copy of it, named so.
    p->cellClicked (lead, 2, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0, &p->table, &p->table,
                                               juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    ASSERT_TRUE (runUntil ([&] { return p->previews.playing().path == "Verse/Lead Wet.wav"; }, 20000));
    p->table.selectRow (lead);
    juce::StringArray dragged;
    ASSERT_TRUE (runUntil ([&] { dragged = p->filesToDrag(); return ! dragged.isEmpty(); }, 30000));
    EXPECT_TRUE (dragged[0].endsWith ("+3 st rev double.wav")) << dragged[0];
    // The row says how far the sound is moved in all, the pitch with the key's move.
    p->syncBar.keyBox.setSelectedId (MusicalKey::all().indexOf (MusicalKey::parse ("B minor")) + 2, juce::sendNotificationSync);
    EXPECT_EQ (p->previews.matching().targetFor (p->pack, p->rows[lead]).semitones, 5);
    p->table.selectRangeOfRows (0, 3);
    ASSERT_TRUE (runUntil ([&] { return p->files.idle(); }, 20000));
    // Painted once, the rows ask for their waveforms, which come in the background.
    (void) before->createComponentSnapshot (before->getLocalBounds());
    settle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    savePicture (*before, "library-sounds.png");

    // A rebuilt page shows the instance's shape again.
    before.reset();
    LibraryView after (*processor->session, *processor, [] {}, &kept);
    EXPECT_TRUE (after.soundsPanel.shapeBar.reverseButton.getToggleState());
    EXPECT_EQ (after.soundsPanel.shapeBar.shape(), (Stretch::Shape { true, 3, 0.5 }));
    EXPECT_TRUE (after.soundsPanel.shapeBar.doubleButton.getToggleState());
}

// A row always says its section: in its column, or under the name when the column gave way for
// the names (French at the usual width, a search across packs with its Pack column).
TEST_F (SoundsFixture, EveryRowShowsItsSectionWhereverTheColumnGoes)
{
    using namespace SoundColumn;
    int underTheName = 0;
    for (const auto french : { false, true })
        for (const auto across : { false, true })
        {
            SCOPED_TRACE (juce::String (french ? "fr" : "en") + (across ? " search" : " pack"));
            Lang::fr = french;
            view.reset();
            openTestPack();
            auto& p = panel();
            if (across)
            {
                view->header.searchBox.setText ("lead", true);
                ASSERT_TRUE (runUntil ([&] { return p.query == "lead" && ! processor->session->readingSounds() && p.rows.size() >= 2; }, 15000));
            }
            ASSERT_TRUE (settle());

            const auto row = rowOf ("Verse/Lead Dry.wav");
            ASSERT_GE (row, 0);
            const auto sectionText = SoundRowPainter::cellText (p.rows[row], section);
            ASSERT_EQ (sectionText, "Verse" + dot + tr (Texts::bars, "2"));
            auto& header = p.table.getHeader();
            if (header.isColumnVisible (section))
            {
                EXPECT_GE (header.getColumnWidth (section) - 10, TextFit::width (sectionText, shims::font (12.5f)));
                continue;
            }

            // The name cell: the name in its upper half, the section in muted text in its lower half
            // (the muted grey is bluer than any blend of the name's white on the background).
            ++underTheName;
            const auto cell = p.table.getCellPosition (name, row, true);
            const auto image = p.table.createComponentSnapshot (cell);
            int mutedBelow = 0, textAbove = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    const auto mutedLike = c.getBlue() - c.getRed() >= 18 && c.getRed() > 50;
                    mutedBelow += y > image.getHeight() / 2 && mutedLike;
                    textAbove += y <= image.getHeight() / 2 + 1 && distance (c, Theme::text) < 60;
                }
            EXPECT_GT (mutedBelow, 10) << "no section under the name";
            EXPECT_GT (textAbove, 10) << "no name";
        }
    EXPECT_GT (underTheName, 0) << "the Section column never gave way";
}

// Without the project's key "Fits my key" is greyed and its tip says what it waits for; when the
// fit filters leave nothing, a line over the table says so and the info line counts what is listed.
TEST_F (SoundsFixture, FitsMyKeyWaitsForAKeyAndAnEmptyFitSaysSo)
{
    openTestPack();
    auto& p = panel();
    p.syncBar.setProjectKey ({});
    ASSERT_FALSE (p.syncBar.projectKey().isValid());

    for (const auto french : { false, true })
    {
        Lang::fr = french;
        SoundsPanel page (*processor->session, *processor, [] (const ServiceError&) {});
        EXPECT_FALSE (page.fitsKeyButton.isEnabled());
        EXPECT_EQ (page.fitsKeyButton.getTooltip(), tr (Texts::fitsKeyNeedsKey));
        EXPECT_EQ (page.fitsKeyButton.getDescription(), tr (Texts::fitsKeyNeedsKey));
    }
    Lang::fr = false;

    // The greyed toggle cannot be ticked; the rows stay.
    EXPECT_FALSE (p.fitsKeyButton.isEnabled());
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (p.fitsKeyButton.getToggleState());
    EXPECT_EQ (p.infoLine().upToFirstOccurrenceOf (" on disk", false, false).fromFirstOccurrenceOf ("A minor" + dot, false, false)
                   .upToFirstOccurrenceOf (dot, false, false), "10 sounds");

    // A key far from the pack's A minor: nothing fits, and the page says so.
    p.syncBar.setProjectKey (MusicalKey::parse ("D#m"));
    EXPECT_TRUE (p.fitsKeyButton.isEnabled());
    EXPECT_EQ (p.fitsKeyButton.getTooltip(), tr (Texts::fitsKeyTip));
    EXPECT_FALSE (p.noFitLine.isVisible());
    p.fitsKeyButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (p.fitsKeyButton.getToggleState());
    EXPECT_EQ (p.rows.size(), 0);
    EXPECT_TRUE (p.noFitLine.isVisible());
    EXPECT_EQ (p.noFitLine.getText(), tr (Texts::noSoundFits));
    EXPECT_TRUE (p.table.getBounds().contains (p.noFitLine.getBounds())) << "over the table";
    EXPECT_TRUE (p.infoLine().contains (dot + "0 of 10 sounds")) << p.infoLine();

    // Across packs the same; a search that finds nothing at all is not the fit filters' doing.
    const auto typeSearch = [&] (const juce::String& text)
    {
        view->header.searchBox.setText (text, true);
        ASSERT_TRUE (runUntil ([&] { return p.query == text && ! processor->session->readingSounds(); }, 15000));
        p.applyFilters();
    };
    typeSearch ("lead");
    EXPECT_EQ (p.rows.size(), 0);
    EXPECT_TRUE (p.noFitLine.isVisible());
    typeSearch ("zzzz nothing");
    EXPECT_EQ (p.rows.size(), 0);
    EXPECT_FALSE (p.noFitLine.isVisible());
    typeSearch ({});
    ASSERT_EQ (p.pack.id, "test-pack");
    EXPECT_TRUE (p.noFitLine.isVisible());

    // A key some sounds fit: the line goes and the count follows the rows (the folded group
    // counts its sounds).
    p.syncBar.setProjectKey (MusicalKey::parse ("Am"));
    ASSERT_GT (p.rows.size(), 0);
    EXPECT_FALSE (p.noFitLine.isVisible());
    EXPECT_TRUE (p.infoLine().contains (dot + "10 sounds")) << p.infoLine();
    p.variantBox.setSelectedId (3, juce::sendNotificationSync);   // Dry
    int listed = 0;
    for (const auto& r : p.rows)
        listed += r.group ? r.size : 1;
    EXPECT_LT (listed, 10);
    EXPECT_TRUE (p.infoLine().contains (dot + juce::String (listed) + " of 10 sounds")) << p.infoLine();
    Lang::fr = true;
    EXPECT_TRUE (p.infoLine().contains (dot + juce::String (listed) + " sons sur 10")) << p.infoLine();
    Lang::fr = false;

    // The key taken away: the toggle is greyed again and lets the rows back.
    p.syncBar.setProjectKey ({});
    EXPECT_FALSE (p.fitsKeyButton.isEnabled());
    EXPECT_FALSE (p.fitsKeyButton.getToggleState());
    p.variantBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (p.rows.size(), 6);
}

