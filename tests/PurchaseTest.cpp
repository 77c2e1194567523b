// Sign-in, the Store's pack page and the purchase, against the stand-in service.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"

using namespace testing_support;
using R = juce::Rectangle<int>;

namespace
{
    // Builds one catalogue entry whose path is derived from its labels: "Chorus", "Lead" and "Wet"
    // give "Chorus/Lead Wet.wav". The wet and dry versions of a layer thus differ by version and
    // path alone. The bar count stays at 1 unless given.
    Sound sound (const char* section, const char* layer, const char* category, const char* version, int bars = 1)
    {
        Sound s;
        s.section = section;
        s.layer = layer;
        s.category = category;
        s.version = version;
        s.bars = bars;
        s.path = juce::String (section) + "/" + layer + " " + version + ".wav";
        return s;
    }

    // Flattens the rows into "title | detail", or the bare title when the detail is empty, so a
    // single comparison covers the headings, their order and the captions.
    juce::StringArray titles (const StoreDetail& detail)
    {
        juce::StringArray t;
        for (const auto& r : detail.rows)
            t.add (r.title + (r.detail.isEmpty() ? "" : " | " + r.detail));
        return t;
    }
}

//==============================================================================
TEST_F (ViewFixture, SignInPanelAsksForACodeThenSignsIn)
{
    // Set before the panel is built, since the field is expected to be filled in with this address
    // from the start.
    processor->api.email = "last@example.com";
    int signedIn = 0;
    LoginPanel panel (*processor->session, [&] { ++signedIn; });
    panel.setSize (800, 600);

    EXPECT_EQ (panel.emailField.getText(), "last@example.com");
    // The column is centred: (800 - 320) / 2 = 240. The button sits 10 below the field (254 + 40 +
    // 10 = 304) and the status 8 below the button (304 + 38 + 8 = 350).
    EXPECT_EQ (panel.emailField.getBounds(), R (240, 254, 320, 40));
    EXPECT_EQ (panel.sendButton.getBounds(), R (240, 304, 320, 38));
    EXPECT_EQ (panel.status.getBounds(), R (240, 350, 320, 44));
    EXPECT_FALSE (panel.codeField.isVisible());

    // Without an at sign nothing is sent.
    for (const auto* text : { "", "me.example.com" })
    {
        panel.emailField.setText (text);
        panel.sendCode();
        EXPECT_EQ (panel.status.getText(), "Enter your email.");
    }
    // Anything sent would be answered before settle returns, and recorded by then.
    ASSERT_TRUE (settle());
    const auto requests = service->requests();
    // The count is limited to this route, so a request the session makes for another reason cannot
    // fail the check.
    EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.route == "auth/code"; }), 0);

    panel.emailField.setText ("  Me@Example.com ");
    panel.sendCode();
    // Checked straight after the call, with no wait in between, to catch the state before the
    // reply. The runUntil below then lets the reply in.
    EXPECT_FALSE (panel.sendButton.isEnabled());
    EXPECT_EQ (panel.status.getText(), "Sending...");
    ASSERT_TRUE (runUntil ([&] { return panel.codeStep; }));
    EXPECT_TRUE (panel.sendButton.isEnabled());
    EXPECT_EQ (panel.status.getText(), "A code is on its way.\nCheck your inbox (and spam).");
    EXPECT_FALSE (panel.sendButton.isVisible());
    // The code field takes the place of the send button at 304, and what follows moves down: 304 +
    // 40 + 10 = 354 for the sign-in button, 354 + 38 + 8 = 400 for the status.
    EXPECT_EQ (panel.codeField.getBounds(), R (240, 304, 320, 40));
    EXPECT_EQ (panel.signInButton.getBounds(), R (240, 354, 320, 38));
    EXPECT_EQ (panel.status.getBounds(), R (240, 400, 320, 44));

    // The code field takes digits and spaces, seven at most.
    panel.codeField.setText ({});
    // Inserted at the caret because setText bypasses a TextEditor's input filter. The letter goes
    // first, leaving "123 4567", then the length limit cuts that to "123 456". The field is
    // emptied beforehand because text already there would count towards the seven.
    panel.codeField.insertTextAtCaret ("12a3 4567");
    EXPECT_EQ (panel.codeField.getText(), "123 456");

    // A wrong code: the service's message; then the printed one, sent without its space.
    panel.verify();
    EXPECT_EQ (panel.status.getText(), juce::String::fromUTF8 ("Checking..."));
    // The button coming back is the sign that the reply was handled. The "123 456" left in the
    // field above served as the wrong code.
    ASSERT_TRUE (runUntil ([&] { return panel.signInButton.isEnabled(); }));
    EXPECT_EQ (panel.status.getText(), "This code is wrong or has expired.");
    EXPECT_EQ (signedIn, 0);

    const auto code = juce::String (service->lastCode ("me@example.com"));
    panel.codeField.setText (code.substring (0, 3) + " " + code.substring (3));
    panel.verify();
    ASSERT_TRUE (runUntil ([&] { return signedIn == 1; }));
    EXPECT_TRUE (processor->api.token.isNotEmpty());
    EXPECT_EQ (processor->api.email, "me@example.com");
    // The session, once open, reads the catalogue again (the packs owned change).
    const auto after = service->requests();
    // Searches from the newest request backwards and skips the catalogue reads, so the sign-in
    // must be the last other request. The assertion after it protects the dereference in case
    // nothing is found.
    const auto verify = std::find_if (after.rbegin(), after.rend(), [] (auto& r) { return r.route != "catalogue"; });
    ASSERT_NE (verify, after.rend());
    EXPECT_EQ (verify->route, "auth/verifier");
}

