// The cover cache and the editor window, against the stand-in service.
#include "support/ViewFixture.h"
#include "support/LocalServer.h"
#include "plugin/PluginEditor.h"
#include "platform/SystemLanguage.h"
#include "DemoMedia.h"
#include "service/HttpRequest.h"
#include "ui/Strings.h"

#include <thread>
#include <sys/stat.h>

using namespace testing_support;

TEST (CoverCache, FileNameIsTheAddressHashInHex)
{
    EXPECT_EQ (CoverLoader::cacheName ("abc"), "f4046.img");
    EXPECT_EQ (CoverLoader::cacheName (""), "0.img");
    // Long addresses wrap around in 64 bits and still give at most 16 digits.
    const auto name = CoverLoader::cacheName ("https://shop.example/covers/" + juce::String::repeatedString ("x", 200) + ".png");
    EXPECT_LE (name.length(), 16 + 4);
    EXPECT_TRUE (name.upToLastOccurrenceOf (".img", false, false).containsOnly ("0123456789abcdef"));
}

namespace
{
    std::string pngBytes()
    {
        juce::Image image (juce::Image::RGB, 64, 64, true);
        juce::Graphics (image).fillAll (juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }
}

TEST (CoverLoaders, AnUndecodableCachedCoverIsFetchedAgainAndOversizedOnesAreRefused)
{
    TempHome home;
    LocalServer server;
    const auto png = pngBytes();
    const auto huge = png + std::string ((size_t) CoverLoader::maxBytes, '\0');
    server.on ("GET", "/ok.png", [&] (const httplib::Request&, httplib::Response& res) { res.set_content (png, "image/png"); });
    server.on ("GET", "/huge.png", [&] (const httplib::Request&, httplib::Response& res) { res.set_content (huge, "image/png"); });
    server.on ("GET", "/huge-unannounced.png", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_chunked_content_provider ("image/png", [&] (size_t offset, httplib::DataSink& sink)
        {
            if (offset >= huge.size())
                sink.done();
            else
                sink.write (huge.data() + offset, std::min<size_t> (65536, huge.size() - offset));
            return true;
        });
    });
    server.start();
    const auto stop = std::make_shared<Cancellation>();
    const auto address = [&] (const char* path) { return server.base() + path; };
    const auto cached = [&] (const char* path) { return CoverLoader::cacheFolder().getChildFile (CoverLoader::cacheName (address (path))); };

    // A cached file that no longer decodes: asked again, and replaced by one that does.
    cached ("/ok.png").getParentDirectory().createDirectory();
    ASSERT_TRUE (cached ("/ok.png").replaceWithText (juce::String::repeatedString ("not a picture ", 20)));
    EXPECT_TRUE (CoverLoader::fetch (address ("/ok.png"), stop).isValid());
    EXPECT_EQ (server.recorded().size(), 1u);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (cached ("/ok.png")).isValid());
    EXPECT_TRUE (CoverLoader::fetch (address ("/ok.png"), stop).isValid());
    EXPECT_EQ (server.recorded().size(), 1u) << "a cached cover that decodes is not asked for";

    // Over the cap, announced or not: no cover, nothing cached.
    for (const auto* path : { "/huge.png", "/huge-unannounced.png" })
    {
        EXPECT_FALSE (CoverLoader::fetch (address (path), stop).isValid()) << path;
        EXPECT_FALSE (cached (path).exists()) << path;
    }

    // Only web addresses: a picture on this computer, a device that never ends, a pipe no one
    // writes to are never opened.
    const auto local = home.home().getChildFile ("local.png");
    ASSERT_TRUE (local.replaceWithData (png.data(), png.size()));
    const auto pipe = home.home().getChildFile ("pipe");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& refused : { juce::URL (local).toString (false), juce::String ("file:///dev/zero"), juce::URL (pipe).toString (false) })
    {
        EXPECT_FALSE (CoverLoader::fetch (refused, stop).isValid()) << refused;
        EXPECT_FALSE (CoverLoader::cacheFolder().getChildFile (CoverLoader::cacheName (refused)).exists()) << refused;
    }
}

