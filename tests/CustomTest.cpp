// The Made to order page against the stand-in service: offers, the form, sending a brief with
// its instrumental, the orders list.
#include "support/ViewFixture.h"
#include "ui/Strings.h"
#include "support/XErrors.h"

using namespace testing_support;
using R = juce::Rectangle<int>;

namespace
{
    struct CustomFixture : ViewFixture
    {
        int signInRequests = 0;
        std::unique_ptr<CustomPanel> panel;

        void openPanel (bool signedIn = true)
        {
            // The sign-in comes before the panel is made and refreshed, so that the first refresh
            // already asks for this account's orders.
            if (signedIn)
                signIn();
            panel = std::make_unique<CustomPanel> (processor->api, [this] (const ServiceError&) { ++signInRequests; });
            panel->setSize (900, 608);
            panel->refresh();
            // Signed in, the wait needs at least one order, so this helper suits an account that
            // has some. A failed ASSERT here leaves only this helper: the calling test goes on.
            ASSERT_TRUE (runUntil ([this, signedIn] { return panel->offers.received && (! signedIn || panel->orders.size() > 0); }));
        }

        void TearDown() override
        {
            // The panel was built on processor->api, so it goes before the base fixture takes its
            // own parts down.
            panel.reset();
            ViewFixture::TearDown();
        }

        juce::File fileOfSize (const char* name, juce::int64 size)
        {
            // JUCE opens an existing file for appending, so truncate is what makes a reused name
            // start from nothing. The single byte at size - 1 then gives the exact length: for
            // 1000, position 999 and one byte. A size of 0 leaves an empty file.
            const auto file = home.home().getChildFile (name);
            juce::FileOutputStream out (file);
            out.truncate();
            if (size > 0)
            {
                out.setPosition (size - 1);   // sparse: quick even for 500 MB
                out.writeByte (1);
            }
            return file;
        }

        juce::File randomFile (const char* name, size_t size, juce::MemoryBlock& bytes)
        {
            bytes.setSize (size);
            // The fixed seed gives the same bytes on every run, and varied content shows a part
            // lost or put in the wrong place, which a file of one repeated byte would hide. The
            // caller gets the bytes back to compare with what was received.
            juce::Random (3).fillBitsRandomly (bytes.getData(), size);
            const auto file = home.home().getChildFile (name);
            file.replaceWithData (bytes.getData(), size);
            return file;
        }

        int requestsTo (const char* route)
        {
            const auto all = service->requests();
            // The whole route must match: "brief" does not count the uploads made to
            // "brief/fichier".
            return (int) std::count_if (all.begin(), all.end(), [route] (auto& r) { return r.route == route; });
        }

        void fillValidForm()
        {
            // Enough for the "cover" offer only. The other offer the tests send also needs an
            // instrumental, a file or a link, which the caller adds.
            panel->artistEditor.setText ("Nova");
            panel->termsToggle.setToggleState (true, juce::dontSendNotification);
            panel->songEditor.setText ("La Mer");
        }

        bool sendAndWait()
        {
            panel->send();
            // True means the sending has ended, not that it succeeded: a form refused on the spot
            // never sets sending and returns true at once. Callers check the status text or the
            // requests to tell the outcomes apart.
            return runUntil ([this] { return ! panel->sending; }, 60000);
        }
    };

    Offers offersJson (const char* json) { return offersFromAnswer (juce::JSON::parse (json)); }
}