TEST_F (ViewFixture, SignInErrorsLoseTheirSessionMarkAndADeletedPanelIgnoresItsReply)
{
    // The fault makes the code request fail as an expired session. The panel must turn that into a
    // plain sentence, give the button back and stay on the email step.
    StandInService::Fault expired;
    expired.expireSession = true;
    service->setFault ("auth/code", expired);

    auto panel = std::make_unique<LoginPanel> (*processor->session, [] {});
    panel->emailField.setText ("me@example.com");
    panel->sendCode();
    ASSERT_TRUE (runUntil ([&] { return panel->sendButton.isEnabled(); }));
    EXPECT_EQ (panel->status.getText(), "Your session has expired: sign in again.");
    EXPECT_FALSE (panel->codeStep);

    // Deleted while the verification is pending: nothing happens when the reply comes.
    service->clearFaults();
    StandInService::Fault slow;
    // The delay keeps the reply outstanding while the panel is destroyed below. With a quick
    // answer, the callback might run before the reset and the test would prove nothing.
    slow.delayMs = 300;
    service->setFault ("auth/verifier", slow);
    int signedIn = 0;
    panel = std::make_unique<LoginPanel> (*processor->session, [&] { ++signedIn; });
    panel->emailField.setText ("me@example.com");
    panel->codeField.setText ("424242");
    panel->verify();
    panel.reset();
    // The delayed reply is received within this wait, so a counter still at zero means it was
    // ignored and not merely late.
    ASSERT_TRUE (settle());
    EXPECT_EQ (signedIn, 0);
}

