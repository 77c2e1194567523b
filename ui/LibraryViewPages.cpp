// The view's pages: which one shows (the Store, My library, Made to order) and what of it is on
// screen, the sign-in panel, where a session opened or ended takes the view, and the page kept
// in the instance's state for the next view. Showing a page never stops the preview: the user's
// commands that leave it do (see wireHeader and selectPack).
#include "ui/LibraryView.h"
#include "service/ApiClient.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

EditorState::Page LibraryView::currentPage() const
{
    return customMode ? EditorState::Page::custom : (storeMode ? EditorState::Page::store : EditorState::Page::library);
}

void LibraryView::setMode (bool store)
{
    openLibraryOnRestore = false;
    storeMode = store;
    customMode = false;
    if (login != nullptr)
    {
        // A Buy that asked for this sign-in is given up with its panel.
        pendingPackId = {};
        removeChildComponent (login.get());
        login.reset();
    }

    customPanel.setVisible (false);
    filterBar.setVisible (true);
    grid.setVisible (true);
    header.searchBox.setVisible (true);
    storeDetail.setVisible (store);
    soundsPanel.setVisible (! store);

    if (! store)
    {
        if (api.token.isNotEmpty())
        {
            // The packs this process already knows show at once (a rebuilt view, a page changed
            // back to), while they are read again.
            if (! session.library().isEmpty())
                libraryRead();
            loadLibrary();
        }
        else if (showsKeptLibrary())
        {
            libraryRead();
        }
        else
        {
            login = std::make_unique<LoginPanel> (session);
            addAndMakeVisible (*login);
        }
    }

    styleTabs();
    refreshGrid();
    showPack (grid.selectedId);
    resized();
}

void LibraryView::showCustom()
{
    if (login != nullptr)
    {
        pendingPackId = {};
        removeChildComponent (login.get());
        login.reset();
    }

    customMode = true;
    showRetry();
    for (juce::Component* c : { (juce::Component*) &filterBar, (juce::Component*) &grid, (juce::Component*) &header.searchBox,
                                (juce::Component*) &storeDetail, (juce::Component*) &soundsPanel })
        c->setVisible (false);
    customPanel.setVisible (true);
    customPanel.refresh();
    styleTabs();
    resized();
}

void LibraryView::showLogin()
{
    if (login != nullptr)
        removeChildComponent (login.get());

    login = std::make_unique<LoginPanel> (session);
    addAndMakeVisible (*login);
    resized();
}

void LibraryView::styleTabs()
{
    header.showPage (currentPage());
    header.showAccount (api.token.isNotEmpty(), api.email);
    styleButton (retryButton, Theme::panel, Theme::text);
}

//==============================================================================
void LibraryView::keepState()
{
    using Page = EditorState::Page;
    state.page = currentPage();
    state.gridPage = storeMode ? Page::store : Page::library;
    state.search = header.searchBox.getText();

    // Each page's filters: the bar's reading for the page whose packs it filters now, and a page's
    // filters still waiting for its packs as they were; a page left since has none of its own.
    const auto barOnStore = choicesKey.startsWith ("S");
    for (const auto store : { true, false })
    {
        auto& kept = state.filtersOf (store ? Page::store : Page::library);
        kept = restoredFiltersOf (store);
        if (! kept.has_value() && choicesKey.isNotEmpty() && barOnStore == store)
            kept = filterBar.read();
    }

    state.selectedPack = restoredPackId.isNotEmpty() && restoredPackOnStore == storeMode ? restoredPackId : grid.selectedId;
    state.gridScroll = restoredGridScroll.has_value() && restoredPackOnStore == storeMode ? *restoredGridScroll
                                                                                         : grid.viewport.getViewPositionY();
    state.soundsSelected = soundsPanel.selectedKeys();
    state.soundsScroll = soundsPanel.scrollPosition();
    state.soundsFitKey = soundsPanel.fitsKeyButton.getToggleState();
    state.soundsFitTempo = soundsPanel.fitsTempoButton.getToggleState();
    state.formScroll = customPanel.scrollPosition();

    if (restoredConsent.has_value())
        state.consent = *restoredConsent;
    else
        state.consent = { storeDetail.pack.id, storeDetail.licenceBox.getToggleState(), storeDetail.updatesBox.getToggleState() };

    const auto& bar = soundsPanel.diskBar;
    if (bar.question() != DiskSpaceBar::Question::none)
        state.diskQuestion = { soundsPanel.pack.id, (int) bar.question(), bar.includeUsed.getToggleState() };
    else if (const auto waiting = bar.waitingQuestion(); waiting.question != DiskSpaceBar::Question::none)
        state.diskQuestion = { waiting.packId, (int) waiting.question, waiting.includeUsed };
    else
        state.diskQuestion = {};

    // The focus, as the path of child indexes from this view to the focused control.
    state.focusPath.clear();
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); isParentOf (focused))
        for (auto* c = focused; c != this; c = c->getParentComponent())
            state.focusPath.insert (state.focusPath.begin(), c->getParentComponent()->getIndexOfChildComponent (c));

    state.signIn = { login != nullptr, pendingPackId };
}