TEST (CoverLoaders, ALoaderGoingAwayStopsOnlyItsOwnCovers)
{
    TempHome home;
    LocalServer server;
    const auto png = pngBytes();
    // A's covers are held until the test lets them go (10 s at most): a loader waiting for them
    // when it goes away shows as a hang. B's take 0.8 s each.
    std::atomic<bool> letGo { false };
    std::atomic<int> heldForA { 0 };
    server.on ("GET", R"(/slow/.*)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        if (req.path.rfind ("/slow/a", 0) == 0 && ++heldForA > 0)
            for (int waited = 0; waited < 10000 && ! letGo; waited += 10)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (800));
        res.set_content (png, "image/png");
    });
    server.start();

    std::vector<juce::String> arrivedA, arrivedB;
    auto a = std::make_unique<CoverLoader> ([&] (const juce::String& id, const juce::Image&) { arrivedA.push_back (id); });
    CoverLoader b ([&] (const juce::String& id, const juce::Image&) { arrivedB.push_back (id); });

    for (int i = 0; i < 3; ++i)
    {
        a->load ("a" + juce::String (i), server.base() + "/slow/a" + juce::String (i) + ".png");
        b.load ("b" + juce::String (i), server.base() + "/slow/b" + juce::String (i) + ".png");
    }
    ASSERT_TRUE (runUntil ([&] { return heldForA > 0; })) << "none of A's covers was asked for";

    const auto closing = juce::Time::getMillisecondCounter();
    a.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 4000u) << "A's running covers stop at once";
    letGo = true;

    EXPECT_TRUE (runUntil ([&] { return arrivedB.size() == 3; }, 10000));
    EXPECT_FALSE (b.pending());
    ASSERT_TRUE (flushMessages());
    EXPECT_TRUE (arrivedA.empty());
}

TEST_F (ViewFixture, EachCoverIsDownloadedOnceThenServedFromDisk)
{
    startView();
    EXPECT_TRUE (view->storeDetail.pack.id.isNotEmpty());
    ASSERT_TRUE (coversArrived());

    auto coverRequests = [this]
    {
        const auto all = service->requests();
        return (int) std::count_if (all.begin(), all.end(), [] (auto& r) { return r.route == "couverture"; });
    };
    int withCover = 0;
    for (const auto& p : view->storePacks)
        withCover += p.image.isNotEmpty();

    // The cards in view and those a screen away are decoded, each scaled to 320 x 320; the others
    // are only fetched into the disk cache. Every cover is asked for once.
    const auto inView = view->grid.visibleCards();
    ASSERT_FALSE (inView.isEmpty());
    for (int i = inView.getStart(); i < inView.getEnd(); ++i)
        if (view->grid.packs[i].image.isNotEmpty())
            EXPECT_TRUE (view->covers[view->grid.packs[i].id].isValid()) << view->grid.packs[i].id;
    for (const auto& [id, image] : view->covers)
    {
        EXPECT_EQ (image.getWidth(), 320);
        EXPECT_EQ (image.getHeight(), 320);
    }
    ASSERT_TRUE (settle());
    EXPECT_EQ (coverRequests(), withCover);
    EXPECT_EQ (CoverLoader::cacheFolder().getNumberOfChildFiles (juce::File::findFiles), withCover);

    // The selected pack's panel got its cover when it arrived.
    EXPECT_TRUE (view->storeDetail.cover.isValid());

    // A second catalogue load asks for nothing new.
    service->clearRequests();
    view->loadStore();
    ASSERT_TRUE (settle());   // the catalogue's answer, and the covers it asked for
    EXPECT_EQ (coverRequests(), 0);

    // A rebuilt view with the service gone still shows every cover, from the disk cache.
    const auto packs = view->storePacks;
    view.reset();
    service->stop();
    view = std::make_unique<LibraryView> (*processor->session, *processor, [] {});
    ASSERT_TRUE (runUntil ([this] { return processor->session->isOffline(); }));
    for (const auto& p : packs)
        view->loadCover (p);
    EXPECT_TRUE (coversArrived());
    EXPECT_EQ ((int) view->covers.size(), withCover);
}