TEST_F (CustomFixture, TheSecondOfferIsChosenFirstAndTheCoverOfferAddsARow)
{
    openPanel();
    EXPECT_EQ (panel->chosen, 1);
    EXPECT_EQ (panel->chosenOffer()->key, "cover");
    EXPECT_TRUE (panel->songEditor.isVisible());
    EXPECT_FALSE (panel->exclusiveToggle.isVisible());   // "cover" has no exclusive version
    // Measured while the song row shows, so that the row's removal can be checked as a distance:
    // the genre box must rise by exactly 64 pixels.
    const auto withSong = panel->genreBox.getY();

    // The click is given at (100, 50) in the panel's coordinates, then converted to those of the
    // cards, which is what their mouseUp works in.
    panel->cards.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 50.0f }, {}, 0.0f, 0, 0, 0, 0,
                                            panel.get(), panel.get(), juce::Time(), { 100.0f, 50.0f }, juce::Time(), 1, false)
                              .getEventRelativeTo (&panel->cards));
    EXPECT_EQ (panel->chosen, 0);
    EXPECT_FALSE (panel->songEditor.isVisible());
    EXPECT_TRUE (panel->exclusiveToggle.isVisible());
    EXPECT_EQ (panel->genreBox.getY(), withSong - 64);

    // The chosen card: panel fill and a blue outline; the others plain.
    const auto image = panel->createComponentSnapshot ({ 0, 0, 332, 300 });
    // Exact colours are compared, so the points avoid text and blended edges: one on the first
    // card's outline, then one inside each of the first two cards, 92 pixels apart.
    EXPECT_EQ (image.getPixelAt (16, 58), Theme::blue);
    EXPECT_EQ (image.getPixelAt (24, 100 - 4), Theme::panel);
    EXPECT_EQ (image.getPixelAt (24, 108 + 84 - 4), Theme::bg);
}

TEST_F (CustomFixture, PricesCaptionsBulletsAndANarrowForm)
{
    openPanel();
    // The offers are replaced directly, without a request. choose has to follow, since the
    // captions and the box's height checked below are those of the newly chosen offer.
    panel->offers = offersJson (R"({"formules":[{"cle":"x","nom":"X","prix":290,"exclusif":{"prix":490},
        "express":{"delai":5,"prix":40,"prix_exclusif":60},"contenu_en":["Short","A much longer bullet that will not fit on a single line of the box at all"]}]})");
    panel->choose (0);

    const auto euro = juce::String::fromUTF8 (" \xe2\x82\xac");
    // The caption gives the difference between the two prices, 490 - 290 = 200, not the exclusive
    // price itself.
    EXPECT_TRUE (panel->exclusiveToggle.getButtonText().endsWith ("  (+200" + euro + ")"));
    EXPECT_EQ (panel->expressToggle.getButtonText(), "Express: preview in 5 days  (+40" + euro + ")");
    EXPECT_EQ (panel->totalPrice(), "290" + euro);
    panel->exclusiveToggle.setToggleState (true, juce::dontSendNotification);
    panel->expressToggle.setToggleState (true, juce::dontSendNotification);
    // The exclusive version has its own express price: 490 + 60 = 550, where adding both captions
    // to the base price would give 290 + 200 + 40 = 530.
    EXPECT_EQ (panel->totalPrice(), "550" + euro);
    panel->exclusiveToggle.setVisible (false);   // hidden: not counted
    // The toggle is still ticked, but being hidden it changes both parts of the sum: 290 + 40 =
    // 330, with the standard express price.
    EXPECT_EQ (panel->totalPrice(), "330" + euro);

    const auto w = panel->offerBox.getWidth();
    // The long bullet wraps, so its height depends on the box's width and both heights are taken
    // at that width. The next check pins the height of a single line, which this sum alone would
    // not.
    EXPECT_EQ (panel->offerBox.getHeight(), 48 + bulletHeight ("Short", w) + bulletHeight ("A much longer bullet that will not fit on a single line of the box at all", w));
    EXPECT_EQ (bulletHeight ("Short", w), 19);

    // Narrower than 312: laid out 300 wide all the same.
    panel->setSize (333 + 200, 608);
    EXPECT_EQ (panel->form.getWidth(), 300);

    // One offer: the second place is empty and the form waits.
    panel->offers = offersJson (R"({"formules":[{"cle":"solo","nom":"Solo","prix":100}]})");
    panel->choose (1);
    // An index past the last offer is kept rather than corrected, so chosenOffer can be null and
    // whoever uses it must check first.
    EXPECT_EQ (panel->chosenOffer(), nullptr);
    EXPECT_EQ (panel->totalPrice(), "");
}

