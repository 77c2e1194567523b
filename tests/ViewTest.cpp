// The main view, the grid and the filter bar against the stand-in service: layout, painting,
// filtering and sorting, loading and selection.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"
#include "support/XErrors.h"
#include "ui/Strings.h"

using namespace testing_support;
using R = juce::Rectangle<int>;

//==============================================================================
TEST_F (ViewFixture, HeaderLayoutFollowsWidthLanguageAndSession)
{
    // The stand-in announces 0.7.0, so the update button takes its place on the right.
    struct Case { bool french, signedIn; int width; R library, custom, update, account, signOut, email, search; };
    const Case cases[] = {
        { false, false, 1100, { 284, 10, 100, 32 }, { 390, 10, 116, 32 }, { 920, 10, 84, 32 }, {}, {}, {}, { 594, 10, 320, 32 } },
        { false, true, 1100, { 284, 10, 100, 32 }, { 390, 10, 116, 32 }, { 920, 10, 84, 32 }, { 716, 10, 96, 32 }, { 818, 10, 96, 32 }, {}, { 522, 10, 186, 32 } },
        { false, true, 1800, { 284, 10, 100, 32 }, { 390, 10, 116, 32 }, { 1620, 10, 84, 32 }, { 1416, 10, 96, 32 }, { 1518, 10, 96, 32 }, { 1228, 10, 180, 32 }, { 896, 10, 320, 32 } },
        { true, true, 1800, { 284, 10, 130, 32 }, { 420, 10, 100, 32 }, { 1592, 10, 112, 32 }, { 1380, 10, 104, 32 }, { 1490, 10, 96, 32 }, { 1192, 10, 180, 32 }, { 860, 10, 320, 32 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.french ? " fr" : " en") + (c.signedIn ? " signed in" : ""));
        Lang::fr = c.french;
        processor->api.token = {};
        if (c.signedIn)
            signIn();
        startView (c.width);
        ASSERT_TRUE (runUntil ([this] { return view->header.updateButton.isVisible(); }));

        EXPECT_EQ (view->header.storeTab.getBounds(), R (202, 10, 76, 32));
        EXPECT_EQ (view->header.libraryTab.getBounds(), c.library);
        EXPECT_EQ (view->header.customTab.getBounds(), c.custom);
        EXPECT_EQ (view->header.languageButton.getBounds(), R (c.width - 52, 10, 40, 32));
        EXPECT_EQ (view->header.helpButton.getBounds(), R (c.width - 90, 10, 32, 32));
        EXPECT_EQ (view->header.updateButton.getBounds(), c.update);
        EXPECT_EQ (view->header.signOutButton.isVisible(), c.signedIn);
        if (c.signedIn)
        {
            EXPECT_EQ (view->header.accountButton.getBounds(), c.account);
            EXPECT_EQ (view->header.signOutButton.getBounds(), c.signOut);
        }
        EXPECT_EQ (view->header.emailLabel.isVisible(), ! c.email.isEmpty());
        if (! c.email.isEmpty())
        {
            EXPECT_EQ (view->header.emailLabel.getBounds(), c.email);
        }
        EXPECT_EQ (view->header.searchBox.getBounds(), c.search);
        EXPECT_EQ (view->header.languageButton.getButtonText(), c.french ? "EN" : "FR");
        view.reset();
    }
}