//==============================================================================
TEST_F (ViewFixture, ContentListMergesWetAndDryAndGroupsAdlibs)
{
    // The page is used on its own here: the sounds are assigned directly and the rows rebuilt by
    // hand, so the grouping is tested without any reply from the service.
    StoreDetail detail (processor->api, *processor);
    detail.setSize (440, 560);
    // Nine sounds make six lines and a folded group. The pairs for Lead and HarmHigh become one
    // row each. HarmLow and the Verse's Lead come in one version and still read "Wet + Dry". The
    // bar count shows when it is above 1. The three ad-libs leave their sections for a group at
    // the end, so Intro and Outro, which hold nothing else, get no heading.
    detail.sounds = { sound ("Chorus", "Lead", "Loops", "Wet"), sound ("Chorus", "Lead", "Loops", "Dry"),
                      sound ("Chorus", "HarmHigh", "Loops", "Wet", 4), sound ("Chorus", "HarmHigh", "Loops", "Dry", 4),
                      sound ("Chorus", "HarmLow", "Loops", "Wet"), sound ("Verse", "Adlibs", "Loops", "Wet", 2),
                      sound ("Intro", "OneShot Adlibs", "One-Shots", "Wet"), sound ("Outro", "OneShot Adlibs", "One-Shots", "Dry"),
                      sound ("Verse", "Lead", "Loops", "Dry", 2) };
    detail.rebuildRows();

    const auto bar = dot + "bar ";
    EXPECT_EQ (titles (detail), juce::StringArray (juce::Array<juce::String> { "Chorus", "Lead | Wet + Dry", "High harmony | Wet + Dry" + bar + "4",
                                                      "Low harmony | Wet + Dry", "Verse", "Lead | Wet + Dry" + bar + "2",
                                                      ">  Ad-libs (3)" }));
    EXPECT_TRUE (detail.rows.getLast().toggle);

    // The click goes straight to the list's callback with the index of the last row, which is the
    // toggle, so no real mouse or visible window is involved.
    detail.listBoxItemClicked (detail.rows.size() - 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                                         &detail, &detail, juce::Time(), {}, juce::Time(), 1, false));
    // Unfolding turns ">" into "v" and adds one row for each ad-lib. Since these rows no longer
    // stand under a section heading, the section moves into the detail, and one-shots get their
    // own title.
    EXPECT_EQ (titles (detail).joinIntoString ("\n"),
               juce::StringArray (juce::Array<juce::String> { "Chorus", "Lead | Wet + Dry", "High harmony | Wet + Dry" + bar + "4", "Low harmony | Wet + Dry", "Verse",
                                    "Lead | Wet + Dry" + bar + "2", "v  Ad-libs (3)", "Ad-libs | Verse" + dot + "Wet + Dry" + bar + "2",
                                    "Ad-libs (one-shot) | Intro" + dot + "Wet + Dry", "Ad-libs (one-shot) | Outro" + dot + "Wet + Dry" }).joinIntoString ("\n"));
}

TEST_F (ViewFixture, PackPageButtonsBoxesPreviewAndLateReplies)
{
    startView();
    auto& detail = view->storeDetail;
    // Returns a copy, so a test can change the ownership or the price without touching the view's
    // list. An unknown id gives a default pack, not an error.
    auto find = [this] (const char* id) { for (auto& p : view->storePacks) if (p.id == id) return p; return StorePack(); };

    // Owned, free and paid packs.
    auto owned = find ("acier");
    owned.owned = true;
    detail.show (owned, {});
    EXPECT_EQ (detail.actionButton.getButtonText(), "Open in My library");
    EXPECT_FALSE (detail.licenceBox.isVisible());

    // The same pack without the owned flag: the boxes to tick come back, unticked, beside the
    // offer to get it free.
    detail.show (find ("acier"), {});
    EXPECT_EQ (detail.actionButton.getButtonText(), "Get it free");
    EXPECT_TRUE (detail.licenceBox.isVisible() && detail.updatesBox.isVisible());
    EXPECT_FALSE (detail.licenceBox.getToggleState());

    auto paid = find ("horizon-hooks");
    paid.currentPrice = 12.5;
    detail.show (paid, {});
    EXPECT_EQ (detail.actionButton.getButtonText(), "Buy  12.50" + juce::String::fromUTF8 (" \xe2\x82\xac"));
    EXPECT_FALSE (detail.previewButton.isEnabled());

    // The extract arrives, draws its waveform and plays; a click stops it.
    ASSERT_TRUE (runUntil ([&] { return detail.previewButton.isEnabled() && detail.thumbnail.isFullyLoaded(); }, 30000));
    ASSERT_TRUE (runUntil ([&] { return detail.rows.size() > 0; }));
    EXPECT_EQ (detail.rows[0].title, "Verse");
    // No host prepares the processor in this test, so it is given a sample rate and a block size
    // before the preview is played.
    processor->prepareToPlay (44100, 512);
    // triggerClick posts a message instead of running the handler at once, hence the wait for the
    // new caption.
    detail.previewButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return detail.previewButton.getButtonText() == "Stop"; }));
    EXPECT_TRUE (processor->isPreviewPlaying());

    const auto image = detail.createComponentSnapshot (detail.getLocalBounds());
    const auto panel = detail.waveformArea();
    EXPECT_EQ (panel.getY(), 158);
    // The waveform is inset by 4 on each side. A quarter of the inner height is the centre line of
    // the upper of two channels: for a height of 68, 4 + 60 / 4 = 19, the middle of the span from
    // 4 to 34.
    const auto firstChannel = panel.getY() + 4 + (panel.getHeight() - 8) / 4;
    int waveform = 0;
    // Counts the columns along that line whose pixel differs from the panel colour. An empty panel
    // would give 0; a drawn extract must cover more than half of the width.
    for (int x = panel.getX() + 4; x < panel.getRight() - 4; ++x)
        waveform += image.getPixelAt (x, firstChannel) != Theme::panel;
    EXPECT_GT (waveform, panel.getWidth() / 2);

    // The extract ending by itself gives the button back its first caption, and the page stops
    // ticking.
    EXPECT_TRUE (detail.isTimerRunning());
    // The ticks are called by hand to avoid waiting for the timer. The first finds the preview
    // playing and the second finds it stopped, so the end falls between two ticks as it would in
    // use.
    detail.timerCallback();
    processor->stopPreview();
    detail.timerCallback();
    EXPECT_EQ (detail.previewButton.getButtonText(), "Preview");
    EXPECT_FALSE (detail.isTimerRunning());
    // Started again so that the change of pack below happens during playback.
    detail.previewButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return detail.previewButton.getButtonText() == "Stop"; }));

    // Another pack while it plays: stopped, button reset; the pack without an extract says so.
    auto noExtract = find ("etoile");
    ASSERT_TRUE (noExtract.extract.isEmpty());
    detail.show (noExtract, {});
    EXPECT_FALSE (processor->isPreviewPlaying());
    EXPECT_EQ (detail.previewButton.getButtonText(), "Preview");
    EXPECT_FALSE (detail.previewButton.isEnabled());

    // Replies for an earlier pack are dropped: its requests are the slow ones, so they land last.
    StandInService::Fault slow;
    slow.delayMs = 400;
    // Each fault is good for one request. The first pack shown uses them up, so the second pack's
    // requests are answered without the delay and the stale replies arrive after them.
    slow.times = 1;
    service->setFault ("catalogue", slow);
    service->setFault ("extrait", slow);
    detail.show (find ("velours"), {});
    detail.show (noExtract, {});
    ASSERT_TRUE (settle());
    EXPECT_EQ (detail.pack.id, "etoile");
    EXPECT_TRUE (detail.extractPath.isEmpty());
    EXPECT_FALSE (detail.previewButton.isEnabled());
    EXPECT_EQ (detail.thumbnail.getTotalLength(), 0.0);
}