TEST_F (CustomFixture, InstrumentalDropsSizeLimitAndTheUploadBar)
{
    openPanel();
    // The paths need not exist: the answer comes from the names. The extension's case does not
    // matter, and one suitable file among several is enough.
    for (const auto& [files, interested] : { std::pair { juce::StringArray { "/a/b.WAV" }, true }, { { "/a/b.txt" }, false },
                                             { { "/a/folder", "/a/beat.mp3" }, true }, { { "/a/b.zip" }, true }, { { "/a/b" }, false } })
        EXPECT_EQ (panel->isInterestedInFileDrag (files), interested) << files.joinIntoString (",");

    const auto mp3 = fileOfSize ("beat.mp3", 1000);
    // The first path dropped is a folder. It is passed over and the file after it is taken.
    panel->filesDropped ({ home.home().getFullPathName(), mp3.getFullPathName() }, 0, 0);
    EXPECT_EQ (panel->instrumental, mp3);

    // The limit itself is allowed and one byte more is refused. A refusal leaves the file chosen
    // before in place and only changes the status.
    const auto exact = fileOfSize ("exact.wav", CustomPanel::maxInstrumentalBytes);
    panel->setInstrumental (exact);
    EXPECT_EQ (panel->instrumental, exact);
    // Stands for an upload already made, so that the later change to another file can be seen to
    // clear it. If it stayed, a brief could name the previous file's upload.
    panel->instrumentalRef = "instru-old";
    const auto over = fileOfSize ("over.wav", CustomPanel::maxInstrumentalBytes + 1);
    panel->setInstrumental (over);
    EXPECT_EQ (panel->instrumental, exact);
    EXPECT_EQ (panel->status.getText(), "This file is over 500 MB: send a link instead.");
    panel->setInstrumental (mp3);
    EXPECT_TRUE (panel->instrumentalRef.isEmpty());   // a new file is uploaded again

    // 42.7 % of an upload: the bar covers that much of the drop zone.
    panel->uploadProgress = 0.427f;
    const auto image = panel->form.createComponentSnapshot (panel->form.getLocalBounds());
    const auto zone = panel->dropZone;
    const auto y = zone.getY() + 6;
    // The two samples at 40 % and 46 % of the zone's width lie on either side of 42.7 %: the first
    // must be covered by the bar and the second must not.
    EXPECT_NE (image.getPixelAt (zone.getX() + (int) (zone.getWidth() * 0.40f), y), Theme::panel);
    EXPECT_EQ (image.getPixelAt (zone.getX() + (int) (zone.getWidth() * 0.46f), y), Theme::panel);

    // While a brief is on its way nothing else is taken.
    panel->sending = true;
    panel->setInstrumental (exact);
    EXPECT_EQ (panel->instrumental, mp3);
    panel->sending = false;
}

TEST_F (CustomFixture, SendChecksTheFormInOrder)
{
    // Signed out, send asks for a sign-in before it looks at any field, so the empty form gives no
    // message.
    openPanel (false);
    panel->send();
    EXPECT_EQ (signInRequests, 1);
    EXPECT_TRUE (panel->status.getText().isEmpty());

    signIn();
    panel->choose (0);   // not "cover": an instrumental is needed
    struct Step { std::function<void()> change; const char* message; };
    // The steps build on one another: each change cures the previous refusal and so uncovers the
    // next one, which is why their order is the order of the checks. A name of spaces counts as
    // missing. The last step goes back to "cover", which asks for a song instead of an
    // instrumental.
    const Step steps[] = {
        { [this] { panel->artistEditor.setText ("   "); }, "Add your artist name." },
        { [this] { panel->artistEditor.setText ("  Nova "); }, "Tick the box to accept the terms." },
        { [this] { panel->termsToggle.setToggleState (true, juce::dontSendNotification); }, "Add your instrumental (drop the file, or paste a link)." },
        { [this] { panel->choose (1); }, "Which song should I cover?" },
    };
    for (const auto& step : steps)
    {
        step.change();
        panel->send();
        EXPECT_EQ (panel->status.getText(), step.message);
        EXPECT_FALSE (panel->sending);
    }
    // Every refusal above was made on the page itself: no brief left for the service.
    EXPECT_EQ (requestsTo ("brief"), 0);
}

