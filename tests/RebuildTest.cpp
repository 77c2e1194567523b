// What a rebuilt view (a language switch, a new size, the editor closed and opened again) or a
// page changed in the middle of something shows: exactly what was there, taken from where the state
// lives (the process's session for what every window shares, the instance's EditorState for what
// one editor shows), and answers that land while no view or another view is there.
#include "support/ViewFixture.h"
#include "support/OnDesktop.h"
#include "plugin/PluginEditor.h"
#include "ui/ControlMap.h"
#include "ui/Strings.h"

using namespace testing_support;

namespace
{
    // Switches the language from this editor's view and waits for the rebuilt view.
    bool switchLanguage (LibraryEditor& editor)
    {
        const auto before = editor.getView()->header.storeTab.getButtonText();
        editor.getView()->header.languageButton.triggerClick();
        return runUntil ([&] { return editor.getView()->header.storeTab.getButtonText() != before; });
    }

    bool showsCodeStep (const LoginPanel& panel)
    {
        return panel.codeField.isVisible() && panel.signInButton.isVisible() && ! panel.sendButton.isVisible();
    }

    // Pays for a payment page the view opened, on the stand-in's page.
    bool pay (StandInService& service, const juce::String& address)
    {
        httplib::Client web ("127.0.0.1", service.listeningPort());
        const auto payment = address.fromFirstOccurrenceOf ("paiement=", false, false).upToFirstOccurrenceOf ("&", false, false).toStdString();
        return (bool) web.Post ("/payer.php", httplib::Params { { "paiement", payment } });
    }

    // A click, and what it started on the message thread (a button's click is posted).
    void click (juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE (flushMessages());
    }

    // As a click on the pack's card.
    void choose (LibraryView& view, const juce::String& id)
    {
        view.grid.selectedId = id;
        view.grid.onSelect (id);
    }

    int count (const std::vector<StandInService::Request>& requests, const char* route)
    {
        return (int) std::count_if (requests.begin(), requests.end(), [route] (auto& r) { return r.route == route; });
    }
}

//==============================================================================
// My library's filters (its tempo range above all) never land on the Store's packs, and a page's
// own filters come back onto it.
TEST_F (ViewFixture, EachGridPageGetsBackOnlyItsOwnFilters)
{
    signIn();
    LibraryEditor editor (*processor);
    auto v = [&] { return editor.getView(); };
    ASSERT_TRUE (runUntil ([&] { return v()->storePacks.size() > 10; }));

    // My library's bar spans its own packs' tempos; then Made to order, and a rebuild there.
    click (v()->header.libraryTab);
    ASSERT_TRUE (runUntil ([&] { return v()->libraryPacks.size() > 0; }));
    ASSERT_TRUE (settle());
    const auto store = PackFilter::choicesFor (v()->storePacks);
    ASSERT_NE (PackFilter::choicesFor (v()->libraryPacks).low, store.low);
    click (v()->header.customTab);
    ASSERT_TRUE (switchLanguage (editor));
    ASSERT_TRUE (settle());

    // The Store shows its whole catalogue, the tempo slider over its whole range.
    click (v()->header.storeTab);
    ASSERT_TRUE (settle());
    EXPECT_EQ (v()->grid.packs.size(), v()->storePacks.size());
    EXPECT_LE (v()->filterBar.read().bpmMin, store.low);
    EXPECT_GE (v()->filterBar.read().bpmMax, store.high);

    // The Store's own genre and sort, left for Made to order, come back on the Store.
    v()->filterBar.chooseGenre ("techno");
    v()->filterBar.sortBox.setSelectedId (4);
    ASSERT_TRUE (flushMessages());
    const auto narrowed = v()->grid.packs.size();
    ASSERT_LT (narrowed, v()->storePacks.size());
    click (v()->header.customTab);
    ASSERT_TRUE (switchLanguage (editor));
    click (v()->header.storeTab);
    ASSERT_TRUE (settle());
    EXPECT_EQ (v()->filterBar.read().genre, "techno");
    EXPECT_EQ (v()->filterBar.read().sort, 3);
    EXPECT_EQ (v()->grid.packs.size(), narrowed);
}

