#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"
#include "service/ServiceError.h"
#include "ui/CoverLoader.h"
#include "ui/CustomPanel.h"
#include "ui/FilterBar.h"
#include "ui/LoginPanel.h"
#include "ui/PackGrid.h"
#include "ui/SoundsPanel.h"
#include "ui/StoreDetail.h"

#include <map>
#include <memory>

class ApiClient;
class PreviewPlayer;
class Cancellation;

// The whole interface inside the editor: the header, the Store, My library and Made to order,
// the sign-in overlay, and the data the pages share (catalogue, owned packs, covers).
class LibraryView : public juce::Component,
                    public juce::Timer
{
public:
    LibraryView (ApiClient& api, PreviewPlayer& player, std::function<void()> rebuild);
    ~LibraryView() override;

    // What a drag out of the window carries: the local files of the sounds selected in My library
    // (see SoundsPanel::filesToDrag); nothing on the Store.
    juce::StringArray filesToDrag();

    bool storeMode = true;
    juce::String pendingPackId;
    ApiClient& api;
    PreviewPlayer& player;
    std::function<void()> rebuild;
    juce::TextButton languageButton, helpButton { "?" }, updateButton;
    juce::Array<StorePack> storePacks, libraryPacks;
    std::map<juce::String, juce::Image> covers;
    juce::TextButton storeTab, libraryTab, customTab, signOutButton, accountButton;
    juce::TextEditor searchBox;
    juce::Label emailLabel;
    FilterBar filterBar;
    PackGrid grid;
    StoreDetail storeDetail;
    SoundsPanel soundsPanel;
    CustomPanel customPanel;
    bool customMode = false;
    std::unique_ptr<LoginPanel> login;
    bool polling = false;
    int pollCount = 0;
    // The session the current catalogue was read under: a purchase is only noticed between two
    // readings of the same session.
    juce::String catalogueSession;
    juce::String choicesKey;
    juce::TooltipWindow tooltipWindow { this, 700 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void setMode (bool store);
    void showCustom();
    void showLogin();
    void styleTabs();

    void refreshGrid();
    void loadCover (const StorePack& pack);
    // True while a cover is queued or on its way.
    bool coversPending() const { return coverLoader.pending(); }
    void loadStore();
    void loadLibrary();
    void selectPack (const juce::String& id);
    void buy (const StorePack& pack);

    // The one reaction to an expired session, whatever request met it: signs out, empties the
    // library, shows the sign-in panel once (not over Made to order) and asks for nothing more.
    void sessionExpired();

    // The answer to "obtenir" (claim) or "acheter": thanks, a payment page to open, or an error.
    void purchaseAnswer (const StorePack& pack, bool ok, const juce::var& answer, const ServiceError& error, bool claim);

    // Why the last catalogue could not be read (empty once one was).
    juce::String storeError;


    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    // Declared last: destroyed first, so that no cover arrives into a view being taken apart.
    CoverLoader coverLoader;

    void wireHeader();
    void signOut();
    void switchLanguage();
    void versionAnnounced (const juce::String& version);
    void coverArrived (const juce::String& id, const juce::Image& image);
    void purchaseShowedUp();

    // Posts work that may destroy components to the message queue, run only while the view lives.
    void postWhileAlive (std::function<void (LibraryView&)> work);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};
