#include "ui/LibraryView.h"
#include "ui/ErrorText.h"
#include "service/ApiClient.h"
#include "ui/PreviewPlayer.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/InterfaceScale.h"
#include "platform/WebOpener.h"

#include <algorithm>

namespace
{
    // Covers are decoded at 320 pixels a side, more on a denser screen or a larger interface
    // (up to twice that), so that they stay sharp where they are drawn.
    int coverSide (ApiClient& api)
    {
        // An interface at 1.25 on a plain display gives 400 pixels; 1.5 on a display at 2 gives 3,
        // held to 2, so 640; 0.75 is raised to 1, so 320. The side is worked out once, when the
        // view is built.
        auto density = InterfaceScale::current (api.getSettings());
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            density *= (float) display->scale;
        return juce::roundToInt (320.0f * juce::jlimit (1.0f, 2.0f, density));
    }
}

LibraryView::LibraryView (Session& shared, PreviewPlayer& previews, std::function<void()> rebuildView, EditorState* kept)
    : session (shared),
      api (shared.api),
      player (previews),
      rebuild (std::move (rebuildView)),
      ownState (kept == nullptr ? std::make_unique<EditorState> (shared, previews) : nullptr),
      state (kept != nullptr ? *kept : *ownState),
      storeDetail (api, previews),
      soundsPanel (shared, previews, [this] (const ServiceError& why) { postWhileAlive ([why] (LibraryView& view) { view.sessionExpired (why); }); },
                   &state.previews),
      customPanel (api, [this] (const ServiceError& why)
      {
          // Asked while a session is held, the sign-in means the service ended it, unless the
          // refusal was for an earlier session.
          if (api.token.isNotEmpty())
          {
              sessionExpired (why);
              if (api.token.isNotEmpty())
                  return;
          }
          showLogin();
      }, &state.brief),
      coverLoader ([this] (const juce::String& id, const juce::Image& image) { coverArrived (id, image); }, coverSide (shared.api))
{
    wireHeader();
    wireAccess();

    api.fetchLatestVersion ([this, flag = alive] (const juce::String& version)
    {
        if (*flag)
            versionAnnounced (version);
    });

    header.searchBox.onTextChange = [this]
    {
        refreshGridForUser();
        soundsPanel.query = header.searchBox.getText();
        soundsPanel.applyFilters();
    };

    retryButton.setButtonText (tr (Texts::retry));
    retryButton.onClick = [this] { session.retry(); };
    addChildComponent (retryButton);

    filterBar.onChange = [this] { refreshGridForUser(); };
    addAndMakeVisible (filterBar);
    grid.onSelect = [this] (const juce::String& id)
    {
        openLibraryOnRestore = false;
        selectPack (id);
    };
    grid.onVisibleChange = [this] { updateCovers(); };
    addAndMakeVisible (grid);
    addChildComponent (storeDetail);
    addChildComponent (soundsPanel);
    storeDetail.onBuy = [this] (const StorePack& pack) { buy (pack); };
    storeDetail.onOpen = [this] (const StorePack& pack)
    {
        soundsPanel.stopPlaying();
        setMode (false);
        grid.selectedId = pack.id;
        grid.content.repaint();
        showPack (pack.id);
    };

    ApiClient::log (juce::String ("editor opened, signed in: ") + (api.token.isNotEmpty() ? "yes" : "no"));
    session.addListener (this);
    state.purchases.addListener (this);
    // Another window may have read the catalogue already: it shows at once, and is read again.
    storePacks = session.catalogue();
    showOfflineState();
    loadStore();
    if (state.page.has_value())
    {
        restoreState();
        return;
    }

    setMode (api.token.isEmpty());
    // A session kept from the last run opens on My library, as when it is known at once, unless
    // the user has gone somewhere by the time it arrives.
    openLibraryOnRestore = session.isRestoring();
}

juce::StringArray LibraryView::filesToDrag()
{
    return storeMode ? juce::StringArray() : soundsPanel.filesToDrag();
}

LibraryView::~LibraryView()
{
    *alive = false;
    // Done while the search box, the grid and the sign-in panel still exist, as their contents are
    // read here. The listeners go next, so that neither the session nor the purchases call a view
    // being destroyed.
    keepState();
    state.purchases.removeListener (this);
    session.removeListener (this);
}