TEST_F (ViewFixture, ATinyCoverBodyLeavesThePlaceholderAndNoCacheFile)
{
    LocalServer covers;
    covers.on ("GET", "/tiny.png", [] (const httplib::Request&, httplib::Response& res) { res.set_content (std::string (50, 'x'), "image/png"); });
    covers.on ("GET", "/real.png", [this] (const httplib::Request&, httplib::Response& res)
    {
        const auto bytes = demo::renderCover (service->packs()[0], demo::Cover::png);
        res.set_content (static_cast<const char*> (bytes.getData()), bytes.getSize(), "image/png");
    });
    covers.start();

    startView();
    auto tiny = pack ("tiny");
    tiny.image = covers.base() + "/tiny.png";
    auto real = pack ("real");
    real.image = covers.base() + "/real.png";
    view->loadCover (tiny);
    view->loadCover (real);

    // Bounds that only show a hang: drawing and decoding the real cover takes seconds under
    // ThreadSanitizer beside another test.
    ASSERT_TRUE (runUntil ([this] { return view->covers["real"].isValid(); }, 60000));
    ASSERT_TRUE (runUntil ([&] { return covers.recorded().size() == 2; }, 60000));
    ASSERT_TRUE (settle());   // the tiny body is read, refused and never cached
    EXPECT_FALSE (view->covers["tiny"].isValid());
    EXPECT_EQ (covers.recorded().size(), 2u);
    EXPECT_FALSE (CoverLoader::cacheFolder().getChildFile (CoverLoader::cacheName (tiny.image)).exists());
    EXPECT_TRUE (CoverLoader::cacheFolder().getChildFile (CoverLoader::cacheName (real.image)).existsAsFile());

    // Asked again in the same view: nothing more is requested.
    view->loadCover (tiny);
    ASSERT_TRUE (settle());
    EXPECT_EQ (covers.recorded().size(), 2u);
}

//==============================================================================
TEST (Editor, LanguageComesFromTheSettingsThenTheSystem)
{
    struct Case { const char* saved; const char* system; bool french; };
    for (const auto& c : { Case { "fr", "en_US", true }, Case { "en", "fr_FR", false }, Case { "FR", "fr_FR", false },
                           Case { "de", "fr", false }, Case { "", "fr_CA", true }, Case { "", "FR", true }, Case { "", "en_GB", false },
                           Case { "", "", false } })
        EXPECT_EQ (LibraryEditor::frenchFor (c.saved, c.system), c.french) << c.saved << "/" << c.system;

    for (const auto& [locale, code] : { std::pair { "fr_FR.UTF-8", "fr_FR" }, { "fr_CA@euro", "fr_CA" }, { "C.UTF-8", "" }, { "POSIX", "" }, { "en", "en" } })
        EXPECT_EQ (SystemLanguage::fromLocaleName (locale), code) << locale;
}

TEST_F (ViewFixture, EditorOpensAt1100By660WithinItsLimits)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 660);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 900);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ (constrainer->getMinimumHeight(), 520);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1300);

    // What a host's resize goes through.
    constrainer->setBoundsForComponent (editor.get(), { 0, 0, 700, 400 }, false, false, true, true);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 520);
    constrainer->setBoundsForComponent (editor.get(), { 0, 0, 2500, 1500 }, false, false, true, true);
    EXPECT_EQ (editor->getWidth(), 1800);
    EXPECT_EQ (editor->getHeight(), 1300);

    auto* shown = static_cast<LibraryEditor&> (*editor).getView();
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getBounds(), editor->getLocalBounds());
}

