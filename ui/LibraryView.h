#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"
#include "ui/Accessibility.h"
#include "ui/ControlMap.h"

#include "service/Records.h"
#include "service/ServiceError.h"
#include "service/Session.h"
#include "ui/CoverLoader.h"
#include "ui/CustomPanel.h"
#include "ui/EditorState.h"
#include "ui/FilterBar.h"
#include "ui/HeaderBar.h"
#include "ui/HoverTips.h"
#include "ui/LoginPanel.h"
#include "ui/PackGrid.h"
#include "ui/SoundsPanel.h"
#include "ui/StoreDetail.h"

#include <map>
#include <set>
#include <memory>

class PreviewPlayer;

// The whole interface inside the editor: the header, the Store, My library and Made to order,
// the sign-in overlay, and the data the pages share (catalogue, owned packs, covers). It follows
// the process's session: what another window of the same process does to it shows here too.
// What the user was doing (page, search, filters, sign-in, the brief) is kept in the instance's
// EditorState as the view goes, and shown again by the next view of that instance.
class LibraryView : public juce::Component,
                    private Session::Listener,
                    private Purchases::Listener
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    // state: the instance's, or none for a view that keeps nothing after it.
    LibraryView (Session& session, PreviewPlayer& player, std::function<void()> rebuild, EditorState* state = nullptr);
    ~LibraryView() override;

    // What a drag out of the window carries: the local files of the sounds selected in My library
    // (see SoundsPanel::filesToDrag); nothing on the Store.
    juce::StringArray filesToDrag();

    bool storeMode = true;
    bool openLibraryOnRestore = false;
    juce::String pendingPackId;
    Session& session;
    ApiClient& api;
    PreviewPlayer& player;
    std::function<void()> rebuild;
private:
    std::unique_ptr<EditorState> ownState;
public:
    EditorState& state;
    juce::Array<StorePack> storePacks, libraryPacks;
    std::map<juce::String, juce::Image> covers;
    HeaderBar header;
    // Under the Store's message when it cannot be reached.
    juce::TextButton retryButton;
    FilterBar filterBar;
    PackGrid grid;
    StoreDetail storeDetail;
    SoundsPanel soundsPanel;
    CustomPanel customPanel;
    bool customMode = false;
    std::unique_ptr<LoginPanel> login;
    juce::String choicesKey;
    HoverTips tips { *this, 700 };
    FocusRing focusRing { *this };
    ControlMap controlMap { *this };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void setMode (bool store);
    void showCustom();
    void showLogin();
    void styleTabs();

    void refreshGrid();
    // refreshGrid after the user's change of a filter or the search.
    void refreshGridForUser();
    EditorState::Page currentPage() const;
    // Asks for one pack's cover, after those already asked for.
    void loadCover (const StorePack& pack);
    // Asks for the covers of the grid: the cards in view first, then a screen before and after
    // them, then (only into the disk cache) the rest in grid order. Decoded covers further away
    // than that are let go once more than a few screens' worth are held; they come back from the
    // disk cache when they are shown again.
    void updateCovers (bool force = false);
    // True while a cover is queued or on its way.
    bool coversPending() const { return coverLoader.pending(); }
    void loadStore();
    void loadLibrary();
    // The user's choice of a pack: another one than the page shows stops the preview.
    void selectPack (const juce::String& id);
    // Shows the pack on the page's side panel; what plays goes on.
    void showPack (const juce::String& id);
    void buy (const StorePack& pack);

    // Whatever request met an expired session: the session ends, in every window (see sessionEnded).
    void sessionExpired (const ServiceError& why) { session.expire (why); }

    // The answer to a claim or a purchase: thanks, a payment page to open, or an error.
    void purchaseAnswer (const StorePack& pack, bool ok, const juce::String& paymentAddress, const ServiceError& error, bool claim)
    {
        state.purchases.answered (pack, ok, paymentAddress, error, claim);
    }

    // Purchases::Listener: the pack's page shows its button and status line as they stand.
    void purchaseChanged (const juce::String& packId) override;
    void purchaseNeedsSignIn (const juce::String& packId) override;
    void packClaimed (const juce::String& packId) override;
    void packArrived (const juce::String& packId) override;

    // Why the last catalogue could not be read (empty once one was).
    juce::String storeError;


    struct Layout
    {
        static constexpr int filterBarHeight = 48;
    };

    void paint (juce::Graphics&) override;
    void resized() override;
    // Ctrl+F (Cmd+F) or "/" goes to the search field; Escape empties the search, then stops the
    // preview.
    bool keyPressed (const juce::KeyPress&) override;
    void escape();

private:
    // Titles for assistive technologies and the keyboard's paths through the pages.
    void wireAccess();
    juce::Range<int> coveredCards { -1, -1 };
    std::map<juce::String, juce::uint32> coverShownAt;
    juce::uint32 coverClock = 0;

    // Declared last: destroyed first, so that no cover arrives into a view being taken apart.
    CoverLoader coverLoader;

    void wireHeader();
    // What the view shows, into the state (as it goes) and back (as it is made).
    void keepState();
    void restoreState();
    // A restored selection and each grid page's filters wait for the packs they belong to: the
    // selection (and the grid's scroll) for the grid page they were on, the filters for their own
    // page's.
    juce::String restoredPackId;
    bool restoredPackOnStore = true;
    std::optional<Filters> restoredStoreFilters, restoredLibraryFilters;
    std::optional<Filters>& restoredFiltersOf (bool store) { return store ? restoredStoreFilters : restoredLibraryFilters; }
    // The free pack's ticks, for the pack they were ticked on.
    std::optional<EditorState::Consent> restoredConsent;
    // The keyboard focus as the view went, given back once this one is on screen.
    void restoreFocus (const std::vector<int>& path);
    // The grid's scroll kept from an earlier view, once its packs are here.
    std::optional<int> restoredGridScroll;
    void signOut();
    // Session::Listener
    void sessionChanged (Session::Change change) override;
    void languageChanged() override;
    void catalogueRead (bool purchased) override;
    void catalogueFailed (const ServiceError& error) override;
    void libraryRead() override;
    void connectivityChanged() override;
    // True when My library shows the copy kept on this computer of a session that expired while
    // the service could not be reached.
    bool showsKeptLibrary() const { return api.token.isEmpty() && session.isOffline() && ! session.library().isEmpty(); }
    void showOfflineState();
    void showRetry();
    // A session opened: by a sign-in (in any window), or restored from the last run.
    void signedIn (bool restored);
    // The one reaction to a session that ended (signed out or expired), wherever it was ended:
    // empties the library, shows the sign-in panel once (not over Made to order) and asks for
    // nothing more.
    void sessionEnded();
    void switchLanguage();
    void versionAnnounced (const juce::String& version);
    void coverArrived (const juce::String& id, const juce::Image& image);
    void purchaseShowedUp();

    // Posts work that may destroy components to the message queue, run only while the view lives.
    void postWhileAlive (std::function<void (LibraryView&)> work);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};