//==============================================================================
TEST_F (ViewFixture, FreePackNeedsBothBoxesThenThanks)
{
    signIn();
    startView();
    view->setMode (true);
    ASSERT_TRUE (settle());   // a catalogue arriving later shows the pack afresh, without its status
    auto& detail = view->storeDetail;
    view->selectPack ("acier");
    ASSERT_EQ (detail.pack.id, "acier");

    // Set without a notification, so no click handler hears of it: the page has to go by the state
    // of the boxes when the button is pressed.
    detail.licenceBox.setToggleState (true, juce::dontSendNotification);
    detail.actionButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return detail.status.getText().isNotEmpty(); }));
    EXPECT_EQ (detail.status.getText(), "Tick both boxes to get this free pack.");
    // Asks the service itself, since the message alone would not prove that the pack was withheld.
    EXPECT_FALSE (service->owns ("me@example.com", "acier"));

    detail.updatesBox.setToggleState (true, juce::dontSendNotification);
    view->grid.selectedId = "acier";
    StandInService::Fault slow;   // long enough to see the status before the thanks, on a busy machine
    slow.delayMs = 500;
    service->setFault ("obtenir", slow);
    detail.actionButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return detail.status.getText() == "Adding it to your library..."; }));
    ASSERT_TRUE (runUntil ([&] { return detail.status.getText() == "Thank you! Your new pack is in My library."; }));
    EXPECT_EQ (detail.actionButton.getButtonText(), "Open in My library");
    // A free pack has no payment page to wait for, so the session must not be left polling for a
    // purchase.
    EXPECT_FALSE (processor->session->awaitingPurchase());
    // Waited for instead of checked at once, because the library may be filled after the thanks is
    // shown.
    ASSERT_TRUE (runUntil ([&] { return view->libraryPacks.size() == 4; }));
}