//==============================================================================
// The sign-in under way is the process's: a code asked for is awaited and shown whatever happens
// to the panel that asked, and every window's panel shows the same step.
TEST_F (ViewFixture, TheSignInStepOutlivesItsPanelAndShowsInEveryWindow)
{
    LibraryProcessor second;
    LibraryEditor editorA (*processor), editorB (second);
    auto a = [&] { return editorA.getView(); };
    auto b = [&] { return editorB.getView(); };
    ASSERT_TRUE (runUntil ([&] { return a()->storePacks.size() > 0 && b()->storePacks.size() > 0; }));
    click (a()->header.libraryTab);
    click (b()->header.libraryTab);
    ASSERT_NE (a()->login, nullptr);
    ASSERT_NE (b()->login, nullptr);

    // The address typed in one window is the one the other shows.
    a()->login->emailField.setText ("me@example.com", true);
    ASSERT_TRUE (flushMessages());
    EXPECT_EQ (b()->login->emailField.getText(), "me@example.com");

    // The code is asked for, slowly: both panels say so, and the language switches meanwhile.
    StandInService::Fault slow;
    slow.delayMs = 1000;
    slow.times = 1;
    service->setFault ("auth/code", slow);
    click (a()->login->sendButton);
    ASSERT_TRUE (runUntil ([&] { return a()->login->status.getText() == "Sending..."; }));
    EXPECT_EQ (b()->login->status.getText(), "Sending...");
    EXPECT_FALSE (b()->login->sendButton.isEnabled());
    ASSERT_TRUE (switchLanguage (editorA));
    ASSERT_TRUE (runUntil ([&] { return b()->header.storeTab.getButtonText() == "Boutique"; }));
    ASSERT_NE (a()->login, nullptr);
    EXPECT_EQ (a()->login->status.getText(), "Envoi...");

    // The rebuilt panels ask for the code the service sent.
    ASSERT_TRUE (runUntil ([&] { return a()->login != nullptr && showsCodeStep (*a()->login); }, 10000));
    ASSERT_NE (b()->login, nullptr);
    EXPECT_TRUE (showsCodeStep (*b()->login));
    EXPECT_EQ (a()->login->status.getText(), tr (Texts::codeSent));
    EXPECT_EQ (b()->login->emailField.getText(), "me@example.com");

    // To the Store and back: the code is still asked for.
    click (a()->header.storeTab);
    EXPECT_EQ (a()->login, nullptr);
    click (a()->header.libraryTab);
    ASSERT_NE (a()->login, nullptr);
    EXPECT_TRUE (showsCodeStep (*a()->login));
    EXPECT_EQ (a()->login->emailField.getText(), "me@example.com");

    // The code typed into the other window signs both in.
    b()->login->codeField.setText (service->lastCode ("me@example.com"), true);
    ASSERT_TRUE (flushMessages());
    click (b()->login->signInButton);
    ASSERT_TRUE (runUntil ([&] { return processor->session->isSignedIn() && a()->login == nullptr && b()->login == nullptr; }));
    EXPECT_EQ (processor->api.email, "me@example.com");
    ASSERT_TRUE (settle());

    // A sign-in after signing out starts from the first step.
    click (a()->header.signOutButton);
    ASSERT_TRUE (runUntil ([&] { return a()->login != nullptr; }));
    EXPECT_FALSE (showsCodeStep (*a()->login));
    EXPECT_EQ (a()->login->status.getText(), "");
    ASSERT_TRUE (settle());
}