// What the screen shows after the header changes: the picture from before, painted again only
// where the header and its controls asked for it. A title that turns compact when a button appears
// must not leave its old " library" between the tabs that moved.
TEST_F (ViewFixture, TheHeaderLeavesNoStaleTitleWhenItsButtonsChange)
{
    struct Dirt : juce::CachedComponentImage
    {
        juce::RectangleList<int> areas;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add ({ 0, 0, 1 << 16, 1 << 16 }); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
    };

    struct Case { bool french; std::function<void (HeaderBar&)> change; };
    const Case cases[] = {
        { true, [] (HeaderBar& h) { h.showUpdate ("0.7.0"); } },
        { false, [] (HeaderBar& h) { h.showUpdate ("0.7.0"); h.showOffline (true, "no network"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.french ? "fr" : "en");
        Lang::fr = c.french;
        HeaderBar header;
        header.setSize (1100, HeaderBar::height);
        header.setVisible (true);
        ignoreXErrors();
        header.addToDesktop (0);
        header.showPage (HeaderBar::Page::store);
        header.showAccount (true, "me@example.com");
        const auto before = header.createComponentSnapshot (header.getLocalBounds());

        auto* dirt = new Dirt();
        header.setCachedComponentImage (dirt);
        dirt->areas.clear();   // installing it asked for a whole repaint
        const auto storeBefore = header.storeTab.getX();
        c.change (header);
        ASSERT_NE (header.storeTab.getX(), storeBefore) << "the title did not turn compact";
        const auto areas = dirt->areas;
        header.setCachedComponentImage (nullptr);
        const auto after = header.createComponentSnapshot (header.getLocalBounds());

        int stale = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                stale += ! areas.containsPoint (juce::Point<int> (x, y)) && before.getPixelAt (x, y) != after.getPixelAt (x, y);
        EXPECT_EQ (stale, 0);
        header.removeFromDesktop();
    }
}

// The Store's pack page stops at 520 pixels; My library's sounds page goes on with the window.
TEST_F (ViewFixture, SidePanelAndGridShareTheContentArea)
{
    startView();
    struct Case { int width, store, sounds; };
    for (const auto& c : { Case { 899, 360, 360 }, Case { 1100, 440, 440 }, Case { 1300, 520, 520 }, Case { 1500, 520, 600 }, Case { 1800, 520, 720 } })
        for (const auto store : { true, false })
        {
            SCOPED_TRACE (juce::String (c.width) + (store ? " store" : " my library"));
            view->setMode (store);
            view->setSize (c.width, 660);
            const auto side = store ? c.store : c.sounds;
            EXPECT_EQ (view->filterBar.getBounds(), R (0, 52, c.width, 48));
            EXPECT_EQ ((store ? (juce::Component&) view->storeDetail : view->soundsPanel).getBounds(), R (c.width - side, 100, side, 560));
            EXPECT_EQ (view->grid.getBounds(), R (0, 100, c.width - side, 560));
            EXPECT_EQ (view->customPanel.getBounds(), R (0, 52, c.width, 608));
        }
}

TEST_F (ViewFixture, VersionAnnouncementFollowsTheVersionFile)
{
    for (const auto& [latest, shown] : { std::pair { "0.6.0", false }, { "0.6", false }, { "0.6.1", true }, { "0.10.0", true } })
    {
        view.reset();
        processor.reset();
        StandInService::Options options;
        options.console = [] (const std::string&) {};
        options.latestVersion = latest;
        service = std::make_unique<StandInService> (options);
        ASSERT_GT (service->start(), 0);
        home.setEnv ("DIVOVA_TOVEL_API", service->endpoint());
        processor = std::make_unique<LibraryProcessor>();
        startView();
        runUntil ([this] { return view->header.updateButton.isVisible(); }, shown ? 5000 : 800);

        EXPECT_EQ (view->header.updateButton.isVisible(), shown) << latest;
        if (shown)
        {
            EXPECT_EQ (view->header.updateButton.getButtonText(), "Update");
            EXPECT_EQ (view->header.updateButton.getTooltip(), juce::String ("Version ") + latest + " is out: download it from the website, then install it over this one.");
        }
    }
}

//==============================================================================
TEST_F (ViewFixture, HeaderPaintsTheRuleTitleAndActiveTab)
{
    startView();
    const auto image = view->createComponentSnapshot (view->getLocalBounds());

    for (int x : { 0, 500, 1099 })
    {
        EXPECT_EQ (image.getPixelAt (x, 51), Theme::line);
        EXPECT_EQ (image.getPixelAt (x, 50), Theme::bg);
    }

    int blue = 0, text = 0;
    for (int y = 10; y < 42; ++y)
        for (int x = 16; x < 200; ++x)
        {
            blue += image.getPixelAt (x, y) == Theme::blue;
            text += image.getPixelAt (x, y) == Theme::text;
        }
    EXPECT_GT (blue, 20);   // "tovél"
    EXPECT_GT (text, 20);   // "divova."

    // The Store tab is active: filled in the dark blue, My library in the panel colour.
    const auto store = image.getPixelAt (view->header.storeTab.getX() + 5, view->header.storeTab.getY() + 5);
    const auto library = image.getPixelAt (view->header.libraryTab.getX() + 5, view->header.libraryTab.getY() + 5);
    EXPECT_LT (distance (store, Theme::blueDark), distance (store, Theme::panel));
    EXPECT_LT (distance (library, Theme::panel), distance (library, Theme::blueDark));
}

TEST_F (ViewFixture, CardsShowTheirStateBadgeAndPrices)
{
    startView();
    auto fresh = pack ("new", "124");
    fresh.isNew = true;
    auto launch = pack ("launch");
    launch.launching = true;
    launch.price = 24.9;
    launch.currentPrice = 19.9;
    auto ownedNew = pack ("owned-new");
    ownedNew.isNew = ownedNew.owned = true;
    view->storePacks = { fresh, launch, ownedNew, pack ("plain") };
    // Writing storePacks directly replaces the catalogue, and the refresh carries the four packs
    // through the filters into the grid in the order given, which the card numbers below rely on.
    view->refreshGrid();
    // 660 pixels give three columns, so the plain pack, card 3, starts the second row.
    view->grid.setSize (660, 600);
    // Hover is an index into the grid's packs; setting it here spares the test a simulated mouse
    // move.
    view->grid.content.hover = 3;

    auto& grid = view->grid;
    // The pack selected at startup is not among these four, so the selection moves to the first
    // one. The outline check below needs card 0 to be the selected card.
    ASSERT_EQ (grid.selectedId, "new");
    const auto image = grid.content.createComponentSnapshot (grid.content.getLocalBounds());
    const auto layout = grid.layout();
    auto card = [&] (int i) { return layout.card (i); };

    // Selected: panel fill and a blue outline; plain: background fill; hovered: in between.
    EXPECT_EQ (image.getPixelAt (card (0).getX(), card (0).getCentreY()), Theme::blue);
    // The probes sit 4 pixels in from the left and 6 up from the bottom, inside the outline, so
    // they read the card's fill.
    EXPECT_EQ (image.getPixelAt (card (0).getX() + 4, card (0).getBottom() - 6), Theme::panel);
    EXPECT_EQ (image.getPixelAt (card (1).getX() + 4, card (1).getBottom() - 6), Theme::bg);
    const auto hovered = image.getPixelAt (card (3).getX() + 4, card (3).getBottom() - 6);
    EXPECT_NE (hovered, Theme::bg);
    EXPECT_NE (hovered, Theme::panel);

    // The NEW badge on the new pack only, not on the owned one.
    const auto badge = [&] (int i) { return image.getPixelAt (card (i).getX() + 8 + 6 + 2, card (i).getY() + 8 + 6 + 9); };
    // The probe is 16 right of and 23 below the card's corner, (28, 35) for card 0. Cards 0 and 2
    // are both flagged new and differ in ownership, so the second check shows that owning a pack
    // suppresses the badge.
    EXPECT_EQ (badge (0), Theme::blue);
    EXPECT_NE (badge (2), Theme::blue);

    // Launch price: the regular price struck through in grey after the current one.
    const auto side = layout.cell - 28;
    const auto row = R (card (1).getX() + 8, card (1).getY() + 8 + side + 40, side, 18);
    // The text is measured here with the fonts the card is expected to use, so the expected
    // position follows whatever font metrics the machine has. The regular price starts 8 pixels
    // after the current one.
    const auto shift = (int) std::ceil (juce::Font (12.5f, juce::Font::bold).getStringWidthFloat (euros (19.9))) + 8;
    const auto strike = (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (euros (24.9)));
    // The first and last pixel of the line must be pure grey, and the check after the loop looks
    // just past its end, so a line that is too short or too long fails.
    for (int x : { row.getX() + shift, row.getX() + shift + strike - 1 })
        EXPECT_EQ (image.getPixelAt (x, row.getY() + 9), Theme::muted) << x;
    EXPECT_NE (image.getPixelAt (row.getX() + shift + strike + 1, row.getY() + 9), Theme::muted);
}

TEST_F (ViewFixture, GridGeometryColumnsAndHitTest)
{
    startView();
    auto& grid = view->grid;

    struct Case { int width, columns, cell; };
    // The grid keeps 20 pixels back and fits as many columns of at least 180 as it can. At 380,
    // 360 / 180 gives two columns of 180; one pixel less gives 359, room for a single column that
    // takes it all. At 660, 640 / 3 is cut down to 213.
    for (const auto& c : { Case { 660, 3, 213 }, Case { 380, 2, 180 }, Case { 379, 1, 359 }, Case { 300, 1, 280 } })
    {
        grid.setSize (c.width, 500);
        EXPECT_EQ (grid.layout().columns, c.columns) << c.width;
        EXPECT_EQ (grid.layout().cell, c.cell) << c.width;
    }

    grid.setSize (660, 500);
    const auto l = grid.layout();
    // Cards are 12 pixels smaller than their step in both directions. Card 4 is the second column
    // of the second row: 12 + 213 = 225 across, 12 + 281 down.
    EXPECT_EQ (l.card (0), R (12, 12, 201, 269));
    EXPECT_EQ (l.card (4), R (225, 12 + 281, 201, 269));
    // Cards never overlap: the next row starts 12 pixels below the card above.
    EXPECT_EQ (l.card (3).getY() - l.card (0).getBottom(), 12);
    // Adding 2 before dividing by 3 rounds up, so 7 packs make 3 rows. The content is at least as
    // tall as the grid, so a short list still fills it.
    const auto rows = (grid.packs.size() + 2) / 3;
    EXPECT_EQ (grid.content.getHeight(), juce::jmax (500, rows * l.pitch() + 12));
    EXPECT_EQ (grid.content.getWidth(), 652);

    EXPECT_EQ (grid.content.cardAt ({ 12, 12 }), 0);
    // Right and bottom edges are exclusive: card 0 covers x 12 to 212 and y 12 to 280, so this is
    // its last pixel and x = 213 is already outside.
    EXPECT_EQ (grid.content.cardAt ({ 212, 280 }), 0);
    EXPECT_EQ (grid.content.cardAt ({ 213, 100 }), -1);   // the gap between two cards
    EXPECT_EQ (grid.content.cardAt ({ 100, 285 }), -1);   // the gap between two rows
    EXPECT_EQ (grid.content.cardAt (l.card (4).getCentre()), 4);

    // A click selects and tells the view, which shows the pack.
    const auto target = grid.packs[4];
    // The event goes straight to mouseUp with the same press and release point and no drag, so no
    // real mouse or focus is needed.
    grid.content.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), l.card (4).getCentre().toFloat(),
                                            {}, 0.0f, 0, 0, 0, 0, &grid.content, &grid.content, juce::Time(), l.card (4).getCentre().toFloat(),
                                            juce::Time(), 1, false));
    EXPECT_EQ (grid.selectedId, target.id);
    EXPECT_EQ (view->storeDetail.pack.id, target.id);
}