void LibraryView::postWhileAlive (std::function<void (LibraryView&)> work)
{
    // The work runs from the message loop once the current callback has returned, so it may remove
    // a panel or even the view. The SafePointer turns null when the view is deleted, and the work
    // is then dropped.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LibraryView> (this), work = std::move (work)]
    {
        if (auto* view = safe.getComponent())
            work (*view);
    });
}

//==============================================================================
void LibraryView::wireHeader()
{
    addAndMakeVisible (header);
    addChildComponent (customPanel);

    header.onPage = [this] (EditorState::Page page)
    {
        // Leaving the page stops its preview; the page's own tab leaves it as it is.
        if (page != currentPage())
            soundsPanel.stopPlaying();
        if (page == EditorState::Page::custom)
            showCustom();
        else
            setMode (page == EditorState::Page::store);
    };
    header.onSignOut = [this] { signOut(); };
    header.onSwitchLanguage = [this] { switchLanguage(); };
    header.onHelp = [this] { WebOpener::open (api.siteBase() + "aide.php"); };
    header.onUpdate = [this] { WebOpener::open (api.siteBase() + "plugin.php"); };
    header.onAccount = [this]
    {
        api.fetchAccountLink ([flag = alive] (bool ok, const juce::String& address, const ServiceError&)
        {
            if (*flag && ok)
                WebOpener::open (address);
        });
    };
}

void LibraryView::switchLanguage()
{
    // Only the setting changes here. The widgets took their texts when they were built, so
    // languageChanged() has the whole view rebuilt.
    session.setFrench (! Lang::fr);
}

void LibraryView::languageChanged()
{
    player.stopPreview();
    postWhileAlive ([] (LibraryView& view)
    {
        // Rebuilding destroys this view, and the function it holds: run a copy.
        const auto again = view.rebuild;
        again();
    });
}

void LibraryView::versionAnnounced (const juce::String& version)
{
    if (version.isEmpty() || ApiClient::versionNumber (version) <= ApiClient::versionNumber (ApiClient::runningVersion()))
        return;

    header.showUpdate (version);
}

//==============================================================================
void LibraryView::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
}

void LibraryView::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto headerHeight = juce::jmin ((int) HeaderBar::height, h);
    header.setBounds (0, 0, w, headerHeight);

    const auto barHeight = juce::jmin ((int) Layout::filterBarHeight, h - headerHeight);
    filterBar.setBounds (0, headerHeight, w, barHeight);

    auto content = juce::Rectangle<int> (0, headerHeight + barHeight, w, juce::jmax (0, h - headerHeight - barHeight));
    // The Store's pack page keeps at most 520 pixels; My library's sounds page goes on growing
    // with the window (two fifths of it), as its rows have more to say than the few packs beside
    // them.
    const auto side = juce::jmin (w, w < 900 ? 360 : juce::jmin (storeMode ? 520 : w, juce::jmax (400, 2 * w / 5)));
    const auto sidePanel = content.removeFromRight (side);
    storeDetail.setBounds (sidePanel);
    soundsPanel.setBounds (sidePanel);
    grid.setBounds (content);
    retryButton.setBounds (juce::Rectangle<int> (120, 30).withCentre (content.getCentre().translated (0, 44)));

    const auto covering = content.isEmpty() ? sidePanel : (sidePanel.isEmpty() ? content : content.getUnion (sidePanel));
    customPanel.setBounds (covering.withTop (headerHeight));
    if (login != nullptr)
        login->setBounds (customMode ? covering.withTop (headerHeight) : covering);
    focusRing.update();
}

void LibraryView::wireAccess()
{
    header.searchBox.onEscapeKey = [this] { escape(); };
    addChildComponent (focusRing);
    FocusRing::drawsOwnFocus (grid.content);

    // Enter on a card: the Store plays or stops its extract, My library goes to its sounds.
    grid.onOpen = [this] (const juce::String&)
    {
        if (storeMode)
            storeDetail.previewButton.triggerClick();
        else if (soundsPanel.isShowing() && soundsPanel.table.getNumRows() > 0)
        {
            if (soundsPanel.table.getNumSelectedRows() == 0)
                soundsPanel.table.selectRow (0);
            soundsPanel.table.grabKeyboardFocus();
        }
    };
}

bool LibraryView::keyPressed (const juce::KeyPress& key)
{
    const auto find = key == juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)
                   || (key.getTextCharacter() == '/' && ! key.getModifiers().isCommandDown());
    if (find && header.searchBox.isShowing())
    {
        header.searchBox.grabKeyboardFocus();
        header.searchBox.selectAll();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        escape();
        return true;
    }
    return false;
}