// A Buy that asked for a sign-in is still made once its panel, rebuilt, signs in; one given up with
// its panel (left for another page, whose panel then signs in) is not made by that later sign-in.
TEST_F (ViewFixture, ABuyThatAskedForASignInIsMadeAfterARebuildAndGivenUpWithItsPanel)
{
    for (const auto givenUp : { false, true })
    {
        SCOPED_TRACE (givenUp ? "panel left for My library" : "panel rebuilt");
        if (givenUp)
        {
            processor->session->signOut();
            ASSERT_TRUE (settle());
            opened.clear();
        }
        LibraryEditor editor (*processor);
        auto v = [&] { return editor.getView(); };
        ASSERT_TRUE (runUntil ([&] { return v()->storePacks.size() > 10; }));
        choose (*v(), "horizon-hooks");
        click (v()->storeDetail.actionButton);
        ASSERT_NE (v()->login, nullptr);
        if (givenUp)
        {
            click (v()->header.libraryTab);
            ASSERT_TRUE (flushMessages());
        }
        else
        {
            ASSERT_TRUE (switchLanguage (editor));
            EXPECT_TRUE (v()->storeMode);
        }
        ASSERT_NE (v()->login, nullptr);

        v()->login->emailField.setText ("me@example.com", true);
        ASSERT_TRUE (flushMessages());
        click (v()->login->sendButton);
        ASSERT_TRUE (runUntil ([&] { return showsCodeStep (*v()->login); }));
        v()->login->codeField.setText (service->lastCode ("me@example.com"), true);
        ASSERT_TRUE (flushMessages());
        click (v()->login->signInButton);
        ASSERT_TRUE (runUntil ([&] { return v()->login == nullptr && processor->api.token.isNotEmpty(); }));
        if (givenUp)
        {
            ASSERT_TRUE (settle());
            EXPECT_TRUE (opened.isEmpty()) << "a payment page opened for the Buy given up: " << opened.joinIntoString (" ");
            EXPECT_FALSE (v()->storeMode);
        }
        else
        {
            ASSERT_TRUE (runUntil ([&] { return opened.size() == 1; }));
            EXPECT_TRUE (opened[0].contains ("payer.php?paiement="));
            EXPECT_TRUE (v()->storeMode);
            EXPECT_EQ (v()->storeDetail.pack.id, "horizon-hooks");
        }
        ASSERT_TRUE (settle());
    }
}

//==============================================================================
// Thanks go to the pack that was paid for, and only to it; a payment that lands while the editor
// is closed leaves nothing waiting on the pack's page.
TEST_F (ViewFixture, APurchaseThanksItsOwnPackEvenWithTheEditorClosed)
{
    signIn();
    for (const bool closed : { false, true })
    {
        SCOPED_TRACE (closed ? "paid while the editor is closed" : "paid with another pack shown");
        const char* const paid = closed ? "sable-chants" : "horizon-hooks";
        auto editor = std::make_unique<LibraryEditor> (*processor);
        auto v = [&] { return editor->getView(); };
        ASSERT_TRUE (runUntil ([&] { return v()->storePacks.size() > 10; }));
        click (v()->header.storeTab);
        ASSERT_TRUE (settle());

        opened.clear();
        choose (*v(), paid);
        click (v()->storeDetail.actionButton);
        ASSERT_TRUE (runUntil ([&] { return opened.size() == 1; }));
        EXPECT_EQ (v()->storeDetail.status.getText(), tr (Texts::payInWindow));

        if (closed)
            editor.reset();
        else
            choose (*v(), "lumen");   // another pack, not bought
        ASSERT_TRUE (pay (*service, opened[0]));
        processor->session->poll();
        ASSERT_TRUE (runUntil ([&] { return ! processor->session->awaitingPurchase(); }));
        ASSERT_TRUE (settle());
        EXPECT_EQ (processor->editorState.purchases.statusOf (paid), tr (Texts::thankYou));

        if (closed)
        {
            editor = std::make_unique<LibraryEditor> (*processor);
            ASSERT_TRUE (settle());
        }
        else
        {
            EXPECT_EQ (v()->storeDetail.pack.id, "lumen");
            EXPECT_EQ (v()->storeDetail.status.getText(), "");
            EXPECT_TRUE (v()->storeDetail.actionButton.getButtonText().startsWith ("Buy"));
        }

        choose (*v(), paid);
        EXPECT_EQ (v()->storeDetail.status.getText(), tr (Texts::thankYou));
        EXPECT_EQ (v()->storeDetail.actionButton.getButtonText(), tr (Texts::openInLibrary));
    }
}

//==============================================================================
// A rebuilt My library shows the packs this process knows at once, on the pack chosen, while the
// service is asked again.
TEST_F (ViewFixture, ARebuiltLibraryShowsTheKnownPacksAndThePackChosenAtOnce)
{
    signIn();
    LibraryEditor editor (*processor);
    auto v = [&] { return editor.getView(); };
    click (v()->header.libraryTab);
    ASSERT_TRUE (runUntil ([&] { return v()->libraryPacks.size() > 1; }));
    ASSERT_TRUE (settle());
    const auto chosen = v()->grid.packs[1].id;
    choose (*v(), chosen);
    ASSERT_EQ (v()->soundsPanel.pack.id, chosen);

    // The service is slow to answer the library again.
    StandInService::Fault slow;
    slow.delayMs = 1500;
    service->setFault ("moi", slow);
    for (const bool language : { false, true })
    {
        SCOPED_TRACE (language ? "a language switch" : "a size switch");
        // Only the rebuild itself runs meanwhile, not the slow answer.
        if (language)
            ASSERT_TRUE (switchLanguage (editor));
        else
            editor.build();
        EXPECT_EQ (v()->grid.packs.size(), processor->session->library().size());
        EXPECT_EQ (v()->grid.selectedId, chosen);
        EXPECT_EQ (v()->soundsPanel.pack.id, chosen);
        ASSERT_TRUE (settle());
        EXPECT_EQ (v()->grid.selectedId, chosen);
        EXPECT_EQ (v()->soundsPanel.pack.id, chosen);
    }
    service->clearFaults();
}