TEST_F (ViewFixture, EmptyGridShowsItsTextAndNothingIsClickable)
{
    startView();
    view->header.searchBox.setText ("zzzz nothing", true);
    ASSERT_TRUE (runUntil ([this] { return view->grid.packs.isEmpty(); }));
    EXPECT_EQ (view->grid.emptyText, "No pack matches these filters.");
    EXPECT_EQ (view->grid.content.cardAt ({ 20, 20 }), -1);
    EXPECT_TRUE (view->storeDetail.pack.id.isEmpty());

    view->grid.setSize (400, 300);
    const auto image = view->grid.content.createComponentSnapshot (view->grid.content.getLocalBounds());
    int muted = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto inside = R (30, 30, image.getWidth() - 60, image.getHeight() - 60).contains (x, y);
            muted += image.getPixelAt (x, y) == Theme::muted;
            if (! inside)
            {
                ASSERT_EQ (image.getPixelAt (x, y), Theme::bg) << x << "," << y;
            }
        }
    EXPECT_GT (muted, 0);
}

//==============================================================================
TEST_F (ViewFixture, FreshFilterBar)
{
    FilterBar bar;
    EXPECT_EQ (bar.chips.size(), 1);
    EXPECT_EQ (bar.chips[0]->getButtonText(), "All");
    EXPECT_EQ (bar.keyBox.getText(), "Any key");
    EXPECT_EQ (bar.bpmLabel.getText(), "BPM 59-181");

    // The boxes take their set widths, or more when their longest item needs it: "Any language"
    // needs 125 pixels.
    bar.setSize (1100, 48);
    EXPECT_EQ (bar.sortBox.getBounds(), R (988, 9, 100, 30));
    EXPECT_EQ (bar.languageBox.getBounds(), R (857, 9, 125, 30));
    EXPECT_EQ (bar.keyBox.getBounds(), R (751, 9, 100, 30));
    EXPECT_EQ (bar.bpmSlider.getBounds(), R (621, 9, 120, 30));
    EXPECT_EQ (bar.bpmLabel.getBounds(), R (535, 9, 86, 30));

    // Few genres: every chip shows, and no "More".
    bar.setChoices ({ "house", "techno" }, {}, 60, 180);
    for (auto* chip : bar.chips)
        EXPECT_TRUE (chip->isVisible()) << chip->getButtonText();
    EXPECT_FALSE (bar.moreButton.isVisible());
}