void LibraryView::escape()
{
    if (header.searchBox.getText().isNotEmpty())
    {
        header.searchBox.setText ({}, true);
        return;
    }
    soundsPanel.stopPlaying();
    player.stopPreview();
}

//==============================================================================
void LibraryView::refreshGridForUser()
{
    // A filter or a search that takes the pack shown away stops its preview.
    const auto shown = grid.selectedId;
    refreshGrid();
    if (grid.selectedId != shown)
        soundsPanel.stopPlaying();
}

void LibraryView::refreshGrid()
{
    showRetry();
    const auto& source = storeMode ? storePacks : libraryPacks;

    const auto choices = PackFilter::choicesFor (source);
    const auto summary = juce::String (storeMode ? "S" : "L") + choices.summary();
    if (summary != choicesKey)
    {
        choicesKey = summary;
        auto callback = std::move (filterBar.onChange);
        filterBar.onChange = nullptr;
        filterBar.setChoices (choices.genres, choices.keys, choices.low, choices.high);
        // Only a page's own filters go back onto its packs.
        if (auto& pending = restoredFiltersOf (storeMode); pending.has_value() && ! source.isEmpty())
        {
            filterBar.restore (*pending);
            pending.reset();
        }
        filterBar.onChange = std::move (callback);
    }

    // In My library the search lists sounds (see SoundsPanel): the packs stay as they are.
    const auto kept = PackFilter::apply (source, filterBar.read(), storeMode ? header.searchBox.getText() : juce::String());

    if (storeMode && storePacks.isEmpty() && session.isOffline())
        grid.emptyText = tr (Texts::storeOffline);
    else if (storeMode && storePacks.isEmpty() && storeError.isNotEmpty())
        grid.emptyText = tr (Texts::storeUnavailable);
    else if (storeMode)
        grid.emptyText = tr (Texts::noPackMatches);
    else if (api.token.isNotEmpty() || showsKeptLibrary())
        grid.emptyText = tr (Texts::libraryEmpty);
    else
        grid.emptyText = {};

    grid.packs = kept;
    grid.covers = &covers;
    grid.resized();
    if (restoredGridScroll.has_value() && restoredPackOnStore == storeMode && ! kept.isEmpty())
        grid.viewport.setViewPosition (0, *std::exchange (restoredGridScroll, std::nullopt));
    grid.content.repaint();
    updateCovers (true);

    // A selection kept from an earlier view, once its packs are here.
    if (restoredPackId.isNotEmpty() && restoredPackOnStore == storeMode && ! source.isEmpty())
    {
        const auto wanted = std::exchange (restoredPackId, {});
        for (const auto& p : kept)
            if (p.id == wanted)
            {
                grid.selectedId = wanted;
                grid.content.repaint();
                showPack (wanted);
                return;
            }
    }
    for (const auto& p : kept)
        if (p.id == grid.selectedId)
            return;

    grid.selectedId = kept.isEmpty() ? juce::String() : kept.getReference (0).id;
    grid.content.repaint();
    selectPack (grid.selectedId);
}

//==============================================================================
void LibraryView::loadStore()
{
    session.readCatalogue();
}

void LibraryView::catalogueRead (bool purchased)
{
    storeError = {};
    // A copy of the session's list, so the owned marks can be cleared in it when the session ends.
    storePacks = session.catalogue();

    if (purchased)
        purchaseShowedUp();
    else
        refreshGrid();
}

void LibraryView::catalogueFailed (const ServiceError& error)
{
    storeError = errorText (error);
    if (storePacks.isEmpty())
        refreshGrid();
}

void LibraryView::loadLibrary()
{
    session.readLibrary();
}

void LibraryView::libraryRead()
{
    libraryPacks.clear();
    for (const auto& owned : session.library())
    {
        StorePack p;
        // Copies only the part the two types share. The tagline and the new mark come from the
        // catalogue, and keep their defaults for a pack no longer in it.
        static_cast<Pack&> (p) = owned;
        p.owned = true;
        for (const auto& s : storePacks)
            if (s.id == p.id)
            {
                p.tagline = s.tagline;
                p.isNew = s.isNew;
            }
        libraryPacks.add (p);
    }
    refreshGrid();
}