//==============================================================================
// A session that ends under an upload stops it: no part goes out after it, and whatever its end
// said on the form goes with the next sign-in.
TEST_F (ViewFixture, AnEndedSessionStopsTheUploadAndTheNextSignInClearsItsWords)
{
    enum class End { signedOut, expiredUnderTheUpload, expiredElsewhere };
    for (const auto end : { End::signedOut, End::expiredUnderTheUpload, End::expiredElsewhere })
    {
        SCOPED_TRACE (end == End::signedOut ? "signed out" : end == End::expiredElsewhere ? "expired, met by another request" : "expired, met by a part");
        signIn();
        processor->session->signedIn();
        auto editor = std::make_unique<LibraryEditor> (*processor);
        auto v = [&] { return editor->getView(); };
        click (v()->header.customTab);
        ASSERT_TRUE (runUntil ([&] { return v()->customPanel.offers.received; }, 20000));

        auto& form = v()->customPanel;
        form.choose (0);
        form.artistEditor.setText ("Nova");
        form.bpmEditor.setText ("97");
        form.briefEditor.setText ("Warm chords.");
        form.termsToggle.setToggleState (true, juce::dontSendNotification);
        const auto beat = home.home().getChildFile ("beat.wav");
        {
            juce::MemoryBlock data (20 * 1024 * 1024 + 1, true);   // three parts
            ASSERT_TRUE (beat.replaceWithData (data.getData(), data.getSize()));
        }
        form.setInstrumental (beat);

        // Each part is answered slowly; the sign-out is told to the service slowly too, so that
        // the old token would still be taken.
        StandInService::Fault slow;
        slow.delayMs = 400;
        service->setFault ("brief/fichier", slow);
        StandInService::Fault slowOut;
        slowOut.delayMs = 3000;
        service->setFault ("auth/deconnexion", slowOut);
        service->clearRequests();
        click (form.sendButton);
        ASSERT_TRUE (form.sending);
        ASSERT_TRUE (runUntil ([&] { return count (service->requests(), "brief/fichier") > 0; }));

        if (end == End::expiredUnderTheUpload)
        {
            // The part on its way is refused; nothing more is sent.
            service->expireSessions();
            ASSERT_TRUE (runUntil ([&] { return ! processor->session->isSignedIn(); }, 10000));
            ASSERT_TRUE (runUntil ([&] { return ! v()->customPanel.sending; }, 10000));
        }
        else
        {
            // Ended here while the service would still take the old token for a while.
            if (end == End::signedOut)
                click (v()->header.signOutButton);
            else
                processor->session->expire();
            service->clearRequests();
            ASSERT_TRUE (settle());
            EXPECT_EQ (count (service->requests(), "brief/fichier"), 0) << "a part went out after the session ended";
            EXPECT_EQ (count (service->requests(), "brief"), 0);
            EXPECT_FALSE (v()->customPanel.sending);
        }
        if (end == End::signedOut)
            EXPECT_EQ (v()->customPanel.status.getText(), "");
        else
            EXPECT_TRUE (v()->customPanel.status.getText().containsIgnoreCase ("session") && v()->customPanel.status.getText().contains ("expired"))
                << v()->customPanel.status.getText();
        ASSERT_TRUE (settle());
        service->clearFaults();

        // Signed in again, in the same view or a rebuilt one: the form says nothing of the last
        // session, and sends again.
        signIn();
        processor->session->signedIn();
        ASSERT_TRUE (switchLanguage (*editor));
        ASSERT_TRUE (settle());
        EXPECT_EQ (v()->customPanel.status.getText(), "");
        EXPECT_TRUE (v()->customPanel.sendButton.isEnabled());
        EXPECT_EQ (v()->customPanel.instrumental, beat);
        ASSERT_TRUE (switchLanguage (*editor));
        ASSERT_TRUE (settle());
        editor.reset();
        processor->session->signOut();
        ASSERT_TRUE (settle());
    }
}