// Every genre the shop lists can be chosen at any width and in either language: the chips that
// do not fit are in the menu of a "More" button after the last one shown.
TEST_F (ViewFixture, EveryGenreIsReachableThroughTheChipsOrTheMoreMenu)
{
    juce::StringArray genres;
    for (const auto& g : genreTable())
        genres.add (g.key);
    genres.add ("autre");
    ASSERT_GE (genres.size(), 12);

    for (const auto french : { false, true })
        for (const auto width : { 900, 1100, 1800 })
        {
            SCOPED_TRACE (juce::String (french ? "fr " : "en ") + juce::String (width));
            Lang::fr = french;
            FilterBar bar;
            bar.setSize (width, 48);
            bar.setChoices (genres, {}, 60, 180);

            const auto menu = bar.moreMenu();
            juce::StringArray inMenu;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                inMenu.add (bar.chipKeys[it.getItem().itemID - 1]);

            // Each genre once: a chip in view, or an item of the menu; the chips in view, then
            // "More", side by side before the tempo.
            int right = 12;
            for (int i = 0; i < bar.chips.size(); ++i)
            {
                auto* chip = bar.chips[i];
                EXPECT_NE (chip->isVisible(), inMenu.contains (bar.chipKeys[i])) << chip->getButtonText();
                if (! chip->isVisible())
                    continue;
                EXPECT_GE (chip->getX(), right) << chip->getButtonText();
                right = chip->getRight() + 6;
            }
            EXPECT_EQ (bar.moreButton.isVisible(), ! inMenu.isEmpty());
            if (bar.moreButton.isVisible())
            {
                EXPECT_GE (bar.moreButton.getX(), right);
                right = bar.moreButton.getRight() + 6;
                EXPECT_EQ (bar.moreButton.getButtonText(), tr (Texts::moreGenres));
                EXPECT_TRUE (bar.moreButton.getWantsKeyboardFocus());
                EXPECT_EQ (bar.moreButton.getTitle(), tr (Texts::moreGenresTitle));
            }
            EXPECT_LE (right - 6, bar.bpmLabel.getX() - 8);

            // A genre of the menu chosen: the menu ticks it and "More" stands out.
            if (! inMenu.isEmpty())
            {
                bar.chooseGenre (inMenu[inMenu.size() - 1]);
                EXPECT_EQ (bar.read().genre, inMenu[inMenu.size() - 1]);
                const auto ticked = bar.moreMenu();
                for (juce::PopupMenu::MenuItemIterator it (ticked); it.next();)
                    EXPECT_EQ (it.getItem().isTicked, bar.chipKeys[it.getItem().itemID - 1] == inMenu[inMenu.size() - 1]);
                EXPECT_EQ (bar.moreButton.findColour (juce::TextButton::buttonColourId), Theme::blueDark);
                bar.chooseGenre ({});
                EXPECT_EQ (bar.moreButton.findColour (juce::TextButton::buttonColourId), Theme::panel);
            }
        }
    // At the usual size most genres are in the menu, as the chips alone showed 5 of 12.
    Lang::fr = false;
    FilterBar bar;
    bar.setSize (1100, 48);
    bar.setChoices (genres, {}, 60, 180);
    EXPECT_TRUE (bar.moreButton.isVisible());
}