TEST_F (CustomFixture, TheBodyCarriesSixteenKeysWithTheirMappings)
{
    openPanel();
    panel->choose (1);
    fillValidForm();
    panel->genreBox.setSelectedId (100, juce::dontSendNotification);
    panel->vocalLanguageBox.setSelectedId (3, juce::dontSendNotification);
    panel->exclusiveToggle.setToggleState (true, juce::dontSendNotification);   // hidden for "cover"
    panel->bpmEditor.setText ("124");

    const auto body = panel->briefBody (*panel->chosenOffer());
    juce::StringArray keys;
    for (const auto& p : body.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // The properties come back in the order they were set, so this fixes the order of the keys as
    // well as their names.
    EXPECT_EQ (keys, juce::StringArray ({ "formule", "exclusif", "express", "conditions", "nom", "titre_reprise", "artiste_reprise", "genre",
                                          "langue_voix", "bpm", "tonalite", "echeance", "lien_prod", "message", "a_eviter", "fichier_instru" }));
    EXPECT_EQ (body["formule"], juce::var ("cover"));
    // The type is checked too, since an empty or zero value would also convert to false. The
    // ticked toggle must not count, because this offer has no exclusive version.
    EXPECT_TRUE (body["exclusif"].isBool() && ! (bool) body["exclusif"]);
    EXPECT_TRUE ((bool) body["conditions"]);
    EXPECT_EQ (body["genre"], juce::var ("autre"));
    EXPECT_EQ (body["langue_voix"], juce::var ("fr_en"));
    EXPECT_TRUE (body["bpm"].isString());
    EXPECT_EQ (body["titre_reprise"], juce::var ("La Mer"));

    // Genre ids are mapped to the service's keys, so a change to the list of genres must keep each
    // id with its key. The last entry, 100, stands apart from the others and was checked above.
    for (const auto& [id, key] : { std::pair { 1, "melodic_techno" }, { 8, "drum_and_bass" }, { 11, "pop" } })
    {
        panel->genreBox.setSelectedId (id, juce::dontSendNotification);
        EXPECT_EQ (panel->briefBody (*panel->chosenOffer())["genre"], juce::var (key));
    }
}

// The draft kept when a page goes and the brief sent both read every field of the form: a page made
// again on the same brief shows each field as it was left, and the body carries each one.
TEST_F (CustomFixture, EveryFieldReachesTheDraftAndTheBody)
{
    signIn();
    // The sender carries the draft from one page to the next. Declared before the pages, it is
    // also destroyed after them, which matters because a page hands over its draft as it goes.
    BriefSender sender (processor->api);
    auto makePage = [&]
    {
        auto page = std::make_unique<CustomPanel> (processor->api, [] (const ServiceError&) {}, &sender);
        page->setSize (900, 608);
        page->refresh();
        return page;
    };

    // Pointers to members let one table fill the first page, check the second and name the key in
    // the body, so each of these text fields is tested the same way at all three places.
    struct Field { juce::TextEditor CustomPanel::* editor; const char* text; const char* key; };
    const Field fields[] = {
        { &CustomPanel::artistEditor, "Nova", "nom" }, { &CustomPanel::songEditor, "La Mer", "titre_reprise" },
        { &CustomPanel::originalArtistEditor, "Trenet", "artiste_reprise" }, { &CustomPanel::bpmEditor, "97", "bpm" },
        { &CustomPanel::keyEditor, "Am", "tonalite" }, { &CustomPanel::deadlineEditor, "June", "echeance" },
        { &CustomPanel::linkEditor, "https://beats.example/one", "lien_prod" }, { &CustomPanel::briefEditor, "Warm chords.", "message" },
        { &CustomPanel::avoidEditor, "No autotune.", "a_eviter" },
    };

    auto first = makePage();
    ASSERT_TRUE (runUntil ([&] { return first->offers.received; }));
    // The offer is set only once the offers have arrived, as it is an index into them. It belongs
    // to the draft too: the second page must come back with the same choice.
    first->choose (1);   // "cover": the brief carries the song's fields
    for (const auto& f : fields)
        ((*first).*f.editor).setText (f.text);
    first->genreBox.setSelectedId (8, juce::dontSendNotification);
    first->vocalLanguageBox.setSelectedId (3, juce::dontSendNotification);
    first->exclusiveToggle.setToggleState (true, juce::dontSendNotification);
    first->expressToggle.setToggleState (true, juce::dontSendNotification);
    first->termsToggle.setToggleState (true, juce::dontSendNotification);
    // The first page has to be gone before the second is made, since its end is what leaves the
    // draft in the sender.
    first.reset();

    auto second = makePage();
    ASSERT_TRUE (runUntil ([&] { return second->offers.received; }));
    ASSERT_EQ (second->chosen, 1);
    const auto body = second->briefBody (*second->chosenOffer());
    for (const auto& f : fields)
    {
        EXPECT_EQ (((*second).*f.editor).getText(), juce::String (f.text)) << f.key;
        // Reading the body as well as the editors catches a field that the draft restores but the
        // brief leaves out.
        EXPECT_EQ (body[f.key].toString(), juce::String (f.text)) << f.key;
    }
    EXPECT_EQ (body["genre"], juce::var ("drum_and_bass"));
    EXPECT_EQ (body["langue_voix"], juce::var ("fr_en"));
    EXPECT_TRUE ((bool) body["express"]);
    EXPECT_TRUE (second->exclusiveToggle.getToggleState());   // kept, though "cover" has no exclusive version
    EXPECT_FALSE ((bool) body["exclusif"]);
    EXPECT_TRUE (second->termsToggle.getToggleState());
}

TEST_F (CustomFixture, ARefusedBriefKeepsItsUploadAndSuccessEmptiesTheForm)
{
    openPanel();
    panel->choose (0);
    fillValidForm();
    panel->keyEditor.setText ("Am");
    juce::MemoryBlock bytes;
    panel->setInstrumental (randomFile ("beat one.wav", 20 * 1000 * 1000, bytes));

    StandInService::Fault refuse;
    refuse.status = 400;
    refuse.message = "The studio is full this month.";
    // Only the first brief is refused. The second send meets a service that accepts, with no need
    // to clear the fault.
    refuse.times = 1;
    service->setFault ("brief", refuse);

    ASSERT_TRUE (sendAndWait());
    EXPECT_EQ (panel->status.getText(), "The studio is full this month.");
    // The 20,000,000 bytes go up in three requests, all before the brief itself is refused.
    EXPECT_EQ (requestsTo ("brief/fichier"), 3);
    // Kept after the refusal so that the next send can name the file already uploaded. The count
    // of upload requests, still 3 after the second send, proves that it was used.
    const auto reference = panel->instrumentalRef;
    EXPECT_TRUE (reference.startsWith ("instru-"));
    EXPECT_EQ (panel->uploadProgress, 1.0f);

    // The assembled file is the original, byte for byte.
    juce::MemoryBlock received;
    service->uploadedFile (reference.toStdString()).loadFileAsData (received);
    EXPECT_TRUE (received == bytes);

    // Again: no new upload, the same reference in the brief; then the form is emptied.
    // A field typed in and emptied again by hand still has an undo history: sending forgets it.
    panel->avoidEditor.insertTextAtCaret ("no autotune");
    panel->avoidEditor.selectAll();
    panel->avoidEditor.insertTextAtCaret ({});
    ASSERT_TRUE (panel->avoidEditor.getText().isEmpty());

    ASSERT_TRUE (sendAndWait());
    EXPECT_EQ (requestsTo ("brief/fichier"), 3);
    EXPECT_TRUE (panel->status.getText().startsWith ("Brief sent! Reference DT-"));
    // One field was filled by setText, the other typed in and emptied by hand. After a brief is
    // sent, undo must bring back the old text of neither.
    for (auto* editor : { &panel->avoidEditor, &panel->keyEditor })
    {
        editor->undo();
        EXPECT_TRUE (editor->getText().isEmpty()) << editor->getText();
    }
    EXPECT_TRUE (panel->keyEditor.getText().isEmpty());
    // The name stays for the next brief and is saved in the settings, while the terms have to be
    // accepted again for each one.
    EXPECT_EQ (panel->artistEditor.getText(), "Nova");
    EXPECT_FALSE (panel->termsToggle.getToggleState());
    EXPECT_EQ (panel->instrumental, juce::File());
    EXPECT_EQ (panel->uploadProgress, -1.0f);
    EXPECT_EQ (processor->api.getSettings().getValue ("artist_name"), "Nova");

    const auto briefs = service->briefsOf ("me@example.com");
    // The account starts with four orders, so a fifth shows that the page read its list again
    // after sending. The newest comes first, on the page as at the service.
    ASSERT_TRUE (runUntil ([this] { return panel->orders.size() == 5; }));
    EXPECT_EQ (panel->orders[0].reference, briefs[0]["reference"].toString());
    EXPECT_EQ (panel->orders[0].offer.english, "Custom topline");
}

TEST_F (CustomFixture, ExpiredSessionsAskForASignInAndLoseTheirMark)
{
    openPanel();
    panel->choose (1);
    fillValidForm();

    StandInService::Fault expired;
    // No number of times is given, so this fault lasts until clearFaults. It must be cleared
    // before the second half, where the upload is meant to fail and not the brief.
    expired.expireSession = true;
    service->setFault ("brief", expired);
    ASSERT_TRUE (sendAndWait());
    EXPECT_EQ (signInRequests, 1);
    EXPECT_EQ (panel->status.getText(), "Your session has expired: sign in again.");

    service->clearFaults();
    service->setFault ("brief/fichier", expired);
    panel->choose (0);
    panel->setInstrumental (fileOfSize ("beat.wav", 5000));
    ASSERT_TRUE (sendAndWait());
    EXPECT_EQ (signInRequests, 2);
    EXPECT_EQ (panel->status.getText(), "Your session has expired: sign in again.");
    // An upload cut short leaves no reference to reuse, and -1 takes the bar away, so the next
    // send starts the file from its beginning.
    EXPECT_TRUE (panel->instrumentalRef.isEmpty());
    EXPECT_EQ (panel->uploadProgress, -1.0f);
}

TEST_F (CustomFixture, OrdersShowTheirStageAndOpenTheirLink)
{
    openPanel();
    struct Case { const char* stage; const char* label; };
    for (const auto& c : { Case { "validation", "Preview ready: your turn" }, Case { "livre", "Delivered" }, Case { "attente_express", "Waiting for the express fee" },
                           Case { "recu", "Brief received" }, Case { "", "Brief received" } })
        EXPECT_EQ (OrdersList::stageLabel (c.stage), c.label);

    // The seeded orders: the first one is in "validation" with a link.
    ASSERT_EQ (panel->orders[0].stage, "validation");
    juce::Image validation (juce::Image::RGB, 312, 46, true), delivered (juce::Image::RGB, 312, 46, true);
    {
        // The rows are painted straight into images of the row's size, which needs no window and
        // lets two stages be compared over the same area.
        juce::Graphics g (validation);
        panel->ordersList.paintListBoxItem (0, g, 312, 46, false);
    }
    {
        juce::Graphics g (delivered);
        panel->ordersList.paintListBoxItem (2, g, 312, 46, false);
    }
    auto bluePixels = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 24; y < 40; ++y)
            for (int x = 156; x < 306; ++x)
                n += image.getPixelAt (x, y) == Theme::blue;
        return n;
    };
    // Blue must appear in the lower right of the row only when the order has something to open.
    // Just a few exact matches are asked for, as smoothed letters hold many mixed shades.
    EXPECT_GT (bluePixels (validation), 10);
    EXPECT_EQ (bluePixels (delivered), 0);

    panel->ordersList.listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                    panel.get(), panel.get(), juce::Time(), {}, juce::Time(), 1, false));
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], panel->orders[0].link);
    panel->ordersList.listBoxItemClicked (1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0, 0, 0, 0,
                                                    panel.get(), panel.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (opened.size(), 1);   // no link

    // A failed orders request keeps the rows; signed out, the list empties.
    StandInService::Fault down;
    down.status = 500;
    service->setFault ("mes-briefs", down);
    panel->refresh();
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel->orders.size(), 4);

    // The token is cleared behind the panel's back, so it is refresh that notices. The rows go
    // within that call, with no answer to wait for.
    processor->api.token = {};
    panel->refresh();
    EXPECT_TRUE (panel->orders.isEmpty());
    const auto image = panel->createComponentSnapshot ({ 16, 324, 300, 40 });
    int text = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            text += image.getPixelAt (x, y) != Theme::bg;
    EXPECT_GT (text, 50);   // the signed-out text, in front of the list's background
}

