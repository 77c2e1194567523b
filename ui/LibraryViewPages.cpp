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
    state.page = currentPage();
    state.search = header.searchBox.getText();
    state.filters = restoredFilters.has_value() ? restoredFilters : std::optional<Filters> (filterBar.read());
    state.selectedPack = restoredPackId.isNotEmpty() ? restoredPackId : grid.selectedId;
    state.gridScroll = restoredGridScroll.value_or (grid.viewport.getViewPositionY());
    state.soundsSelected = soundsPanel.selectedKeys();
    state.soundsScroll = soundsPanel.scrollPosition();
    state.soundsFitKey = soundsPanel.fitsKeyButton.getToggleState();
    state.soundsFitTempo = soundsPanel.fitsTempoButton.getToggleState();
    state.signIn = {};
    if (login != nullptr)
        state.signIn = { true, login->codeStep, login->emailField.getText(), login->codeField.getText() };
}

void LibraryView::restoreState()
{
    header.searchBox.setText (state.search, false);
    soundsPanel.query = state.search;
    restoredFilters = state.filters;
    restoredPackId = state.selectedPack;
    grid.selectedId = state.selectedPack;
    restoredGridScroll = state.gridScroll;
    soundsPanel.setFits (state.soundsFitKey, state.soundsFitTempo);
    soundsPanel.restoreSelection (state.soundsSelected, state.soundsScroll);

    // The instance's preview goes on: only the user's moves stop it.
    const auto page = *state.page;
    setMode (page != EditorState::Page::library);
    if (page == EditorState::Page::custom)
        showCustom();

    const auto signIn = state.signIn;
    if (signIn.shown && api.token.isEmpty())
    {
        if (login == nullptr)
            showLogin();
        login->emailField.setText (signIn.email, false);
        if (signIn.codeStep)
        {
            login->showCodeStep();
            login->codeField.setText (signIn.code, false);
        }
    }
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

    const auto pending = std::exchange (pendingPackId, {});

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
    state.purchases.forgetWords();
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
