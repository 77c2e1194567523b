// Interface scale, the keyboard's paths, the accessibility tree, the theme's contrast and the
// fixed texts' room, against the stand-in service.
#include "support/ViewFixture.h"
#include "support/OnDesktop.h"
#include "support/XErrors.h"
#include "plugin/PluginEditor.h"
#include "ui/InterfaceScale.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"

#include <cmath>



using namespace testing_support;
using R = juce::Rectangle<int>;

namespace
{
    // A key press as the window gets it: to the focused component, then up through its parents.
    bool press (juce::Component& window, const juce::KeyPress& key)
    {
        return window.getPeer()->handleKeyPress (key);
    }

    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Every visible component under root in its own coordinates, not crossing into scrolled
    // content (which may well reach past its viewport).
    void forEachVisible (juce::Component& root, const std::function<void (juce::Component&)>& visit)
    {
        for (auto* child : root.getChildren())
            if (child->isVisible())
            {
                visit (*child);
                if (dynamic_cast<juce::Viewport*> (child) == nullptr)
                    forEachVisible (*child, visit);
            }
    }

    juce::String describe (juce::Component& c)
    {
        return juce::String (typeid (c).name()) + " '" + c.getTitle() + "' "
             + (dynamic_cast<juce::Button*> (&c) != nullptr ? dynamic_cast<juce::Button&> (c).getButtonText() : juce::String());
    }
}

//==============================================================================
TEST (InterfaceScale, TheVariableWinsThenTheSavedChoiceThenOne)
{
    struct Case { const char* saved; const char* variable; float scale; };
    const Case cases[] = {
        { "", "", 1.0f },
        { "1.5", "", 1.5f },
        { "2.00", "", 2.0f },
        { "1.1", "", 1.0f },       // not one of the choices
        { "abc", "", 1.0f },
        { "1.5", "2", 2.0f },      // the variable wins for the run
        { "1.5", " 1.25 ", 1.25f },
        { "", "1.1", 1.1f },       // any factor in range, for scripts
        { "1.5", "3", 1.5f },      // out of range: ignored
        { "1.5", "0.5", 1.5f },
        { "1.5", "1,5", 1.5f },
        { "", "-1", 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (InterfaceScale::decide (c.saved, c.variable), c.scale) << "'" << c.saved << "' '" << c.variable << "'";

    EXPECT_EQ (InterfaceScale::label (1.25f), "125 %");
    const auto menu = InterfaceScale::menu (1.5f);
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    EXPECT_EQ (menu.getNumItems(), 6);
    EXPECT_EQ (ticked, juce::StringArray ("150 %"));
}

// The editor at 150 % and 200 %: the window and its limits grow, the view keeps its unscaled
// layout and is drawn through the factor; a host's own factor multiplies with it.
TEST_F (ViewFixture, TheEditorScalesItsWindowLimitsAndChildren)
{
    for (const auto scale : { 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        home.setEnv ("DIVOVA_TOVEL_SCALE", juce::String (scale));
        LibraryEditor editor (*processor);
        auto* shown = editor.getView();
        ASSERT_NE (shown, nullptr);

        EXPECT_EQ (editor.getWidth(), juce::roundToInt (1100 * scale));
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (660 * scale));
        auto* limits = editor.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), juce::roundToInt (900 * scale));
        EXPECT_EQ (limits->getMinimumHeight(), juce::roundToInt (520 * scale));
        EXPECT_EQ (limits->getMaximumWidth(), juce::roundToInt (1800 * scale));
        EXPECT_EQ (limits->getMaximumHeight(), juce::roundToInt (1300 * scale));

        // The view is laid out at 1100 x 660; its children appear scaled in the window.
        EXPECT_EQ (shown->getBounds(), R (0, 0, 1100, 660));
        EXPECT_EQ (shown->grid.getBounds(), R (0, 100, 660, 560));
        const auto inWindow = editor.getLocalArea (&shown->grid, shown->grid.getLocalBounds());
        EXPECT_EQ (inWindow, R (0, juce::roundToInt (100 * scale), juce::roundToInt (660 * scale), juce::roundToInt (560 * scale)));
        EXPECT_EQ (editor.getLocalArea (shown, shown->getLocalBounds()), editor.getLocalBounds());

        // A host that scales its plug-in windows too: the two factors multiply.
        juce::Component host;
        host.addAndMakeVisible (editor);
        editor.setScaleFactor (1.25f);
        const auto inHost = host.getLocalArea (&shown->header.storeTab, shown->header.storeTab.getLocalBounds());
        EXPECT_EQ (inHost, R (202, 10, 76, 32) * (scale * 1.25f));
        host.removeChildComponent (&editor);

        // Covers are decoded for the density they are drawn at (320 pixels at 100 %; the
        // stand-in's pictures are 480 wide, so that is the most they give).
        ASSERT_TRUE (runUntil ([shown] { return ! shown->covers.empty() && shown->covers.begin()->second.isValid(); }, 20000));
        const auto coverWidth = shown->covers.begin()->second.getWidth();
        EXPECT_GT (coverWidth, 320);
        EXPECT_LE (coverWidth, juce::roundToInt (320 * scale));
        ASSERT_TRUE (settle());
    }

    // A choice made in the editor is kept, keeps the view's size and wins the next time (unless the
    // variable says otherwise).
    home.setEnv ("DIVOVA_TOVEL_SCALE", "");
    {
        LibraryEditor editor (*processor);
        EXPECT_FLOAT_EQ (editor.getInterfaceScale(), 1.0f);
        editor.setSize (1300, 700);
        editor.chooseInterfaceScale (1.75f);
        EXPECT_EQ (editor.getView()->getBounds(), R (0, 0, 1300, 700));
        EXPECT_EQ (editor.getView()->getTransform().getScaleFactor(), 1.75f);
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (1300 * 1.75f));
    }
    LibraryEditor reopened (*processor);
    EXPECT_FLOAT_EQ (reopened.getInterfaceScale(), 1.75f);
    EXPECT_EQ (reopened.getWidth(), juce::roundToInt (1100 * 1.75f));
}