void LibraryView::restoreState()
{
    using Page = EditorState::Page;
    header.searchBox.setText (state.search, false);
    soundsPanel.query = state.search;
    restoredStoreFilters = state.storeFilters;
    restoredLibraryFilters = state.libraryFilters;
    restoredPackId = state.selectedPack;
    restoredPackOnStore = state.gridPage != Page::library;
    grid.selectedId = state.selectedPack;
    restoredGridScroll = state.gridScroll;
    soundsPanel.setFits (state.soundsFitKey, state.soundsFitTempo);
    soundsPanel.restoreSelection (state.soundsSelected, state.soundsScroll);
    if (state.consent.packId.isNotEmpty())
        restoredConsent = state.consent;
    if (state.diskQuestion.question != 0)
        soundsPanel.diskBar.askWhenReady (state.diskQuestion.packId, (DiskSpaceBar::Question) state.diskQuestion.question,
                                          state.diskQuestion.includeUsed);

    // The instance's preview goes on: only the user's moves stop it. Under Made to order the grid
    // page it was left on waits, with its own filters and pack.
    const auto page = *state.page;
    setMode (page == Page::custom ? state.gridPage != Page::library : page == Page::store);
    if (page == Page::custom)
        showCustom();
    customPanel.restoreScroll (state.formScroll);

    // The sign-in step is the process's: the panel shows it as it stands.
    if (state.signIn.shown && api.token.isEmpty() && login == nullptr)
        showLogin();
    if (api.token.isEmpty())
        pendingPackId = state.signIn.pendingPack;

    restoreFocus (state.focusPath);
}

void LibraryView::restoreFocus (const std::vector<int>& path)
{
    if (path.empty())
        return;

    // Once the view is on screen: a component not showing cannot take the focus.
    postWhileAlive ([path] (LibraryView& view)
    {
        juce::Component* c = &view;
        for (const auto index : path)
            if (c = c->getChildComponent (index); c == nullptr)
                return;
        if (c->isShowing() && c->getWantsKeyboardFocus())
            c->grabKeyboardFocus();
    });
}

//==============================================================================
void LibraryView::sessionChanged (Session::Change change)
{
    // A session kept from the last run comes in unannounced, as it did when known at once.
    if (change == Session::Change::restored)
        return postWhileAlive ([] (LibraryView& view) { view.signedIn (true); });

    Accessibility::announce (change == Session::Change::signedIn ? tr (Texts::signedInAs, api.email) : tr (Texts::signedOutNotice));
    if (change == Session::Change::signedIn)
        postWhileAlive ([] (LibraryView& view) { view.signedIn (false); });
    else
        sessionEnded();
}

void LibraryView::signedIn (bool restored)
{
    // Posted: the session may have ended again meanwhile.
    if (! session.isSignedIn())
        return;

    // A Buy waits for the sign-in of its own panel only, never for a later one.
    auto pending = std::exchange (pendingPackId, {});
    if (login == nullptr)
        pending = {};

    if (customMode)
    {
        showCustom();
        return;
    }

    // The window that asked for the sign-in goes where the user was heading; the others only
    // take the session in.
    if (login != nullptr || pending.isNotEmpty())
    {
        setMode (pending.isNotEmpty());
    }
    else if (restored && openLibraryOnRestore && storeMode)
    {
        setMode (false);
    }
    else
    {
        if (! storeMode)
            loadLibrary();
        styleTabs();
        refreshGrid();
        resized();
    }

    for (int i = storePacks.size(); --i >= 0;)
        if (storePacks.getReference (i).id == pending && pending.isNotEmpty())
            return buy (storePacks.getReference (i));
}

void LibraryView::sessionEnded()
{
    soundsPanel.stopPlaying();
    customPanel.sessionEnded();
    for (auto& p : storePacks)
        p.owned = false;

    // Expired while the service cannot be reached: the library kept on this computer stays.
    if (showsKeptLibrary())
    {
        styleTabs();
        refreshGrid();
        resized();
        return;
    }

    libraryPacks.clear();
    for (auto& p : storePacks)
        p.owned = false;

    // A poll in the background does not pull the user off Made to order, and a sign-in panel
    // already shown stays as it is (the user may be typing in it).
    if (customMode || storeMode || login != nullptr)
    {
        styleTabs();
        refreshGrid();
        resized();
        return;
    }

    setMode (false);
}

void LibraryView::signOut()
{
    soundsPanel.stopPlaying();
    session.signOut();
    setMode (false);
}