TEST_F (ViewFixture, PaidPackOpensThePaymentPageAndThePollNoticesThePayment)
{
    signIn();
    startView();
    view->setMode (true);
    EXPECT_FALSE (view->storeDetail.status.getText().contains ("Thank you"));   // never on the first load
    // selectPack is called directly and not through a click on the grid, so the grid's selected id
    // is set beside it to keep the two in agreement.
    view->grid.selectedId = "horizon-hooks";
    view->selectPack ("horizon-hooks");
    view->storeDetail.actionButton.triggerClick();

    // The fixture collects the addresses that would go to a browser, so the test can read them
    // without opening one.
    ASSERT_TRUE (runUntil ([this] { return opened.size() == 1; }));
    EXPECT_TRUE (opened[0].startsWith (juce::String (service->base()) + "payer.php?paiement="));
    EXPECT_TRUE (opened[0].endsWith ("&l=en"));
    EXPECT_TRUE (processor->session->awaitingPurchase());
    EXPECT_TRUE (view->storeDetail.status.getText().startsWith ("Pay in the window that just opened (PayPal or card).\n"));

    // Pay on the stand-in's page, then the next timer tick reads the catalogue.
    httplib::Client web ("127.0.0.1", service->listeningPort());
    // Cuts the payment's identifier out of the address: "payer.php?paiement=abc&l=en" gives "abc".
    const auto payment = opened[0].fromFirstOccurrenceOf ("paiement=", false, false).upToFirstOccurrenceOf ("&", false, false).toStdString();
    // An httplib result is true as soon as a response came, whatever its status. That the payment
    // counted is shown by the thanks further down.
    ASSERT_TRUE (web.Post ("/payer.php", httplib::Params { { "paiement", payment } }));
    // Called directly so that the test needn't wait for the timer. It has an effect here because
    // the session is awaiting a purchase, as checked above.
    processor->session->poll();
    ASSERT_TRUE (runUntil ([this] { return view->storeDetail.status.getText() == "Thank you! Your new pack is in My library."; }));
    EXPECT_FALSE (processor->session->awaitingPurchase());
}

// A purchase's answer is its pack's: the page of another pack chosen meanwhile shows nothing of
// it, and the pack cannot be asked for twice before its answer.
TEST_F (ViewFixture, APurchaseAnswerStaysWithItsPackAndComesOnce)
{
    signIn();
    startView();
    view->setMode (true);
    ASSERT_TRUE (settle());
    StandInService::Fault slow;
    // Long enough for the other pack to be shown, and the first one asked for again, before the
    // answer comes.
    slow.delayMs = 1500;
    service->setFault ("acheter", slow);

    auto show = [this] (const char* id)
    {
        view->grid.selectedId = id;
        view->selectPack (id);
    };
    show ("horizon-hooks");
    // A copy taken now, because the page's own pack is replaced when the next one is shown.
    const auto hooks = view->storeDetail.pack;
    view->storeDetail.actionButton.triggerClick();
    // Delivers the posted click but doesn't wait for the delayed answer, so the checks below see
    // the page while the purchase is still pending.
    ASSERT_TRUE (flushMessages());
    EXPECT_FALSE (view->storeDetail.actionButton.isEnabled());
    EXPECT_EQ (view->storeDetail.status.getText(), "Opening the secure payment page...");

    show ("sable-chants");
    EXPECT_TRUE (view->storeDetail.actionButton.isEnabled());
    EXPECT_TRUE (view->storeDetail.status.getText().isEmpty());
    view->buy (hooks);   // again, from anywhere: waits for the first answer
    ASSERT_TRUE (runUntil ([this] { return opened.size() == 1; }));
    // The first answer has already opened the page. This wait gives a second request the time to
    // be recorded, so that the count below can be trusted to show it.
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->storeDetail.status.getText().isEmpty()) << view->storeDetail.status.getText();
    EXPECT_EQ (view->storeDetail.pack.id, "sable-chants");
    const auto all = service->requests();
    EXPECT_EQ (std::count_if (all.begin(), all.end(), [] (auto& r) { return r.route == "acheter"; }), 1);

    // Going back to the first pack shows what its answer left while its page was out of sight: the
    // button is free again and the payment message is there.
    show ("horizon-hooks");
    EXPECT_TRUE (view->storeDetail.actionButton.isEnabled());
    EXPECT_TRUE (view->storeDetail.status.getText().startsWith ("Pay in the window that just opened"));
}