// Made to order follows the session of every window of the process: a sign-out in another window
// empties its orders, an answer asked for one account does not reach another's, and what could
// not be read without the service is read again once it is back.
TEST_F (ViewFixture, MadeToOrderFollowsTheSessionInEveryWindowAndTheServiceComingBack)
{
    signIn();
    startView();
    view->showCustom();
    auto& panel = view->customPanel;
    ASSERT_TRUE (runUntil ([&] { return panel.orders.size() > 0; }));

    {
        // A second window on the same session and processor. The sign-out is made there, and the
        // first panel must empty without any call from the test.
        LibraryView other (*processor->session, *processor, [] {});
        other.header.signOutButton.triggerClick();
        ASSERT_TRUE (runUntil ([this] { return processor->api.token.isEmpty(); }));
    }
    EXPECT_EQ (panel.orders.size(), 0);

    signIn();
    panel.refresh();
    // The account changes after the request has left but before its answer is handled, as no
    // messages are dispatched between these two lines. The answer then belongs to someone else and
    // must be dropped.
    processor->api.token = service->signIn ("someone.else@example.com");
    ASSERT_TRUE (settle());
    EXPECT_EQ (panel.orders.size(), 0) << "the orders of the account that asked";

    // The service goes away while the page reads; it comes back.
    StandInService::Fault down;
    down.status = 503;
    for (const auto* route : { "catalogue", "moi", "offres", "mes-briefs" })
        service->setFault (route, down);
    // What was read earlier is forgotten, so that received turning true again can only come from a
    // new answer.
    panel.offers = {};
    processor->session->retry();
    ASSERT_TRUE (runUntil ([this] { return processor->session->isOffline(); }));
    view->showCustom();
    ASSERT_TRUE (settle());
    EXPECT_FALSE (panel.offers.received);
    service->clearFaults();
    // Called by hand to have the session find the service again. The panel is not refreshed by the
    // test: it must follow the session's return by itself.
    processor->session->poll();
    ASSERT_TRUE (runUntil ([&] { return ! processor->session->isOffline() && panel.offers.received; }));
}