TEST_F (ViewFixture, RebuildKeepsThePageAndTheLanguageSwitchRebuildsInTheOtherLanguage)
{
    LibraryEditor editor (*processor);
    auto current = [&] { return editor.getView(); };

    // Signed out: the Store, and a rebuild comes back on it.
    EXPECT_TRUE (current()->storeMode);
    editor.build();
    EXPECT_TRUE (current()->storeMode);

    // My library is kept across a rebuild.
    current()->setMode (false);
    editor.build();
    EXPECT_FALSE (current()->storeMode);

    // Signed in, a rebuild from the Store stays on the Store.
    signIn();
    current()->setMode (true);
    editor.build();
    EXPECT_TRUE (current()->storeMode);
    current()->setMode (false);

    EXPECT_EQ (current()->header.languageButton.getButtonText(), "FR");
    current()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return current()->header.storeTab.getButtonText() == "Boutique"; }));
    EXPECT_TRUE (Lang::fr);
    EXPECT_EQ (processor->api.getSettings().getValue ("lang"), "fr");
    EXPECT_EQ (current()->header.languageButton.getButtonText(), "EN");
    EXPECT_EQ (current()->header.languageButton.getTooltip(), "Switch to English");
    EXPECT_FALSE (current()->storeMode);   // My library was shown

    current()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return current()->header.storeTab.getButtonText() == "Store"; }));
    EXPECT_EQ (processor->api.getSettings().getValue ("lang"), "en");
}

// Two instances of the plug-in in one host process, each with its editor open.
TEST_F (ViewFixture, ASessionKeptFromTheLastRunOpensOnMyLibraryUnlessTheUserWentElsewhere)
{
    for (const bool userChoseTheStore : { false, true })
    {
        SCOPED_TRACE (userChoseTheStore ? "the Store chosen meanwhile" : "nothing done meanwhile");
        view.reset();
        processor.reset();
        keepSession (service->signIn ("me@example.com"), "me@example.com");
        processor = std::make_unique<LibraryProcessor>();

        view = std::make_unique<LibraryView> (*processor->session, *processor, [] {});
        view->setSize (1100, 660);
        EXPECT_TRUE (processor->session->isRestoring());
        if (userChoseTheStore)
            view->setMode (true);

        ASSERT_TRUE (runUntil ([this] { return processor->session->isSignedIn() && view->header.signOutButton.isVisible(); }));
        if (userChoseTheStore)
        {
            ASSERT_TRUE (settle());
            EXPECT_TRUE (view->storeMode);
        }
        else
        {
            EXPECT_TRUE (runUntil ([this] { return ! view->storeMode && view->libraryPacks.size() > 0; }));
        }
    }
}