TEST_F (ViewFixture, FilteringKeepsThePacksThatPassEveryFilter)
{
    startView();
    view->storePacks = { pack ("a", "120", "house", "fr"), pack ("b", "124-128", "drum_and_bass", "fr_en", 10.0, "Liquid Rollers"),
                         pack ("c", "", "pop", "en"), pack ("d", "140", "house", "en") };
    view->storePacks.getReference (0).tagline = "Warm pop toplines";
    view->refreshGrid();

    auto& bar = view->filterBar;
    EXPECT_EQ (bar.bpmLabel.getText(), "BPM 119-141");
    EXPECT_EQ (bar.chips.size(), 4);
    EXPECT_EQ (gridIds(), juce::StringArray ({ "a", "b", "c", "d" }));

    bar.bpmSlider.setMinAndMaxValues (125, 126, juce::sendNotificationSync);
    EXPECT_EQ (bar.bpmLabel.getText(), "BPM 125-126");
    EXPECT_EQ (gridIds(), juce::StringArray ({ "b", "c" }));     // the pack without tempo always passes
    bar.bpmSlider.setMinAndMaxValues (119, 141, juce::sendNotificationSync);

    struct Case { int language; const char* query; const char* genre; juce::StringArray ids; };
    const Case cases[] = {
        { 2, "", "", { "a", "b" } },          // French keeps fr and fr_en
        { 3, "", "", { "b", "c", "d" } },     // English keeps en and fr_en
        { 1, "bass", "", { "b" } },           // through the label "Drum & Bass"
        { 1, "drum_and", "", {} },            // the key itself is not searched
        { 1, "  pop ", "", { "a", "c" } },    // the tagline, and the label "Pop"
        { 1, "ROLLERS", "", { "b" } },
        { 1, "", "house", { "a", "d" } },
    };
    for (const auto& c : cases)
    {
        bar.languageBox.setSelectedId (c.language, juce::dontSendNotification);
        bar.genre = c.genre;
        view->header.searchBox.setText (c.query, false);
        view->refreshGrid();
        EXPECT_EQ (gridIds(), c.ids) << c.query << c.language << c.genre;
    }
}