// The purchase belongs to the instance, not to the view: a language switch while its answer is on
// its way keeps Buy waiting, and the answer still opens the page, once, and shows on the new page.
TEST_F (ViewFixture, APurchaseAnswerReachesItsPackAfterALanguageSwitch)
{
    signIn();
    LibraryEditor editor (*processor);
    // Asks the editor for its view at each use. The language switch puts up a new page, so a
    // pointer kept from before it could be left dangling.
    const auto shown = [&editor] { return editor.getView(); };
    ASSERT_TRUE (runUntil ([&] { return shown()->storePacks.size() > 0; }));
    shown()->setMode (true);
    shown()->grid.selectedId = "horizon-hooks";
    shown()->selectPack ("horizon-hooks");
    StandInService::Fault slow;
    slow.delayMs = 1500;
    service->setFault ("acheter", slow);
    shown()->storeDetail.actionButton.triggerClick();
    ASSERT_TRUE (flushMessages());
    ASSERT_FALSE (shown()->storeDetail.actionButton.isEnabled());

    // Switched while the answer is held back. The wait that follows ends once the page shows the
    // same pack again, which means the selection survived the switch.
    processor->session->setFrench (true);
    ASSERT_TRUE (runUntil ([&] { return shown()->storeDetail.pack.id == "horizon-hooks"; }));
    EXPECT_FALSE (shown()->storeDetail.actionButton.isEnabled());
    shown()->buy (shown()->storeDetail.pack);   // again: waits for the first answer

    ASSERT_TRUE (runUntil ([this] { return opened.size() == 1; }));
    ASSERT_TRUE (settle());
    // The button was pressed in English and the address ends in French: the language that counts
    // is the one in use when the page opens, not the one at the click.
    EXPECT_TRUE (opened[0].endsWith ("&l=fr"));
    EXPECT_TRUE (shown()->storeDetail.actionButton.isEnabled());
    EXPECT_TRUE (shown()->storeDetail.status.getText().startsWith (juce::String::fromUTF8 ("Paie dans la fen\xc3\xaatre")));
    const auto all = service->requests();
    EXPECT_EQ (std::count_if (all.begin(), all.end(), [] (auto& r) { return r.route == "acheter"; }), 1);
    processor->session->setFrench (false);
}

TEST_F (ViewFixture, APurchaseStartedSignedOutResumesAfterSignIn)
{
    startView();
    view->grid.selectedId = "horizon-hooks";
    view->selectPack ("horizon-hooks");
    view->storeDetail.actionButton.triggerClick();
    // Nobody is signed in, so the click brings up the sign-in panel instead of a payment page, and
    // the pack's id is kept to resume the purchase afterwards.
    ASSERT_TRUE (runUntil ([this] { return view->login != nullptr; }));
    EXPECT_EQ (view->pendingPackId, "horizon-hooks");
    EXPECT_TRUE (view->storeMode);

    // Sign in through the panel with the code the stand-in printed.
    auto& panel = *view->login;
    panel.emailField.setText ("me@example.com");
    panel.sendCode();
    ASSERT_TRUE (runUntil ([&] { return panel.codeStep; }));
    panel.codeField.setText (service->lastCode ("me@example.com"));
    // The signed-in catalogue comes after the payment answer: the packs the account already owns
    // turn owned in it, which is no purchase.
    StandInService::Fault slow;
    slow.delayMs = 400;
    service->setFault ("catalogue", slow);
    panel.verify();

    ASSERT_TRUE (runUntil ([this] { return view->login == nullptr && opened.size() == 1; }));
    EXPECT_TRUE (view->storeMode);
    EXPECT_TRUE (view->pendingPackId.isEmpty());
    EXPECT_TRUE (opened[0].contains ("payer.php?paiement="));

    ASSERT_TRUE (settle());
    // Makes sure that the delayed catalogue did arrive with its owned packs. Without this, the
    // checks below could pass simply because nothing had changed yet. The session must still be
    // waiting, since none of those packs is the one being bought.
    ASSERT_TRUE (std::any_of (view->storePacks.begin(), view->storePacks.end(), [] (auto& p) { return p.owned; }));
    EXPECT_TRUE (processor->session->awaitingPurchase());
    EXPECT_TRUE (view->storeDetail.status.getText().startsWith ("Pay in the window that just opened"));
    EXPECT_FALSE (service->owns ("me@example.com", "horizon-hooks"));
}