TEST_F (ViewFixture, TwoInstancesShareOneSessionAndFollowEachOther)
{
    LibraryProcessor second;
    ASSERT_EQ (&second.api, &processor->api);
    LibraryEditor editorA (*processor), editorB (second);
    auto a = [&] { return editorA.getView(); };
    auto b = [&] { return editorB.getView(); };
    ASSERT_TRUE (runUntil ([&] { return a()->storePacks.size() > 0 && b()->storePacks.size() > 0; }));

    // Signing in through one window's panel signs both in; the other window takes it in place.
    a()->setMode (false);
    ASSERT_NE (a()->login, nullptr);
    a()->login->emailField.setText ("me@example.com");
    a()->login->sendCode();
    ASSERT_TRUE (runUntil ([&] { return a()->login->codeStep; }));
    a()->login->codeField.setText (service->lastCode ("me@example.com"));
    a()->login->verify();
    ASSERT_TRUE (runUntil ([&] { return a()->login == nullptr && a()->libraryPacks.size() > 0; }));
    ASSERT_TRUE (runUntil ([&] { return b()->header.signOutButton.isVisible() && b()->header.emailLabel.getText() == "me@example.com"; }));
    EXPECT_TRUE (b()->storeMode);
    ASSERT_TRUE (runUntil ([&] { return std::any_of (b()->storePacks.begin(), b()->storePacks.end(), [] (auto& p) { return p.owned; }); }));

    // The purchase poll reads the catalogue once per tick, whatever the number of windows.
    ASSERT_TRUE (settle());
    EXPECT_FALSE (processor->session->isPolling());
    processor->session->awaitPurchase();
    EXPECT_TRUE (processor->session->isPolling());
    service->clearRequests();
    processor->session->poll();
    ASSERT_TRUE (settle());
    const auto reads = service->requests();
    EXPECT_EQ (std::count_if (reads.begin(), reads.end(), [] (auto& r) { return r.route == "catalogue" && r.params.count ("id") == 0; }), 1);

    // A pack claimed in one window shows up as bought in the other's library.
    service->grant ("me@example.com", "acier");
    processor->session->poll();
    ASSERT_TRUE (runUntil ([&] { return ! processor->session->awaitingPurchase(); }));
    EXPECT_FALSE (processor->session->isPolling());
    b()->setMode (false);
    ASSERT_TRUE (runUntil ([&] { return std::any_of (b()->libraryPacks.begin(), b()->libraryPacks.end(), [] (auto& p) { return p.id == "acier"; }); }));

    // The language switched in one window rebuilds both in it.
    b()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return a()->header.storeTab.getButtonText() == "Boutique" && b()->header.storeTab.getButtonText() == "Boutique"; }));
    EXPECT_FALSE (a()->storeMode);   // each window kept its page
    EXPECT_FALSE (b()->storeMode);
    b()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return a()->header.storeTab.getButtonText() == "Store" && b()->header.storeTab.getButtonText() == "Store"; }));

    // Signing out in one window signs both out.
    ASSERT_TRUE (runUntil ([&] { return a()->libraryPacks.size() > 0 && b()->libraryPacks.size() > 0; }));
    b()->header.signOutButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return processor->api.token.isEmpty(); }));
    EXPECT_TRUE (a()->libraryPacks.isEmpty());
    EXPECT_FALSE (a()->header.signOutButton.isVisible());
    EXPECT_NE (a()->login, nullptr);   // My library was shown: it asks for a sign-in

    // An expiry met by one window's request ends the session in both, once.
    signIn();
    processor->session->signedIn();
    ASSERT_TRUE (runUntil ([&] { return a()->login == nullptr && a()->libraryPacks.size() > 0 && b()->libraryPacks.size() > 0; }));
    ASSERT_TRUE (settle());
    service->expireSessions();
    a()->loadLibrary();
    ASSERT_TRUE (runUntil ([&] { return processor->api.token.isEmpty(); }));
    EXPECT_TRUE (b()->libraryPacks.isEmpty());
    EXPECT_FALSE (b()->header.signOutButton.isVisible());
    ASSERT_TRUE (settle());
}