// A right-click on the header (its title, a tab) opens the interface size's menu, at any size;
// one below the header does not.
TEST_F (ViewFixture, ARightClickOnTheHeaderOpensTheSizeMenu)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        home.setEnv ("DIVOVA_TOVEL_SCALE", juce::String (scale));
        LibraryEditor editor (*processor);
        OnDesktop window (editor);
        auto* shown = editor.getView();
        ASSERT_NE (shown, nullptr);
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);

        auto rightClick = [&] (juce::Point<int> inView)
        {
            const auto at = editor.getLocalPoint (shown, inView).toFloat();
            auto t = juce::Time::currentTimeMillis();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, t);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                    juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t + 10);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, t + 20);
        };

        for (const auto& [where, at] : { std::pair { "the title", juce::Point<int> (60, 26) },
                                         std::pair { "the header between its controls", shown->header.searchBox.getBounds().getTopLeft().translated (-8, 16) } })
        {
            rightClick (at);
            EXPECT_TRUE (runUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 2000)) << "no menu on " << where;
            flushMessages (2000);
        }
        rightClick ({ 500, HeaderBar::height + 20 });   // the filter bar
        runFor (300);
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }
}

// At the smallest window, in both languages and on every page, no visible control reaches out of
// its parent, and controls of the header and the filter bar do not overlap.
TEST_F (ViewFixture, NothingIsClippedAtTheMinimumSize)
{
    for (const auto french : { false, true })
    {
        for (const auto signedIn : { false, true })
        {
            SCOPED_TRACE (juce::String (french ? "fr" : "en") + (signedIn ? " signed in" : ""));
            Lang::fr = french;
            processor->api.token = {};
            if (signedIn)
                signIn();
            startView (900, 520);
            ASSERT_TRUE (settle());

            auto check = [this] (const char* page)
            {
                SCOPED_TRACE (page);
                forEachVisible (*view, [] (juce::Component& c)
                {
                    if (c.getParentComponent() != nullptr && ! c.getBounds().isEmpty())
                        EXPECT_TRUE (c.getParentComponent()->getLocalBounds().contains (c.getBounds()))
                            << describe (c) << " at " << c.getBounds().toString() << " in " << c.getParentComponent()->getLocalBounds().toString();
                });

                juce::Array<juce::Component*> strip;
                for (auto* c : view->getChildren())
                    if (c->isVisible() && c->getBottom() <= 52 && c->getWidth() > 0)
                        strip.add (c);
                for (auto* c : view->header.getChildren())
                    if (c->isVisible() && c->getWidth() > 0)
                        strip.add (c);
                for (auto* c : view->filterBar.getChildren())
                    if (c->isVisible())
                        strip.add (c);
                for (auto* a : strip)
                    for (auto* b : strip)
                        if (a != b && a->getParentComponent() == b->getParentComponent())
                            EXPECT_FALSE (a->getBounds().intersects (b->getBounds())) << describe (*a) << " / " << describe (*b);

            };

            check ("store");
            view->setMode (false);
            ASSERT_TRUE (settle());
            check ("my library");
            view->showCustom();
            ASSERT_TRUE (settle());
            check ("made to order");

            // The service out of reach: the header makes room for the "Offline" badge.
            StandInService::Fault down;
            down.status = 503;
            service->setFault ("catalogue", down);
            service->setFault ("moi", down);
            view->setMode (true);
            processor->session->retry();
            ASSERT_TRUE (runUntil ([this] { return view->header.offlineBadge.isVisible(); }, 20000));
            ASSERT_TRUE (settle());
            check ("offline");
            // Signed out, the compact header leaves the search field its 160 pixels, badge or not.
            if (! signedIn)
                EXPECT_GE (view->header.searchBox.getWidth(), 160);
            service->clearFaults();
            processor->session->retry();
            ASSERT_TRUE (runUntil ([this] { return ! processor->session->isOffline(); }, 20000));
            view.reset();
        }
    }
}