TEST_F (ViewFixture, ASignInAskedByMadeToOrderReturnsThere)
{
    startView();
    view->showCustom();
    view->customPanel.requestSignIn ({});
    ASSERT_NE (view->login, nullptr);
    // The panel takes the full width below a strip of 52, down to the bottom: 52 + 608 = 660.
    EXPECT_EQ (view->login->getBounds(), R (0, 52, 1100, 608));

    // Signs in without going through the panel. The token is stored first, so that whatever
    // signedIn starts already has the account's token.
    processor->api.token = service->signIn ("me@example.com");
    processor->session->signedIn();
    ASSERT_TRUE (runUntil ([this] { return view->login == nullptr; }));
    EXPECT_TRUE (view->customMode);
    EXPECT_TRUE (view->customPanel.isVisible());
}

TEST_F (ViewFixture, TheFrenchInterfaceAsksForTheFrenchPaymentPage)
{
    // Set before the view is built, so the captions are in French from the start. The earlier
    // language test switches through the session with an editor already open.
    Lang::fr = true;
    signIn();
    startView();
    view->setMode (true);
    view->grid.selectedId = "horizon-hooks";
    view->selectPack ("horizon-hooks");
    EXPECT_TRUE (view->storeDetail.actionButton.getButtonText().startsWith ("Acheter  "));
    view->storeDetail.actionButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return opened.size() == 1; }));
    EXPECT_TRUE (opened[0].endsWith ("&l=fr"));
    EXPECT_TRUE (view->storeDetail.status.getText().startsWith (juce::String::fromUTF8 ("Paie dans la fen\xc3\xaatre")));
}

TEST_F (ViewFixture, APaymentAnswerWithoutAUsableAddressOpensNothingAndDoesNotPoll)
{
    signIn();
    startView();
    view->setMode (true);
    view->grid.selectedId = "horizon-hooks";
    view->selectPack ("horizon-hooks");
    // A copy of the pack, so that the answers below can be handed to the view directly, without a
    // request to the service.
    const auto pack = view->storeDetail.pack;

    struct Case { const char* why; juce::var url; bool launcherWorks; };
    // The first four addresses must be refused before the launcher is reached, even though it
    // would succeed. The last is a proper address whose launcher fails. All five must end in the
    // same message.
    const Case cases[] = { { "missing", juce::var(), true },
                           { "empty", "", true },
                           { "not a web address", "javascript:alert(1)", true },
                           { "a file", "file:///etc/passwd", true },
                           { "no browser could start", juce::String (service->base()) + "payer.php?paiement=1", false } };

    for (const auto& c : cases)
    {
        opened.clear();
        // The session and the list of opened addresses outlive each turn of the loop, so both are
        // reset to keep one case from hiding the result of the next.
        processor->session->stopAwaitingPurchase();
        // Records the last argument, the address, before reporting success or failure, so a failed
        // launch still leaves a trace. The flag is captured by value because the launcher stays
        // installed after this turn of the loop.
        WebOpener::setLauncher ([this, works = c.launcherWorks] (const juce::StringArray& args) { opened.add (args[args.size() - 1]); return works; });
        // A missing value and an empty one both reach the view as empty text, since a void var
        // converts to an empty string.
        view->purchaseAnswer (pack, true, c.url.toString(), {}, false);
        EXPECT_FALSE (processor->session->awaitingPurchase()) << c.why;
        EXPECT_EQ (view->storeDetail.status.getText(), "The payment page could not be opened. Please try again in a moment.") << c.why;
        // Zero shows that the address was turned down before any launch; one, in the last case,
        // shows that the launch was really tried.
        EXPECT_EQ (opened.size(), c.launcherWorks ? 0 : 1) << c.why;
        EXPECT_TRUE (view->storeDetail.actionButton.isEnabled()) << c.why;
    }
}