// A long grid: the cards in view get their covers first, the decoded covers held stay bounded as
// the grid scrolls, and covers scrolled back into view return from the disk cache.
TEST_F (ViewFixture, CoversFollowTheScrollWithinABoundAndComeBackFromDisk)
{
    startView();
    ASSERT_TRUE (settle());
    juce::String address;
    for (const auto& p : view->storePacks)
        if (p.image.isNotEmpty())
            address = p.image;
    ASSERT_TRUE (address.isNotEmpty());

    // Each card has an address of its own (the stand-in serves the same picture at all of them),
    // so that each cover is fetched, kept and read back on its own.
    juce::Array<StorePack> many;
    // Twice the bound below at least, so that a grid keeping every cover fails.
    for (int i = 0; i < 300; ++i)
    {
        auto p = pack (("long" + juce::String (i)).toRawUTF8());
        p.image = address + "?card=" + juce::String (i);
        many.add (p);
    }
    view->storePacks = many;
    view->refreshGrid();

    auto shownHaveCovers = [this]
    {
        const auto inView = view->grid.visibleCards();
        for (int i = inView.getStart(); i < inView.getEnd(); ++i)
            if (! view->covers[view->grid.packs[i].id].isValid())
                return false;
        return ! inView.isEmpty();
    };
    auto held = [this]
    {
        int n = 0;
        for (const auto& [id, image] : view->covers)
            n += image.isValid();
        return n;
    };

    ASSERT_TRUE (runUntil (shownHaveCovers, 10000));
    const auto top = view->grid.visibleCards();
    EXPECT_EQ (view->covers.count ("long299"), 0u) << "the last card was decoded before it was near the view";

    // Down to the bottom, one screen at a time.
    auto& viewport = view->grid.viewport;
    for (int y = 0; y < viewport.getViewedComponent()->getHeight(); y += viewport.getViewHeight())
    {
        viewport.setViewPosition (0, y);
        ASSERT_TRUE (runUntil (shownHaveCovers, 10000)) << "at " << y;
        EXPECT_LE (held(), 3 * 3 * juce::jmax (top.getLength(), 12) + 24) << "at " << y;
    }
    EXPECT_EQ (view->covers.count ("long0"), 0u) << "the first cards' covers were kept";

    // Back to the top: from the disk cache, with no new request.
    ASSERT_TRUE (settle (60000));
    service->clearRequests();
    viewport.setViewPosition (0, 0);
    ASSERT_TRUE (runUntil (shownHaveCovers, 10000));
    const auto requests = service->requests();
    EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.route == "couverture"; }), 0);
}

TEST_F (ViewFixture, ClosingTheEditorStopsTheLoopItStartedAndLetsASoundPlayOut)
{
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 48000);
    audio.clear();
    const auto wav = home.home().getChildFile ("Plain.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // A loop: its render lives with the editor, and goes with it.
    auto editor = std::make_unique<LibraryEditor> (*processor);
    ASSERT_TRUE (processor->playLoop (Stretch::MatchedAudio::of (audio), 96000, 120.0));
    EXPECT_TRUE (processor->isPreviewPlaying());
    editor.reset();
    EXPECT_FALSE (processor->isPreviewPlaying());

    // A sound played from its file ends on its own.
    editor = std::make_unique<LibraryEditor> (*processor);
    ASSERT_TRUE (processor->playPreview (wav));
    editor.reset();
    EXPECT_TRUE (processor->isPreviewPlaying());
    processor->stopPreview();
    processor->releaseResources();
}

//==============================================================================
// What the producer was doing survives the view being rebuilt: by a language switch in any window
// of the process, by a new interface size, or by closing and opening the editor again.
namespace
{
    bool offersShown (LibraryView& view)
    {
        return view.customMode && view.customPanel.offers.received;
    }
}