//==============================================================================
// Tab walks the window in reading order, with the ring on what has the focus.
TEST_F (ViewFixture, TabGoesThroughHeaderFilterBarGridAndPageInReadingOrder)
{
    startView();
    ASSERT_TRUE (settle());
    OnDesktop window (*view);

    view->header.storeTab.grabKeyboardFocus();
    ASSERT_EQ (focused(), &view->header.storeTab);

    juce::Array<juce::Component*> order { focused() };
    for (int i = 0; i < 60 && order.size() < 60; ++i)
    {
        press (*view, juce::KeyPress (juce::KeyPress::tabKey));
        if (focused() == order.getFirst())
            break;
        order.add (focused());
    }

    auto at = [&] (juce::Component& c) { return order.indexOf (&c); };
    const juce::Component* milestones[] = { &view->header.storeTab, &view->header.libraryTab, &view->header.customTab, &view->header.searchBox,
                                            &view->header.helpButton, &view->header.languageButton, view->filterBar.chips[0],
                                            &view->filterBar.keyBox, &view->filterBar.languageBox, &view->filterBar.sortBox,
                                            &view->grid.content, &view->storeDetail.actionButton };
    int previous = -1;
    for (const auto* m : milestones)
    {
        const auto index = order.indexOf (const_cast<juce::Component*> (m));
        EXPECT_GT (index, previous) << describe (*const_cast<juce::Component*> (m));
        previous = juce::jmax (previous, index);
    }
    EXPECT_EQ (at (view->grid.content) + 1, at (view->storeDetail.actionButton)) << "the grid is one stop";

    // Shift+Tab goes back.
    view->filterBar.keyBox.grabKeyboardFocus();
    press (*view, juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focused(), order[at (view->filterBar.keyBox) - 1]);

    // The ring sits around a focused button, and is left to the grid on its own card.
    view->header.helpButton.grabKeyboardFocus();
    ASSERT_TRUE (runUntil ([this] { return view->focusRing.isVisible(); }, 2000));
    EXPECT_EQ (view->focusRing.getBounds(), view->header.helpButton.getBounds().expanded (3));
    const auto shot = view->createComponentSnapshot (view->focusRing.getBounds());
    EXPECT_LT (distance (shot.getPixelAt (1, shot.getHeight() / 2), Theme::blue), 40) << "a blue ring";
    view->grid.content.grabKeyboardFocus();
    EXPECT_TRUE (runUntil ([this] { return ! view->focusRing.isVisible(); }, 2000)) << "the grid rings its card";
    view->header.helpButton.grabKeyboardFocus();
    ASSERT_TRUE (runUntil ([this] { return view->focusRing.isVisible(); }, 2000));
    view->header.searchBox.grabKeyboardFocus();
    EXPECT_TRUE (runUntil ([this] { return ! view->focusRing.isVisible(); }, 2000)) << "the field's own outline shows its focus";
}