void LibraryView::connectivityChanged()
{
    showOfflineState();

    // Back again after an expiry met offline: the session is gone, the sign-in panel shows.
    if (! session.isOffline() && api.token.isEmpty() && ! storeMode && ! customMode && login == nullptr)
    {
        libraryPacks.clear();
        return setMode (false);
    }

    refreshGrid();
    // Made to order on screen reads again what it could not read while the service was away.
    if (! session.isOffline() && customMode)
        customPanel.refresh();
    // A pack whose sounds could not be read at all is read again; one shown from the kept copy
    // stays as it is (no preview or selection is cut).
    if (! session.isOffline() && ! storeMode && ! customMode && soundsPanel.pack.id.isNotEmpty() && soundsPanel.sounds.isEmpty())
        showPack (soundsPanel.pack.id);
}

void LibraryView::showRetry()
{
    // Only over a Store left empty by a service out of reach, and over the grid.
    retryButton.setVisible (session.isOffline() && storeMode && ! customMode && storePacks.isEmpty());
    // Raised above the grid without taking the keyboard focus from where the user is.
    retryButton.toFront (false);
}

void LibraryView::showOfflineState()
{
    const auto offline = session.isOffline();
    header.showOffline (offline, offline ? tr (Texts::offlineTip, errorText (session.offlineReason())) : juce::String());
    showRetry();
    resized();
}

void LibraryView::selectPack (const juce::String& id)
{
    // Another pack than the page shows: what played of the last one stops.
    if (id != (storeMode ? storeDetail.pack.id : soundsPanel.pack.id))
        soundsPanel.stopPlaying();
    showPack (id);
}

void LibraryView::showPack (const juce::String& id)
{
    const auto& source = storeMode ? storePacks : libraryPacks;
    StorePack pack;
    for (const auto& p : source)
        if (p.id == id)
            pack = p;

    const auto it = covers.find (id);
    const auto cover = it != covers.end() ? it->second : juce::Image();

    if (storeMode)
    {
        storeDetail.show (pack, cover);
        // The ticks of the view before, on the pack they were ticked for.
        if (restoredConsent.has_value() && id.isNotEmpty())
        {
            if (restoredConsent->packId == id && storeDetail.licenceBox.isVisible())
            {
                storeDetail.licenceBox.setToggleState (restoredConsent->licence, juce::dontSendNotification);
                storeDetail.updatesBox.setToggleState (restoredConsent->updates, juce::dontSendNotification);
            }
            restoredConsent.reset();
        }
        purchaseChanged (id);
    }
    else
    {
        soundsPanel.show (pack, cover);
    }
}

//==============================================================================
void LibraryView::buy (const StorePack& pack)
{
    if (api.token.isEmpty())
    {
        // Remembered for signedIn(), which calls this method again once there is a session.
        pendingPackId = pack.id;
        showLogin();
        return;
    }

    // A free pack needs both boxes ticked, unless its purchase is already waiting; a paid one goes
    // straight on.
    if (pack.free && ! state.purchases.isWaiting (pack.id)
        && (! storeDetail.licenceBox.getToggleState() || ! storeDetail.updatesBox.getToggleState()))
        return state.purchases.say (pack.id, [] { return tr (Texts::tickBothBoxes); });

    state.purchases.start (pack);
}

void LibraryView::purchaseChanged (const juce::String& packId)
{
    // The answer is that pack's, whichever pack is shown now.
    if (storeDetail.pack.id != packId)
        return;
    // Disabled while the purchase waits, so it cannot be started twice from the panel. The status
    // line is written only when there is something to say, which leaves the panel's own text in
    // place.
    storeDetail.actionButton.setEnabled (! state.purchases.isWaiting (packId));
    if (state.purchases.hasStatus (packId))
        storeDetail.status.setText (state.purchases.statusOf (packId), juce::dontSendNotification);
}

void LibraryView::purchaseNeedsSignIn (const juce::String& packId)
{
    // The same path as in buy(): after the sign-in the purchase is taken up again.
    pendingPackId = packId;
    showLogin();
}

void LibraryView::packClaimed (const juce::String&)
{
    // The catalogue is read again so that the pack comes back marked as owned.
    loadStore();
}

void LibraryView::purchaseShowedUp()
{
    if (api.token.isNotEmpty())
        loadLibrary();
    refreshGrid();

    // The pack shown again, now owned; each pack's page says what its own purchase came to.
    if (storeMode)
        showPack (grid.selectedId);
}

void LibraryView::packArrived (const juce::String&)
{
    Accessibility::announce (tr (Texts::thankYou));
}