TEST_F (ViewFixture, ALanguageSwitchInAnotherWindowKeepsThisWindowsPageBriefAndSearch)
{
    signIn();
    LibraryProcessor second;
    LibraryEditor editorA (*processor), editorB (second);
    auto a = [&] { return editorA.getView(); };
    auto b = [&] { return editorB.getView(); };
    ASSERT_TRUE (runUntil ([&] { return a()->storePacks.size() > 1 && b()->storePacks.size() > 1; }));

    // A writes a brief on Made to order.
    a()->showCustom();
    ASSERT_TRUE (runUntil ([&] { return offersShown (*a()); }, 20000));
    auto& form = a()->customPanel;
    form.choose (0);
    form.artistEditor.setText ("Nova");
    form.briefEditor.setText ("Warm chords, a whispered hook.");
    form.bpmEditor.setText ("97");
    form.genreBox.setSelectedId (3, juce::dontSendNotification);
    form.expressToggle.setToggleState (true, juce::dontSendNotification);
    form.termsToggle.setToggleState (true, juce::dontSendNotification);
    const auto beat = home.home().getChildFile ("beat.wav");
    ASSERT_TRUE (beat.replaceWithText ("not much of a beat"));
    form.setInstrumental (beat);

    // B searches the Store, narrows it to a genre sorted by name, and picks a pack other than the
    // first.
    b()->setMode (true);
    const auto pick = b()->storePacks[1];
    const auto word = pick.name.substring (0, 3);
    b()->header.searchBox.setText (word, true);
    b()->filterBar.chooseGenre (pick.genre);
    b()->filterBar.sortBox.setSelectedId (4);
    ASSERT_TRUE (flushMessages());
    const auto filters = b()->filterBar.read();
    ASSERT_EQ (filters.sort, 3);
    ASSERT_TRUE (b()->grid.packs.size() > 0);
    b()->grid.selectedId = pick.id;   // as a click on its card
    b()->grid.onSelect (pick.id);
    ASSERT_EQ (b()->grid.selectedId, pick.id);

    b()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return a()->header.storeTab.getButtonText() == "Boutique" && b()->header.storeTab.getButtonText() == "Boutique"; }));

    EXPECT_TRUE (a()->customMode);
    EXPECT_TRUE (a()->customPanel.isVisible());
    // The rebuilt page reads the offers again (slow under the thread sanitizer).
    ASSERT_TRUE (runUntil ([&] { return offersShown (*a()); }, 20000));
    const auto& kept = a()->customPanel;
    EXPECT_EQ (kept.chosen, 0);
    EXPECT_EQ (kept.artistEditor.getText(), "Nova");
    EXPECT_EQ (kept.briefEditor.getText(), "Warm chords, a whispered hook.");
    EXPECT_EQ (kept.bpmEditor.getText(), "97");
    EXPECT_EQ (kept.genreBox.getSelectedId(), 3);
    EXPECT_TRUE (kept.expressToggle.getToggleState());
    EXPECT_TRUE (kept.termsToggle.getToggleState());
    EXPECT_EQ (kept.instrumental, beat);
    EXPECT_EQ (kept.sendButton.getButtonText(), tr (Texts::sendBrief));   // in the new language

    EXPECT_TRUE (b()->storeMode);
    EXPECT_EQ (b()->header.searchBox.getText(), word);
    EXPECT_EQ (b()->filterBar.read().genre, pick.genre);
    EXPECT_EQ (b()->filterBar.read().sort, 3);
    EXPECT_EQ (b()->filterBar.genre, pick.genre);
    EXPECT_EQ (b()->grid.selectedId, pick.id);
    EXPECT_EQ (b()->storeDetail.pack.id, pick.id);
}

TEST_F (ViewFixture, AnUploadUnderwayWhenTheLanguageSwitchesStillSendsItsBrief)
{
    signIn();
    LibraryEditor editor (*processor);
    auto current = [&] { return editor.getView(); };
    current()->showCustom();
    ASSERT_TRUE (runUntil ([&] { return offersShown (*current()); }, 20000));
    const auto before = service->briefsOf ("me@example.com").size();

    auto& form = current()->customPanel;
    form.choose (0);   // not "cover": the instrumental is uploaded
    form.artistEditor.setText ("Nova");
    form.bpmEditor.setText ("97");
    form.briefEditor.setText ("Warm chords.");
    form.termsToggle.setToggleState (true, juce::dontSendNotification);
    const auto beat = home.home().getChildFile ("beat.wav");
    ASSERT_TRUE (beat.replaceWithText (juce::String::repeatedString ("beat ", 20000)));
    form.setInstrumental (beat);

    // The upload is answered late: the view is rebuilt meanwhile.
    StandInService::Fault slow;
    slow.delayMs = 1500;
    service->setFault ("brief/fichier", slow);
    form.send();
    ASSERT_TRUE (form.sending);
    current()->header.languageButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return current()->header.storeTab.getButtonText() == "Boutique"; }));
    EXPECT_TRUE (current()->customMode);

    ASSERT_TRUE (runUntil ([&] { return service->briefsOf ("me@example.com").size() == before + 1; }, 20000))
        << "the brief was never sent";
    EXPECT_EQ (service->briefsOf ("me@example.com")[0]["bpm"].toString(), "97");

    // The rebuilt page shows the answer and the emptied form.
    const auto& shown = current()->customPanel;
    ASSERT_TRUE (runUntil ([&] { return ! shown.sending; }, 20000));
    EXPECT_TRUE (shown.status.getText().startsWith (juce::String::fromUTF8 ("Brief envoyé ! Référence DT-"))) << shown.status.getText();
    EXPECT_TRUE (shown.briefEditor.getText().isEmpty());
    EXPECT_TRUE (shown.bpmEditor.getText().isEmpty());
    EXPECT_EQ (shown.instrumental, juce::File());
    EXPECT_TRUE (shown.sendButton.isEnabled());
    ASSERT_TRUE (settle());
}