TEST_F (ViewFixture, SortingIsStableAndNatural)
{
    startView();
    view->storePacks = { pack ("p1", "128", "house", "en", 9.9, "Pack 10"), pack ("p2", "", "house", "en", 4.9, "pack 2"),
                         pack ("p3", "120", "house", "en", 0.0, "Alpha"), pack ("p4", "124", "house", "en", 9.9, "Beta") };
    struct Case { int sortId; juce::StringArray ids; };
    // Sort 1 keeps the given order. Sort 2 goes by tempo, with the missing one first. Sort 3 goes
    // by price, and p1 stays ahead of p4 at 9.9 because ties keep their order. Sort 4 goes by
    // name, ignoring case and reading digits as numbers, so "pack 2" comes before "Pack 10".
    for (const auto& c : { Case { 1, { "p1", "p2", "p3", "p4" } }, Case { 2, { "p2", "p3", "p4", "p1" } },
                           Case { 3, { "p3", "p2", "p1", "p4" } }, Case { 4, { "p3", "p4", "p2", "p1" } } })
    {
        view->filterBar.sortBox.setSelectedId (c.sortId, juce::dontSendNotification);
        view->refreshGrid();
        EXPECT_EQ (gridIds(), c.ids) << c.sortId;
    }
}

TEST_F (ViewFixture, SelectionFollowsFilteringAndAGenreThatVanishesFallsBack)
{
    startView();
    const auto first = view->grid.packs[0].id;
    EXPECT_EQ (view->grid.selectedId, first);
    EXPECT_EQ (view->storeDetail.pack.id, first);

    // Filtering the selected pack away selects the first remaining one.
    view->filterBar.chooseGenre ("trance");
    EXPECT_EQ (view->grid.selectedId, view->grid.packs[0].id);
    EXPECT_EQ (view->grid.packs[0].genre, "trance");
    EXPECT_EQ (view->storeDetail.pack.id, view->grid.selectedId);

    // My library has no trance pack: the chip falls back to All.
    signIn();
    // False selects My library and true the Store. The packs come from the service, hence the wait
    // before the chips are looked at.
    view->setMode (false);
    ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() > 0; }));
    // Had the trance choice been kept, it would have hidden the whole library with no chip left to
    // show why.
    EXPECT_TRUE (view->filterBar.genre.isEmpty());
    EXPECT_EQ (view->grid.packs.size(), view->libraryPacks.size());

    // An id in neither list shows the panel's placeholder.
    view->selectPack ("no-such-pack");
    EXPECT_TRUE (view->soundsPanel.pack.id.isEmpty());
}