// The grid's keys, the search keys and Escape.
TEST_F (ViewFixture, ArrowsMoveTheSelectionEnterOpensAndSearchHasItsKeys)
{
    startView();
    ASSERT_TRUE (settle());
    OnDesktop window (*view);
    auto& grid = view->grid;
    ASSERT_GT (grid.packs.size(), 8);
    const auto columns = grid.layout().columns;
    ASSERT_GE (columns, 2);

    grid.content.grabKeyboardFocus();
    grid.selectIndex (0);
    ASSERT_EQ (grid.selectedIndex(), 0);
    struct Step { int key; int expected; };
    const Step steps[] = {
        { juce::KeyPress::rightKey, 1 },
        { juce::KeyPress::downKey, 1 + columns },
        { juce::KeyPress::leftKey, columns },
        { juce::KeyPress::upKey, 0 },
        { juce::KeyPress::upKey, 0 },     // top row: stays
        { juce::KeyPress::leftKey, 0 },   // first card: stays
    };
    for (const auto& s : steps)
    {
        EXPECT_TRUE (press (*view, juce::KeyPress (s.key)));
        EXPECT_EQ (grid.selectedIndex(), s.expected);
        EXPECT_EQ (view->storeDetail.pack.id, grid.selectedId) << "the page follows the selection";
    }

    // The last card, far below: scrolled into view.
    press (*view, juce::KeyPress (juce::KeyPress::endKey));
    const auto last = grid.packs.size() - 1;
    EXPECT_EQ (grid.selectedIndex(), last);
    EXPECT_TRUE (grid.viewport.getViewArea().contains (grid.layout().card (last)));
    press (*view, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (grid.selectedIndex(), last);
    press (*view, juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (grid.viewport.getViewPositionY(), 0);

    // Enter on the Store plays the pack's extract, and again stops it.
    ASSERT_TRUE (runUntil ([this] { return view->storeDetail.extractPath.isNotEmpty() && juce::File (view->storeDetail.extractPath).existsAsFile(); }, 10000));
    processor->prepareToPlay (44100, 512);
    EXPECT_TRUE (press (*view, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (runUntil ([this] { return processor->isPreviewPlaying(); }, 2000));
    press (*view, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (runUntil ([this] { return ! processor->isPreviewPlaying(); }, 2000));

    // "/" and Ctrl+F go to the search field; Escape empties it, then stops the preview.
    for (const auto& key : { juce::KeyPress ('/', 0, '/'), juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0) })
    {
        grid.content.grabKeyboardFocus();
        EXPECT_TRUE (press (*view, key));
        EXPECT_EQ (focused(), &view->header.searchBox);
    }
    view->header.searchBox.setText ("zzzz-nothing", true);
    ASSERT_TRUE (runUntil ([&] { return grid.packs.isEmpty(); }, 2000));
    press (*view, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runUntil ([this] { return view->header.searchBox.isEmpty(); }, 2000));
    EXPECT_TRUE (runUntil ([&] { return ! grid.packs.isEmpty(); }, 2000));

    grid.content.grabKeyboardFocus();
    grid.selectIndex (0);
    press (*view, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runUntil ([this] { return processor->isPreviewPlaying(); }, 2000));
    press (*view, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (processor->isPreviewPlaying());
}

// In My library, Enter on a card goes to its sounds; Shift+F10 opens a sound's menu.
TEST_F (ViewFixture, EnterInMyLibraryGoesToTheSoundsAndShiftF10OpensTheMenu)
{
    signIn();
    startView();
    ASSERT_FALSE (view->storeMode);
    ASSERT_TRUE (runUntil ([this] { return view->soundsPanel.rows.size() > 0; }, 10000));
    OnDesktop window (*view);

    view->grid.content.grabKeyboardFocus();
    press (*view, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (focused(), &view->soundsPanel.table);
    EXPECT_EQ (view->soundsPanel.table.getSelectedRow(), 0);

    // The first sound downloaded: its menu opens from the keyboard.
    ASSERT_TRUE (runUntil ([this] { return view->soundsPanel.menuFor (0).getNumItems() > 0; }, 10000));
    EXPECT_TRUE (press (*view, juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    ASSERT_TRUE (runUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 2000)) << "a menu was shown";

    // Enter on the folded ad-libs opens them, as a click does; Enter on a sound plays it.
    auto& panel = view->soundsPanel;
    int group = -1;
    for (int i = 0; i < panel.rows.size(); ++i)
        if (SoundsPanel::isGroupRow (panel.rows.getReference (i)))
            group = i;
    ASSERT_GE (group, 0) << "the demo pack folds its one-shots";
    const auto folded = panel.rows.size();
    panel.table.selectRow (group);
    press (*view, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (panel.groupExpanded);
    EXPECT_GT (panel.rows.size(), folded);
    panel.table.selectRow (0);
    processor->prepareToPlay (44100, 512);
    press (*view, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (runUntil ([this] { return processor->isPreviewPlaying(); }, 10000));
    press (*view, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (processor->isPreviewPlaying());
}

//==============================================================================
namespace
{
    bool interactive (juce::AccessibilityRole role)
    {
        using Role = juce::AccessibilityRole;
        for (auto r : { Role::button, Role::toggleButton, Role::radioButton, Role::comboBox, Role::editableText,
                        Role::slider, Role::listItem, Role::row, Role::list, Role::table, Role::hyperlink })
            if (role == r)
                return true;
        return false;
    }

    // Every interactive element under the handler without a name of its own: no title, or only
    // its value read out as one (a box's choice "Key: off", a field's "120"); fills titles by role.
    void walk (const juce::AccessibilityHandler& handler, juce::StringArray& untitled, std::map<juce::AccessibilityRole, juce::StringArray>& titles)
    {
        for (auto* child : handler.getChildren())
        {
            if (child->getCurrentState().isIgnored())
                continue;
            if (interactive (child->getRole()))
            {
                const auto title = child->getTitle();
                const auto* value = child->getValueInterface();
                const auto valueText = value != nullptr ? value->getCurrentValueAsString().trim() : juce::String();
                // A box reads its choice as its title and its own title as its description.
                const auto name = child->getComponent().getTitle().trim().isNotEmpty() ? child->getComponent().getTitle().trim() : title.trim();
                if (name.isEmpty() || (valueText.isNotEmpty() && name == valueText))
                    untitled.add (describe (child->getComponent()) + " (value '" + valueText + "')");
                titles[child->getRole()].add (title);
            }
            walk (*child, untitled, titles);
        }
    }
}

// Each page's tree, as a screen reader walks it: every interactive element has a title; cards
// and rows say what they show; sign-in and purchases are announced.
TEST_F (ViewFixture, EveryInteractiveElementHasAnAccessibleTitle)
{
    signIn();
    startView();
    ASSERT_TRUE (runUntil ([this] { return view->soundsPanel.rows.size() > 0; }, 10000));
    ASSERT_TRUE (settle());
    OnDesktop window (*view);

    auto tree = [this]
    {
        std::pair<juce::StringArray, std::map<juce::AccessibilityRole, juce::StringArray>> result;
        auto* root = view->getAccessibilityHandler();
        EXPECT_NE (root, nullptr);
        if (root != nullptr)
            walk (*root, result.first, result.second);
        return result;
    };

    // My library: the cards and the sound rows.
    auto [untitled, titles] = tree();
    EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString ("\n");
    const auto& firstPack = view->grid.packs.getReference (0);
    EXPECT_TRUE (titles[juce::AccessibilityRole::listItem].contains (PackGrid::describe (firstPack)));
    EXPECT_TRUE (PackGrid::describe (firstPack).startsWith (firstPack.name + ", " + firstPack.bpm + " BPM, " + firstPack.key));
    const auto rows = titles[juce::AccessibilityRole::row];
    ASSERT_FALSE (rows.isEmpty());
    EXPECT_TRUE (rows[0].startsWith (SoundsPanel::cellText (view->soundsPanel.rows[0], 2))) << rows[0];
    EXPECT_TRUE (rows[0].contains ("on disk") || rows[0].contains ("not downloaded") || rows[0].contains ("downloading")) << rows[0];
    auto distinct = rows;
    distinct.removeDuplicates (false);
    EXPECT_EQ (distinct.size(), rows.size()) << "two rows read out the same:\n" << rows.joinIntoString ("\n");
    EXPECT_TRUE (titles[juce::AccessibilityRole::comboBox].contains ("Any key")) << "a box reads out its value";
    EXPECT_EQ (view->filterBar.keyBox.getAccessibilityHandler()->getDescription(), "Key");
    EXPECT_TRUE (titles[juce::AccessibilityRole::slider].contains ("Tempo range"));
    EXPECT_TRUE (titles[juce::AccessibilityRole::button].contains ("Help"));

    // The Store with a pack open.
    view->setMode (true);
    ASSERT_TRUE (settle());
    std::tie (untitled, titles) = tree();
    EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString ("\n");

    // A new pack's card says so, with its price.
    StorePack fresh = pack ("aurora", "124", "house", "en", 24.9, "Aurora Vocals");
    fresh.isNew = true;
    EXPECT_EQ (PackGrid::describe (fresh), juce::String::fromUTF8 ("Aurora Vocals, 124 BPM, A minor, EN, 24.90 €, new"));

    // Made to order: the offer cards and the orders.
    view->showCustom();
    ASSERT_TRUE (runUntil ([this] { return view->customPanel.offerCards[0].isVisible() && view->customPanel.orders.size() > 0; }, 10000));
    std::tie (untitled, titles) = tree();
    EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString ("\n");
    const auto& offer = view->customPanel.offers.offers.getReference (0);
    EXPECT_TRUE (titles[juce::AccessibilityRole::button].contains (view->customPanel.offerCards[0].getTitle()));
    EXPECT_TRUE (view->customPanel.offerCards[0].getTitle().startsWith (offer.name.text()));
    EXPECT_TRUE (titles[juce::AccessibilityRole::listItem].joinIntoString ("|").contains (OrdersList::stageLabel (view->customPanel.orders[0].stage)));

    // The sign-in panel, and the sign-in announced.
    processor->session->signOut();
    view->setMode (false);
    ASSERT_NE (view->login, nullptr);
    std::tie (untitled, titles) = tree();
    EXPECT_TRUE (untitled.isEmpty()) << untitled.joinIntoString ("\n");
    EXPECT_TRUE (Accessibility::announcements().contains ("Signed out"));
    signIn();
    processor->session->signedIn();
    EXPECT_TRUE (Accessibility::announcements().contains ("Signed in as me@example.com"));
}

//==============================================================================
namespace
{
    double luminance (juce::Colour c)
    {
        auto channel = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }
}

// The theme's texts against every background they are drawn on keep WCAG's 4.5:1.
TEST (Theme, TextsKeepAContrastOfAtLeastFourAndAHalfToOne)
{
    EXPECT_NEAR (contrast (juce::Colours::black, juce::Colours::white), 21.0, 0.01);
    EXPECT_NEAR (contrast (juce::Colour (0xff777777), juce::Colours::white), 4.48, 0.01);

    const auto hoveredCard = Theme::panel.withAlpha ((juce::uint8) 0x99);
    const auto hovered = Theme::bg.overlaidWith (hoveredCard);
    const auto selectedRow = Theme::panel.brighter (0.08f);
    struct Pair { const char* what; juce::Colour text, background; };
    const Pair pairs[] = {
        { "text on bg", Theme::text, Theme::bg },
        { "text on panel", Theme::text, Theme::panel },
        { "text on a selected sound row", Theme::text, selectedRow },
        { "muted on bg", Theme::muted, Theme::bg },
        { "muted on panel", Theme::muted, Theme::panel },
        { "muted on a hovered card", Theme::muted, hovered },
        { "muted on a selected sound row", Theme::muted, selectedRow },
        { "blue on bg", Theme::blue, Theme::bg },
        { "blue on panel", Theme::blue, Theme::panel },
        { "blue on a selected sound row", Theme::blue, selectedRow },
        { "bg on a primary button", Theme::bg, Theme::blueDark },
        { "bg on the new badge", Theme::bg, Theme::blue },
    };
    for (const auto& p : pairs)
        EXPECT_GE (contrast (p.text, p.background), 4.5) << p.what;
}

//==============================================================================
namespace
{
    template <typename Kind>
    void collect (juce::Component& root, std::vector<Kind*>& found)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* match = dynamic_cast<Kind*> (child))
                found.push_back (match);
            collect (*child, found);
        }
    }

    // True when the component and its parents up to the root are visible (the root need not be
    // on the screen).
    bool visibleWithin (const juce::Component& root, const juce::Component* component)
    {
        for (; component != nullptr && component != &root; component = component->getParentComponent())
            if (! component->isVisible())
                return false;
        return component == &root;
    }

    // Paints what scrolling would show: every row of each list, a screenful at a time, and the
    // whole of each other scrolled area.
    void paintScrolledThrough (juce::Component& root)
    {
        std::vector<juce::ListBox*> lists;
        collect (root, lists);
        for (auto* list : lists)
        {
            auto* model = list->getModel();
            if (! visibleWithin (root, list) || model == nullptr)
                continue;
            auto* viewport = list->getViewport();
            const auto kept = viewport->getViewPosition();
            const auto screenful = juce::jmax (1, viewport->getViewHeight() / list->getRowHeight());
            for (int top = 0; top < model->getNumRows(); top += screenful)
            {
                viewport->setViewPosition (0, top * list->getRowHeight());
                list->createComponentSnapshot (list->getLocalBounds());
            }
            viewport->setViewPosition (kept);
        }

        std::vector<juce::Viewport*> viewports;
        collect (root, viewports);
        for (auto* viewport : viewports)
            if (auto* viewed = viewport->getViewedComponent();
                viewed != nullptr && visibleWithin (root, viewport) && dynamic_cast<juce::ListBox*> (viewport->getParentComponent()) == nullptr)
                viewed->createComponentSnapshot (viewed->getLocalBounds());
    }
}

// The main pages in both languages, at the smallest and the default size, scrolled through and
// with each status their actions show: no fixed text of the interface is drawn into a box too
// small for it.
TEST_F (ViewFixture, FixedTextsAreNeverShortenedInEitherLanguage)
{
    // The recorder sees a text that does not fit.
    {
        TextFit::Recorder recorder;
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        g.setFont (shims::font (11.0f, juce::Font::bold));
        TextFit::drawText (g, "NOUVEAU", { 0, 0, 38, 18 }, juce::Justification::centred);
        TextFit::drawText (g, "Some pack from the service with a long name", { 0, 0, 38, 18 }, juce::Justification::centred);
        TextFit::drawText (g, "NEW", { 0, 0, 38, 18 }, juce::Justification::centred);
        ASSERT_EQ (recorder.misses.size(), 1u);
        EXPECT_EQ (recorder.misses[0].text, "NOUVEAU");
        // A text with values, one made of several texts, a text with two values in French; data,
        // and data beside a fixed text, are not.
        for (const auto& [text, fixed] : std::vector<std::pair<juce::String, bool>> {
                 { "Acheter  24.90 " + juce::String::fromUTF8 ("€"), true },
                 { tr (Texts::clickToPreview) + dot + tr (Texts::dragASound), true },
                 { juce::String::fromUTF8 ("12 sur 14 prêts, calage du reste... reglisse dans une seconde."), true },
                 { "Aurora Vocals", false },
                 { "Aurora Vocals" + dot + tr (Texts::dragASound), false },
                 { dot, false } })
            EXPECT_EQ (TextFit::isFixed (text), fixed) << text;
    }

    struct Size { int width, height; };
    for (const auto french : { false, true })
        for (const auto size : { Size { 900, 520 }, Size { 1100, 660 } })
            for (const auto signedIn : { false, true })
            {
                const auto where = juce::String (french ? "fr " : "en ") + juce::String (size.width) + "x" + juce::String (size.height)
                                 + (signedIn ? " signed in" : "");
                SCOPED_TRACE (where);
                Lang::fr = french;
                processor->api.token = {};
                if (signedIn)
                    signIn();
                startView (size.width, size.height);
                ASSERT_TRUE (settle());

                TextFit::Recorder recorder;
                auto render = [&] (const juce::String& page)
                {
                    recorder.misses.clear();
                    view->createComponentSnapshot (view->getLocalBounds());
                    paintScrolledThrough (*view);
                    for (const auto& m : recorder.misses)
                        ADD_FAILURE() << page << ": \"" << m.text << "\" needs " << m.needed << " px, has " << m.available;
                };
                // Each status line with each text it shows after an action.
                auto renderEach = [&] (const juce::String& page, std::function<void (const juce::String&)> show,
                                       std::initializer_list<juce::String> texts)
                {
                    for (const auto& text : texts)
                    {
                        show (text);
                        render (page + " \"" + text + "\"");
                    }
                    show ({});
                };
                const auto statusOf = [] (juce::Label& label)
                {
                    return [&label] (const juce::String& text) { label.setText (text, juce::dontSendNotification); };
                };

                // The Store with its first pack, and a new pack's badge on the first card.
                if (! view->storeMode)
                    view->setMode (true);
                ASSERT_TRUE (settle());
                auto packs = view->storePacks;
                ASSERT_FALSE (packs.isEmpty());
                packs.getReference (0).isNew = true;
                packs.getReference (0).owned = false;
                view->storePacks = packs;
                view->refreshGrid();
                render ("store");

                // A free pack's page, with its consent boxes.
                for (const auto& p : view->storePacks)
                    if (p.free && ! p.owned)
                    {
                        view->grid.selectedId = p.id;
                        view->selectPack (p.id);
                        break;
                    }
                ASSERT_TRUE (settle());
                render ("store, free pack");
                renderEach ("store, free pack", statusOf (view->storeDetail.status),
                            { tr (Texts::tickBothBoxes), tr (Texts::addingToLibrary), tr (Texts::thankYou) });

                // A paid pack's page, with the payment's statuses.
                for (const auto& p : view->storePacks)
                    if (! p.free && ! p.owned)
                    {
                        view->grid.selectedId = p.id;
                        view->selectPack (p.id);
                        break;
                    }
                ASSERT_TRUE (settle());
                ASSERT_FALSE (view->storeDetail.pack.free);
                renderEach ("store, paid pack", statusOf (view->storeDetail.status),
                            { tr (Texts::openingPayment), tr (Texts::payInWindow), tr (Texts::paymentNotOpened) });

                view->setMode (false);
                if (signedIn)
                    ASSERT_TRUE (runUntil ([this] { return view->soundsPanel.rows.size() > 0; }, 10000));
                ASSERT_TRUE (settle());
                render (signedIn ? "my library" : "sign-in");
                if (signedIn)
                {
                    auto& panel = view->soundsPanel;
                    renderEach ("my library", [&panel] (const juce::String& text) { panel.showHint (text); },
                                { tr (Texts::loadingSounds), tr (Texts::oneDownloadRunning), tr (Texts::downloadsRunning, "12"),
                                  tr (Texts::matchingSomeReady, "12", "14"), tr (Texts::matchingDragAgain), tr (Texts::downloadingDragAgain),
                                  tr (Texts::needsNetwork), tr (Texts::matchingFailed) });

                    // A large selection asked about, with the button beside the question.
                    juce::Array<SoundFiles::Wanted> many;
                    many.insertMultiple (0, { Pack(), Sound() }, 312);
                    renderEach ("my library, asking", [&panel, many] (const juce::String& text)
                    {
                        if (text.isEmpty())
                            return panel.fetches.forgetAsk();
                        panel.fetches.askToFetch (many, (juce::int64) 14 * 100 * 1000 * 1000);
                        ASSERT_EQ (panel.hint.getText(), text);
                    }, { tr (Texts::askDownload, "312", SelectionFetch::sizeText ((juce::int64) 14 * 100 * 1000 * 1000)) });

                    // The fit filters leaving no sound: the line over the table.
                    panel.noFitLine.setVisible (true);
                    render ("my library, no sound fits");
                    panel.noFitLine.setVisible (false);

                    // A sound on disk: the info line says what the pack takes. The disk space's
                    // button at the end of the title row leaves the name of every pack of the
                    // Store whole.
                    panel.table.selectRow (0);
                    ASSERT_TRUE (runUntil ([&panel]
                    {
                        return panel.files.idle() && panel.diskSpace.known() && ! panel.diskSpace.isMeasuring()
                            && panel.infoLine().contains (tr (Texts::packOnDisk).fromFirstOccurrenceOf (" ", false, false));
                    }, 10000)) << panel.infoLine();
                    ASSERT_TRUE (settle());
                    render ("my library, a sound on disk");
                    EXPECT_TRUE (panel.diskBar.menuButton.isVisible());
                    EXPECT_FALSE (panel.diskBar.menuButton.getBounds().intersects (panel.titleBox()));
                    for (const auto& p : view->storePacks)
                        EXPECT_LE (TextFit::width (p.name, shims::font (16.0f, juce::Font::bold)), panel.titleBox().getWidth()) << p.name;
                }
                else
                {
                    ASSERT_NE (view->login, nullptr);
                    auto& login = *view->login;
                    renderEach ("sign-in", statusOf (login.status), { tr (Texts::enterEmail), tr (Texts::sendingCode), tr (Texts::checkingCode) });

                    // The code's step, as the service's answer shows it.
                    login.emailField.setText ("me@example.com");
                    login.sendCode();
                    ASSERT_TRUE (runUntil ([&] { return login.codeStep && login.status.getText() == tr (Texts::codeSent); }, 10000));
                    ASSERT_TRUE (settle());
                    render ("sign-in, code step");
                }

                view->showCustom();
                ASSERT_TRUE (runUntil ([this] { return view->customPanel.offers.offers.size() > 0; }, 10000));
                ASSERT_TRUE (settle());
                render ("made to order");
                renderEach ("made to order", statusOf (view->customPanel.status),
                            { tr (Texts::fileTooLarge), tr (Texts::sendingInstrumental), tr (Texts::sendingBrief),
                              tr (Texts::briefSent, "DV-2026-0042") });

                // An instrumental chosen, then on its way.
                const juce::TemporaryFile instrumental (".wav");
                ASSERT_TRUE (instrumental.getFile().replaceWithText ("RIFF"));
                view->customPanel.setInstrumental (instrumental.getFile());
                render ("made to order, instrumental chosen");
                view->customPanel.uploadProgress = 0.5f;
                render ("made to order, instrumental on its way");
                view->customPanel.uploadProgress = -1.0f;
                view.reset();
            }
}

TEST_F (ViewFixture, AnIdleWindowRunsNoTimerAndItsTipsWaitForTheMouse)
{
    signIn();
    startView();
    // Away from the screen's corner, where the windows of tests running beside this one open.
    view->setTopLeftPosition (650, 300);
    OnDesktop window (*view);
    ASSERT_TRUE (settle());

    const auto tooltipWindows = [this]
    {
        int count = 0;
        for (auto* child : view->getChildren())
            count += dynamic_cast<juce::TooltipWindow*> (child) != nullptr && child->isVisible();
        return count;
    };

    // Resting on the Store: nothing of the page ticks, the session waits for nothing, and no
    // tooltip window polls the mouse.
    view->setMode (true);
    ASSERT_TRUE (settle());
    EXPECT_FALSE (view->storeDetail.isTimerRunning());
    EXPECT_FALSE (view->soundsPanel.isTimerRunning());
    EXPECT_FALSE (processor->session->isPolling());
    for (auto* child : view->getChildren())
        EXPECT_EQ (dynamic_cast<juce::TooltipWindow*> (child), nullptr);

    // The mouse resting on a button brings its tip; leaving the window takes it away.
    const PointerKept pointer;
    auto& button = view->header.languageButton;
    ASSERT_TRUE (button.getTooltip().isNotEmpty());
    warpPointer (button.getScreenBounds().getCentreX(), button.getScreenBounds().getCentreY());
    ASSERT_TRUE (runUntil ([&] { return view->tips.isShowingTip() && tooltipWindows() == 1; }, 20000))
        << "waiting " << (int) view->tips.isWaiting() << ", pointer at " << juce::Desktop::getMousePosition().toString()
        << ", window at " << view->getScreenBounds().toString() << ", button at " << button.getScreenBounds().toString()
        << ", under the mouse " << (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() != nullptr
                                        ? describe (*juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()) : juce::String ("nothing"));
    EXPECT_EQ (view->tips.tipUnderMouse(), button.getTooltip());
    warpPointer (view->getScreenBounds().getRight() + 40, view->getScreenBounds().getBottom() + 20);
    ASSERT_TRUE (runUntil ([&] { return ! view->tips.isShowingTip() && ! view->tips.isWaiting() && tooltipWindows() == 0; }, 20000))
        << "tip shown " << (int) view->tips.isShowingTip() << ", waiting " << (int) view->tips.isWaiting();

    // My library on screen with nothing playing: only the host's time is watched, at most once a
    // second; Made to order runs nothing.
    view->setMode (false);
    ASSERT_TRUE (runUntil ([this] { return ! view->libraryPacks.isEmpty(); }));
    view->selectPack (view->libraryPacks.getFirst().id);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->soundsPanel.isShowing());
    EXPECT_GE (view->soundsPanel.getTimerInterval(), 1000);
    view->showCustom();
    ASSERT_TRUE (settle());
    EXPECT_FALSE (view->soundsPanel.isTimerRunning());
    EXPECT_FALSE (processor->session->isPolling());
}