TEST_F (ViewFixture, TheSignInStepAndTheTypedEmailSurviveALanguageSwitch)
{
    for (const bool codeAsked : { false, true })
    {
        SCOPED_TRACE (codeAsked ? "waiting for the code" : "typing the e-mail");
        Lang::fr = false;
        LibraryEditor editor (*processor);
        auto current = [&] { return editor.getView(); };
        current()->setMode (false);
        ASSERT_NE (current()->login, nullptr);
        current()->login->emailField.setText ("me@example.com");
        if (codeAsked)
        {
            current()->login->sendCode();
            ASSERT_TRUE (runUntil ([&] { return current()->login->codeStep; }));
            current()->login->codeField.setText ("12");
        }

        current()->header.languageButton.triggerClick();
        ASSERT_TRUE (runUntil ([&] { return current()->header.storeTab.getButtonText() == "Boutique"; }));
        EXPECT_FALSE (current()->storeMode);
        ASSERT_NE (current()->login, nullptr);
        const auto& login = *current()->login;
        EXPECT_EQ (login.emailField.getText(), "me@example.com");
        EXPECT_EQ (login.codeStep, codeAsked);
        EXPECT_EQ (login.codeField.isVisible(), codeAsked);
        EXPECT_EQ (login.signInButton.isVisible(), codeAsked);
        EXPECT_EQ (login.sendButton.isVisible(), ! codeAsked);
        EXPECT_EQ (login.codeField.getText(), codeAsked ? "12" : "");
        ASSERT_TRUE (settle());
    }
}

TEST_F (ViewFixture, AnInterfaceSizeSwitchOrAReopenedEditorKeepsThePage)
{
    signIn();
    enum class Page { store, library, custom };
    struct Case { Page page; bool reopen; const char* name; };
    for (const auto& c : { Case { Page::store, false, "Store, new size" }, Case { Page::custom, false, "Made to order, new size" },
                           Case { Page::store, true, "Store, reopened" }, Case { Page::custom, true, "Made to order, reopened" },
                           Case { Page::library, true, "My library, reopened" } })
    {
        SCOPED_TRACE (c.name);
        auto editor = std::make_unique<LibraryEditor> (*processor);
        ASSERT_TRUE (runUntil ([&] { return editor->getView()->storePacks.size() > 0; }));
        if (c.page == Page::custom)
            editor->getView()->showCustom();
        else
            editor->getView()->setMode (c.page == Page::store);

        if (c.reopen)
        {
            editor.reset();
            editor = std::make_unique<LibraryEditor> (*processor);
        }
        else
        {
            editor->chooseInterfaceScale (editor->getInterfaceScale() > 1.1f ? 1.0f : 1.25f);
        }

        auto* shown = editor->getView();
        EXPECT_EQ (shown->customMode, c.page == Page::custom);
        if (c.page != Page::custom)   // under Made to order the Store or My library waits, whichever
        {
            EXPECT_EQ (shown->storeMode, c.page == Page::store);
        }
        EXPECT_EQ (shown->customPanel.isVisible(), c.page == Page::custom);
        EXPECT_EQ (shown->storeDetail.isVisible(), c.page == Page::store);
        ASSERT_TRUE (settle());
    }
}