//==============================================================================
TEST_F (ViewFixture, SignedInStartsOnMyLibraryWithTaglinesFromTheCatalogue)
{
    signIn();
    startView();
    EXPECT_FALSE (view->storeMode);
    EXPECT_EQ (view->login, nullptr);
    EXPECT_TRUE (readLog().contains ("editor opened, signed in: yes"));

    // The taglines come from the catalogue as it stands when the library answers.
    view->loadLibrary();
    ASSERT_TRUE (runUntil ([this] { return view->libraryPacks.size() == 3 && view->libraryPacks[0].tagline.isNotEmpty(); }));
    for (const auto& p : view->libraryPacks)
    {
        EXPECT_TRUE (p.owned);
        EXPECT_EQ (p.price, 0.0);
        EXPECT_TRUE (p.version.isNotEmpty());
    }
    // In My library the search is over sounds: the packs stay as they are.
    const auto owned = gridIds();
    view->header.searchBox.setText ("soul runs", true);
    ASSERT_TRUE (runUntil ([this] { return view->soundsPanel.acrossPacks(); }));
    EXPECT_EQ (gridIds(), owned);
    view->header.searchBox.setText ({}, true);

    // A library pack the catalogue doesn't list has no tagline.
    view->storePacks.clear();
    view->loadLibrary();
    ASSERT_TRUE (runUntil ([this] { return view->libraryPacks[0].tagline.isEmpty(); }));
}

TEST_F (ViewFixture, SignedOutStartsOnTheStoreAndMyLibraryAsksForASignIn)
{
    startView();
    EXPECT_TRUE (view->storeMode);
    EXPECT_EQ (view->login, nullptr);
    EXPECT_FALSE (view->header.signOutButton.isVisible());

    view->header.libraryTab.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    EXPECT_FALSE (view->storeMode);
    EXPECT_EQ (view->login->getBounds(), R (0, 100, 1100, 560));
    EXPECT_EQ (view->grid.emptyText, "");

    view->header.customTab.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return view->customMode; }));
    EXPECT_EQ (view->login, nullptr);
    EXPECT_TRUE (view->customPanel.isVisible());
    EXPECT_FALSE (view->grid.isVisible());
}