TEST_F (ViewFixture, WithNoPackThePackPageShowsOnlyItsPlaceholder)
{
    startView();
    view->setMode (true);
    ASSERT_TRUE (view->storeDetail.actionButton.isVisible());

    // A search that matches nothing leaves no pack to show.
    view->header.searchBox.setText ("no pack is called this", true);
    ASSERT_TRUE (runUntil ([this] { return view->grid.packs.isEmpty(); }));
    auto& detail = view->storeDetail;
    EXPECT_TRUE (detail.pack.id.isEmpty());
    // The casts give the braced list a single element type, which the loop needs because the
    // members are of different classes.
    for (juce::Component* c : { (juce::Component*) &detail.actionButton, (juce::Component*) &detail.previewButton,
                                (juce::Component*) &detail.list, (juce::Component*) &detail.status,
                                (juce::Component*) &detail.licenceBox, (juce::Component*) &detail.updatesBox })
        EXPECT_FALSE (c->isVisible());

    // Nothing but the frame's left line and the placeholder text is painted: every other pixel
    // lies between the page colour and the muted text colour.
    const auto image = detail.createComponentSnapshot (detail.getLocalBounds());
    // A pixel blended from the two colours has distances to them that add up to about this span,
    // while another colour gives a larger sum. The 30 leaves room for rounding. Smoothed letter
    // edges are such blends, so they pass.
    const auto span = distance (Theme::bg, Theme::muted);
    int text = 0, other = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 1; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (distance (pixel, Theme::bg) + distance (pixel, Theme::muted) > span + 30)
                ++other;
            else if (distance (pixel, Theme::muted) < span / 2)
                ++text;
        }
    EXPECT_EQ (other, 0);
    // Guards against a blank page, which would also have no foreign pixels. A pixel counts as text
    // when it is within half the span of the muted colour.
    EXPECT_GT (text, 50);
    EXPECT_EQ (view->grid.emptyText, "No pack matches these filters.");

    // Clearing the search brings the pack and its buttons back.
    view->header.searchBox.setText ({}, true);
    ASSERT_TRUE (runUntil ([&] { return detail.pack.id.isNotEmpty(); }));
    EXPECT_TRUE (detail.actionButton.isVisible());
}

TEST_F (ViewFixture, AStoreThatCouldNotBeLoadedSaysSoInsteadOfNoMatch)
{
    // A refusal: the Store says it could not be loaded.
    StandInService::Fault broken;
    broken.status = 404;
    service->setFault ("catalogue", broken);
    // Built here, after the fault is set, so that the view's very first load already fails.
    view = std::make_unique<LibraryView> (*processor->session, *processor, [] {});
    view->setSize (1100, 660);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (view->storePacks.isEmpty());
    EXPECT_EQ (view->grid.emptyText, "The Store could not be loaded. Check your connection.");
    EXPECT_FALSE (view->storeDetail.actionButton.isVisible());
    EXPECT_FALSE (view->retryButton.isVisible());

    // A server error: the service is out of reach, the Store says it with a Retry button.
    StandInService::Fault down;
    // Takes the place of the 404 on the same route. The same view is then loaded again, which also
    // checks that the message changes from one failure to the other.
    down.status = 503;
    service->setFault ("catalogue", down);
    view->loadStore();
    ASSERT_TRUE (settle());
    EXPECT_EQ (view->grid.emptyText, "The Store can't be reached right now.");
    EXPECT_TRUE (view->retryButton.isVisible());
    EXPECT_TRUE (view->header.offlineBadge.isVisible());
    EXPECT_TRUE (view->grid.getBounds().contains (view->retryButton.getBounds()));
    // getComponentAt finds nothing in a component that is not visible, so the view must be shown
    // before the hit test. The test then proves that the grid doesn't cover the button.
    view->setVisible (true);
    EXPECT_EQ (view->getComponentAt (view->retryButton.getBounds().getCentre()), &view->retryButton);   // over the grid, clickable

    // Once it answers, Retry fills the grid and the text is the usual one again.
    service->clearFaults();
    view->retryButton.triggerClick();
    ASSERT_TRUE (runUntil ([this] { return ! view->grid.packs.isEmpty(); }));
    EXPECT_EQ (view->grid.emptyText, "No pack matches these filters.");
    EXPECT_FALSE (view->retryButton.isVisible());
    EXPECT_FALSE (view->header.offlineBadge.isVisible());
}