//==============================================================================
// An order without a title is named by its genre's label, as the Store names a pack's genre.
TEST_F (CustomFixture, AnUntitledOrderShowsItsGenresLabel)
{
    Order order;
    order.genre = "melodic_techno";
    order.bpm = "124";
    order.stage = "recu";
    // The name is built from the label and the tempo at each call, so the same order changes with
    // the language. A title of its own replaces both, tempo included.
    EXPECT_EQ (OrdersList::titleOf (order), "Melodic Techno 124");
    order.genre = "autre";
    Lang::fr = true;
    EXPECT_EQ (OrdersList::titleOf (order), "Autre 124");
    order.title = "Nuit blanche";
    EXPECT_EQ (OrdersList::titleOf (order), "Nuit blanche");
}

// The drop zone names the file manager where there is no Finder, and gives the file's size in the
// decimal megabytes of every other size shown, in the interface's language.
TEST_F (CustomFixture, TheDropZoneSpeaksOfThisSystemAndGivesSizesInDecimalUnits)
{
    BriefSender sender (processor->api);
    InstrumentalDrop drop (sender);
    for (const auto french : { false, true })
    {
        Lang::fr = french;
        // An empty file takes away the current choice, which brings back the invitation text.
        sender.setInstrumental ({});
        EXPECT_FALSE (drop.zoneText().contains ("Finder")) << drop.zoneText();
        EXPECT_EQ (drop.zoneText(), tr (Texts::dropInstrumentalFileManager));
    }

    struct Case { juce::int64 bytes; const char* english; const char* french; };
    // Units count in thousands: 286,100,000 bytes are 286.1 MB and 2500 are 2.5 KB, while a whole
    // value such as 300 MB shows no decimal. French changes both the separator and the unit.
    for (const auto& c : { Case { 300 * 1000 * 1000, "(300 MB)", "(300 Mo)" }, Case { 286100000, "(286.1 MB)", "(286,1 Mo)" },
                           Case { 2500, "(2.5 KB)", "(2,5 Ko)" } })
    {
        const auto file = fileOfSize ((juce::String (c.bytes) + ".wav").toRawUTF8(), c.bytes);
        drop.setInstrumental (file);
        // The file is not set again between the two languages: zoneText must build its text at
        // each call, not keep the one made when the file was chosen.
        Lang::fr = false;
        EXPECT_TRUE (drop.zoneText().endsWith (c.english)) << drop.zoneText();
        Lang::fr = true;
        EXPECT_TRUE (drop.zoneText().endsWith (c.french)) << drop.zoneText();
    }

    // The limit the refusal names, in the same unit.
    Lang::fr = false;
    // A small file goes in first, so that the refusal of 500,000,001 bytes has a choice to leave
    // untouched.
    drop.setInstrumental (fileOfSize ("small.wav", 1000));
    drop.setInstrumental (fileOfSize ("just-over.wav", 500 * 1000 * 1000 + 1));
    EXPECT_EQ (sender.instrumental.getFileName(), "small.wav");
    EXPECT_EQ (sender.status(), "This file is over 500 MB: send a link instead.");
}