//==============================================================================
// The smaller things a rebuild kept losing: the keyboard focus, the free pack's two ticks, the
// disk space's open question and the form's scroll.
TEST_F (ViewFixture, ARebuildKeepsTheFocusTheTicksTheQuestionAndTheScroll)
{
    signIn();
    LibraryEditor editor (*processor);
    editor.setSize (1100, 660);
    OnDesktop shown (editor);
    auto v = [&] { return editor.getView(); };
    ASSERT_TRUE (runUntil ([&] { return v()->storePacks.size() > 10; }));
    auto focusedLine = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (ControlMap::describe (*v())))
            if (line.endsWith (" focused"))
                return line;
        return juce::String();
    };

    // The Store: a free pack's ticks, and the focus on the search.
    click (v()->header.storeTab);
    ASSERT_TRUE (settle());
    choose (*v(), "breakline");
    v()->storeDetail.licenceBox.setToggleState (true, juce::sendNotification);
    v()->header.searchBox.grabKeyboardFocus();
    ASSERT_TRUE (flushMessages());
    const auto focused = focusedLine();
    ASSERT_TRUE (focused.isNotEmpty());
    ASSERT_TRUE (switchLanguage (editor));
    ASSERT_TRUE (settle());
    EXPECT_EQ (v()->storeDetail.pack.id, "breakline");
    EXPECT_TRUE (v()->storeDetail.licenceBox.getToggleState());
    EXPECT_FALSE (v()->storeDetail.updatesBox.getToggleState());
    EXPECT_TRUE (v()->header.searchBox.hasKeyboardFocus (false));
    const auto box = v()->header.searchBox.getBounds();
    EXPECT_EQ (focusedLine().fromFirstOccurrenceOf ("\t", false, false),
               juce::String (box.getX()) + " " + juce::String (box.getY()) + " " + juce::String (box.getWidth()) + " " + juce::String (box.getHeight()) + " focused");
    // A new reading of the catalogue shows the same pack again, ticks and all.
    processor->session->readCatalogue();
    ASSERT_TRUE (settle());
    EXPECT_TRUE (v()->storeDetail.licenceBox.getToggleState());

    // My library: a pack with a sound on disk, and the question before removing it.
    click (v()->header.libraryTab);
    ASSERT_TRUE (runUntil ([&] { return v()->soundsPanel.sounds.size() > 0; }, 10000));
    const auto pack = v()->soundsPanel.pack;
    const auto file = processor->api.localFileFor (pack, v()->soundsPanel.sounds[0]);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("some sound"));
    v()->soundsPanel.diskSpace.refresh();
    ASSERT_TRUE (runUntil ([&] { return v()->soundsPanel.diskSpace.canRemoveSounds(); }, 10000));
    v()->soundsPanel.diskBar.ask (DiskSpaceBar::Question::removeSounds);
    const auto asked = v()->soundsPanel.diskBar.line.getText();
    ASSERT_TRUE (asked.isNotEmpty());
    editor.build();
    EXPECT_TRUE (runUntil ([&] { return v()->soundsPanel.diskBar.line.getText().isNotEmpty(); }, 10000));
    EXPECT_EQ (v()->soundsPanel.diskBar.line.getText(), asked);
    EXPECT_TRUE (v()->soundsPanel.diskBar.cancelButton.isShowing());
    v()->soundsPanel.diskBar.cancel();

    // Made to order: the form scrolled down.
    click (v()->header.customTab);
    ASSERT_TRUE (runUntil ([&] { return v()->customPanel.offers.received; }, 20000));
    auto& formView = v()->customPanel.formView;
    ASSERT_GT (formView.getViewedComponent()->getHeight(), formView.getViewHeight() + 200);
    formView.setViewPosition (0, 200);
    ASSERT_TRUE (switchLanguage (editor));
    ASSERT_TRUE (runUntil ([&] { return v()->customPanel.offers.received; }, 20000));
    EXPECT_EQ (v()->customPanel.formView.getViewPositionY(), 200);
    ASSERT_TRUE (settle());
}