TEST_F (ViewFixture, SessionEndsAndFailuresLeaveTheGridAsItWas)
{
    signIn();
    startView();
    // A signed-in view opens on My library, so the Store has to be chosen for both halves of this
    // test.
    view->setMode (true);
    const auto shown = gridIds();

    // A failed catalogue read changes nothing.
    StandInService::Fault down;
    down.status = 500;
    service->setFault ("catalogue", down);
    view->loadStore();
    // The failed read must be over before comparing, or the grid would look unchanged merely
    // because nothing had come back yet.
    ASSERT_TRUE (settle());
    EXPECT_EQ (gridIds(), shown);

    // An expired session while the Store is shown: signed out, no sign-in panel.
    service->expireSessions();
    view->loadLibrary();
    ASSERT_TRUE (runUntil ([this] { return processor->api.token.isEmpty(); }));
    EXPECT_TRUE (view->storeMode);
    EXPECT_EQ (view->login, nullptr);
}

TEST_F (ViewFixture, SigningOutFromTheStoreLandsOnMyLibraryWithTheSignInPanel)
{
    signIn();
    startView();
    view->header.storeTab.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return view->storeMode; }));
    view->header.signOutButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_TRUE (view->libraryPacks.isEmpty());
    EXPECT_FALSE (view->header.signOutButton.isVisible());
    EXPECT_TRUE (view->header.emailLabel.getText().isEmpty());
}

TEST_F (ViewFixture, HeaderButtonsOpenTheirPagesThroughTheWebOpener)
{
    signIn();
    startView();
    view->header.helpButton.triggerClick();
    view->header.accountButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return opened.size() == 2; }));
    EXPECT_EQ (opened[0], juce::String (service->base()) + "aide.php");
    EXPECT_EQ (opened[1], juce::String (service->base()) + "compte.php");
}

TEST_F (ViewFixture, PollingStopsAfter180Reads)
{
    startView();
    auto& session = *processor->session;
    // The reads made at startup must be finished and then cleared, or they would be counted among
    // the polling reads.
    ASSERT_TRUE (settle());
    service->clearRequests();
    // From here on every tick counts, the test's and the session's own timer's alike.
    session.awaitPurchase();

    // One reading per tick, each answered before the next tick.
    for (int tick = 0; tick < 200; ++tick)
    {
        session.poll();
        // Waiting for the answer keeps a tick from landing on a reading still under way. The loop
        // makes 200 ticks, 20 more than the limit, so polling that failed to stop would show in
        // the count.
        ASSERT_TRUE (runUntil ([&] { return ! session.isReading(); }));
    }

    const auto reads = service->requests();
    // The catalogue itself, not a pack's content list (same route, with an id).
    EXPECT_EQ (std::count_if (reads.begin(), reads.end(), [] (auto& r) { return r.route == "catalogue" && r.params.count ("id") == 0; }), 180);
    EXPECT_FALSE (session.awaitingPurchase());
}

TEST_F (ViewFixture, ALibraryAnswerArrivingAfterSigningOutIsDropped)
{
    signIn();
    startView();

    // The library is read, then the user signs out before the answer comes back (the service
    // takes the sign-out later still, so the answer does list the packs).
    StandInService::Fault slow;
    slow.delayMs = 300;
    slow.times = 1;
    service->setFault ("moi", slow);
    StandInService::Fault slower;
    slower.delayMs = 900;
    service->setFault ("auth/deconnexion", slower);
    view->loadLibrary();
    view->header.signOutButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));

    ASSERT_TRUE (settle());
    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_TRUE (view->libraryPacks.isEmpty());
    EXPECT_TRUE (view->grid.packs.isEmpty());
    EXPECT_NE (view->login, nullptr);
}

TEST_F (ViewFixture, AnExpiryMetInTheBackgroundLeavesMadeToOrderWhereItIs)
{
    signIn();
    startView();
    view->showCustom();

    // The purchase poll reads the library with a session the service has ended.
    service->expireSessions();
    view->loadLibrary();
    ASSERT_TRUE (settle());

    EXPECT_TRUE (processor->api.token.isEmpty());
    EXPECT_TRUE (view->customMode);
    EXPECT_TRUE (view->customPanel.isVisible());
    EXPECT_EQ (view->login, nullptr);
    EXPECT_TRUE (view->libraryPacks.isEmpty());
    EXPECT_FALSE (view->header.signOutButton.isVisible());
}