#if JUCE_LINUX
// The chooser speaks the interface's language and opens in the Music folder.
TEST_F (CustomFixture, TheFileChooserSpeaksTheInterfacesLanguageAndOpensInTheMusicFolder)
{
    ignoreXErrors();   // the chooser is a window of its own
    const auto music = home.home().getChildFile ("Music");
    // The folder must exist before the chooser is opened, as it is the place the chooser has to
    // start from.
    ASSERT_TRUE (music.createDirectory());
    const auto beat = music.getChildFile ("beat.wav");
    {
        juce::MemoryBlock bytes (2500, true);
        ASSERT_TRUE (beat.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    BriefSender sender (processor->api);
    InstrumentalDrop drop (sender);

    for (const auto french : { true, false })
    {
        SCOPED_TRACE (french ? "fr" : "en");
        Lang::fr = french;
        drop.chooseButton.triggerClick();
        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (runUntil ([&box]
        {
            // The chooser appears some time after the click, as a window of its own and not a
            // child of the drop zone, so it is looked for among the desktop's components until it
            // turns up.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && box == nullptr; ++i)
                box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
            return box != nullptr;
        }, 5000)) << "no chooser of the framework's";

        // Declared before it is assigned, because the function calls itself and needs its own name
        // in scope.
        std::function<void (juce::Component&)> walk;
        juce::StringArray buttons;
        juce::FileBrowserComponent* browser = nullptr;
        juce::DirectoryContentsDisplayComponent* list = nullptr;
        walk = [&] (juce::Component& c)
        {
            if (auto* l = dynamic_cast<juce::DirectoryContentsDisplayComponent*> (&c))
                list = l;
            // Hidden buttons are left out, so a caption counts only if the user can see it.
            if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && button->isVisible())
                buttons.add (button->getButtonText());
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (&c))
                browser = b;
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (*box);

        EXPECT_EQ (box->getName(), tr (Texts::yourInstrumental));
        EXPECT_TRUE (buttons.contains (french ? "Ouvrir" : "Open")) << buttons.joinIntoString ("|");
        EXPECT_TRUE (buttons.contains (french ? "Annuler" : "Cancel")) << buttons.joinIntoString ("|");
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), music);

        // A file's row gives its size as every size of the interface is given ("2.5 KB", not the
        // framework's binary "2.4 KB" in English).
        ASSERT_NE (list, nullptr);
        // Paints one row with the given look and size text, everything else being equal, so two
        // images can differ only by the look's drawing or the size it shows.
        auto row = [&] (juce::LookAndFeel& look, const juce::String& size)
        {
            juce::Image image (juce::Image::RGB, 600, 22, true);   // sizes show in rows over 450 wide
            juce::Graphics g (image);
            look.drawFileBrowserRow (g, 600, 22, beat, "beat.wav", nullptr, size, "1 Jan 2027", false, false, 0, *list);
            return image;
        };
        juce::LookAndFeel_V4 plain;
        // The chooser's look is handed the framework's own size text, as it would be in use, and
        // must show the decimal one in its place. The plain look, given the right text directly,
        // says what that should look like. For 2500 bytes the two units differ: 2500 / 1024 is
        // about 2.4.
        const auto shown = row (box->getLookAndFeel(), beat.descriptionOfSizeInBytes (beat.getSize()));
        const auto expected = row (plain, french ? "2,5 Ko" : "2.5 KB");
        int differing = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 600; ++x)
                differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y);
        EXPECT_EQ (differing, 0);

        // Becomes null when the box is deleted, which happens later than exitModalState. Waiting
        // for it keeps the next pass from finding this box, in the other language, instead of its
        // own.
        juce::Component::SafePointer<juce::Component> open (box);
        box->exitModalState (0);
        ASSERT_TRUE (runUntil ([&open] { return open == nullptr; }, 5000)) << "the chooser stayed";
    }
    // The framework's own texts are its own again outside the chooser.
    EXPECT_EQ (TRANS ("Cancel"), "Cancel");
}
#endif
