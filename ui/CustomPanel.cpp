/*
 * Lets a user pick an offer, fill in its brief and send it, with the price worked out from the
 * options ticked. Offers arrive through refresh(), which hands them to the cards and calls
 * choose(); that shows the fields the offer needs, then lays the form out, and painting reads the
 * rectangles and labels the layout left. readForm() turns the widgets into one record, used for
 * the draft and for the brief that send() checks and passes on. The sender holds the sending state
 * and the status text, and its callbacks update the button and the status line.
 */
#include "ui/CustomPanel.h"
#include "ui/ErrorText.h"
#include "service/ApiClient.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"
#include "platform/WebOpener.h"

namespace
{
    // The genres the brief form offers, by the genre box's ids from 1; any other id is "autre".
    juce::Array<Genre> briefGenres()
    {
        // An id is only a position in this list plus one, so the constructor, which fills the box,
        // and briefFor, which reads it, must both get the list from here, in the same order.
        juce::Array<Genre> list;
        for (const auto& g : genreTable())
            if (g.inBriefForm)
                list.add (g);
        return list;
    }

}

// With no shared sender the page makes and owns one. The sender reference binds to it, so
// ownSender has to stay declared before sender, and both before the members that refer to the
// sender's fields.
CustomPanel::CustomPanel (ApiClient& client, std::function<void (const ServiceError&)> signIn, BriefSender* shared)
    : api (client),
      requestSignIn (std::move (signIn)),
      ownSender (shared == nullptr ? std::make_unique<BriefSender> (client) : nullptr),
      sender (shared != nullptr ? *shared : *ownSender)
{
    // False: the viewport does not own the form, which is a member of the page and would otherwise
    // be deleted twice.
    formView.setViewedComponent (&form, false);
    formView.setScrollBarsShown (true, false);
    formView.setScrollBarThickness (8);
    addAndMakeVisible (formView);
    addAndMakeVisible (ordersList);
    cards.onChoose = [this] (int index) { choose (index); };
    addAndMakeVisible (cards);

    const std::pair<juce::TextEditor*, juce::String> editors[] = {
        { &artistEditor, tr (Texts::artistPlaceholder) },
        { &songEditor, tr (Texts::songPlaceholder) },
        { &originalArtistEditor, tr (Texts::originalArtist) },
        { &bpmEditor, "124" },
        { &keyEditor, tr (Texts::keyPlaceholder) },
        { &deadlineEditor, tr (Texts::deadlinePlaceholder) },
        { &linkEditor, tr (Texts::linkPlaceholder) },
        { &briefEditor, tr (Texts::briefPlaceholder) },
        { &avoidEditor, tr (Texts::optional) },
    };
    for (const auto& [editor, placeholder] : editors)
    {
        styleEditor (*editor, placeholder);
        form.addAndMakeVisible (editor);
    }
    // The name saved by the last send is the starting value; a kept draft replaces it further
    // down.
    artistEditor.setText (api.getSettings().getValue ("artist_name", {}), false);
    // Seven characters hold a range such as "120-124" exactly.
    bpmEditor.setInputRestrictions (7, "0123456789-");
    for (auto* multiLine : { &briefEditor, &avoidEditor })
    {
        multiLine->setMultiLine (true);
        multiLine->setReturnKeyStartsNewLine (true);
    }

    bpmEditor.setTitle ("BPM");
    genreBox.setTitle ("Genre");
    genreBox.setDescription ("Genre");   // a box reads out its value as its title
    vocalLanguageBox.setTitle (tr (Texts::vocalLanguage));
    vocalLanguageBox.setDescription (tr (Texts::vocalLanguage));   // a box reads out its value as its title
    for (auto* box : { &genreBox, &vocalLanguageBox })
    {
        form.addAndMakeVisible (box);
    }
    const auto genres = briefGenres();
    // Ids start at 1 because a combo box keeps 0 for "nothing selected".
    for (int i = 0; i < genres.size(); ++i)
        genreBox.addItem (juce::String::fromUTF8 (genres[i].name), i + 1);
    // 100 lies above the genres' ids as long as the form offers fewer than 100 of them; briefFor
    // sends an id beyond the list as "autre".
    genreBox.addItem (tr (Texts::other), 100);
    genreBox.setSelectedId (1, juce::dontSendNotification);
    vocalLanguageBox.addItem (tr (Texts::english), 1);
    vocalLanguageBox.addItem (tr (Texts::french), 2);
    vocalLanguageBox.addItem (tr (Texts::frenchAndEnglish), 3);
    vocalLanguageBox.setSelectedId (Lang::fr ? 2 : 1, juce::dontSendNotification);

    termsToggle.setButtonText (tr (Texts::acceptTerms));
    for (auto* toggle : { &exclusiveToggle, &expressToggle, &termsToggle })
    {
        // The total is painted by the form, not held in a component, so a tick shows in the price
        // only after a repaint.
        toggle->onClick = [this] { form.repaint(); };
        form.addAndMakeVisible (toggle);
    }

    licenceButton.setButtonText ("Licence");
    termsButton.setButtonText (tr (Texts::termsOfSale));
    callButton.setButtonText (tr (Texts::bookACall));
    sendButton.setButtonText (tr (Texts::sendBrief));
    for (auto* button : { &licenceButton, &termsButton, &callButton })
        styleButton (*button, Theme::panel, Theme::text);
    styleButton (sendButton, Theme::blueDark, Theme::bg);
    for (auto* button : { &licenceButton, &termsButton, &callButton, &sendButton })
        form.addAndMakeVisible (button);

    licenceButton.onClick = [this]
    {
        // There is no offer until the first list has been read, and the button does nothing until
        // then.
        if (const auto* offer = chosenOffer())
            WebOpener::open (offer->licence);
    };
    termsButton.onClick = [this] { WebOpener::open (offers.terms); };
    callButton.onClick = [this] { WebOpener::open (offers.call); };
    sendButton.onClick = [this] { send(); };

    status.setColour (juce::Label::textColourId, Theme::muted);
    status.setFont (shims::font (12.5f));
    status.setJustificationType (juce::Justification::topLeft);
    form.addAndMakeVisible (status);

    // The form shows only that it waits while it has no offer: the zone waits with it.
    drop.waiting = [this] { return chosenOffer() == nullptr; };
    form.addAndMakeVisible (drop);

    // Comes after the boxes have their items, since selecting an id finds nothing in an empty box,
    // and after the defaults, which the draft overwrites.
    restoreDraft();
    // A shared sender may still be sending a brief from an earlier page; the button then starts
    // disabled.
    sendButton.setEnabled (! sending);
    showStatus();
    sender.addListener (this);
}

// The flag goes down first, so that an offers reply still on its way leaves the page alone. The
// listener goes because a shared sender outlives the page, and the draft is read here while the
// fields still exist.
CustomPanel::~CustomPanel()
{
    *alive = false;
    sender.removeListener (this);
    keepDraft();
}

void CustomPanel::keepDraft()
{
    // This replaces the whole record, the kept mark included, so the mark is set after it.
    sender.draft = readForm();
    sender.draft.kept = true;
}

void CustomPanel::restoreDraft()
{
    // With no draft kept, the constructor's defaults stay.
    if (sender.draft.kept)
        writeForm (sender.draft);
}

BriefSender::Draft CustomPanel::readForm() const
{
    // Texts are taken as typed, untrimmed, and hidden fields are read too: a draft gives back
    // exactly what was there, and the users of the record decide what counts.
    BriefSender::Draft d;
    d.artist = artistEditor.getText();
    d.song = songEditor.getText();
    d.originalArtist = originalArtistEditor.getText();
    d.bpm = bpmEditor.getText();
    d.key = keyEditor.getText();
    d.deadline = deadlineEditor.getText();
    d.link = linkEditor.getText();
    d.message = briefEditor.getText();
    d.avoid = avoidEditor.getText();
    d.offer = cards.chosen;
    d.offerKey = cards.chosenKey();
    d.genreId = genreBox.getSelectedId();
    d.vocalLanguageId = vocalLanguageBox.getSelectedId();
    d.exclusive = exclusiveToggle.getToggleState();
    d.express = expressToggle.getToggleState();
    d.terms = termsToggle.getToggleState();
    return d;
}

void CustomPanel::writeForm (const BriefSender::Draft& d)
{
    for (const auto& [editor, text] : { std::pair { &artistEditor, d.artist }, { &songEditor, d.song }, { &originalArtistEditor, d.originalArtist },
                                        { &bpmEditor, d.bpm }, { &keyEditor, d.key }, { &deadlineEditor, d.deadline }, { &linkEditor, d.link },
                                        { &briefEditor, d.message }, { &avoidEditor, d.avoid } })
        editor->setText (text, false);
    cards.restore (d.offer, d.offerKey);
    genreBox.setSelectedId (d.genreId, juce::dontSendNotification);
    // Id 0 would empty the box; a draft without a language leaves the default chosen from the
    // interface's language.
    if (d.vocalLanguageId > 0)
        vocalLanguageBox.setSelectedId (d.vocalLanguageId, juce::dontSendNotification);
    exclusiveToggle.setToggleState (d.exclusive, juce::dontSendNotification);
    expressToggle.setToggleState (d.express, juce::dontSendNotification);
    termsToggle.setToggleState (d.terms, juce::dontSendNotification);
}

void CustomPanel::showStatus()
{
    status.setText (sender.status(), juce::dontSendNotification);
}

//==============================================================================
const Offer* CustomPanel::chosenOffer() const
{
    return cards.chosenOffer();
}

void CustomPanel::choose (int index)
{
    cards.choose (index);
    // The layout asks which fields are visible, so visibility has to be settled before it runs.
    showOfferFields();
    layoutForm();
    repaint();
}

void CustomPanel::showOfferFields()
{
    // A default offer stands in while none is chosen, so that the lines below need no null test;
    // it must live as long as the reference to it.
    const auto none = Offer();
    const auto* chosenOne = chosenOffer();
    const auto& offer = chosenOne != nullptr ? *chosenOne : none;
    const auto cover = offer.key == "cover";
    songEditor.setVisible (cover);
    originalArtistEditor.setVisible (cover);

    exclusiveToggle.setVisible (offer.hasExclusive);
    // exclusivePrice is a full price, not a supplement, so the label shows the difference: with a
    // price of 100 and an exclusive price of 250 it reads +150.
    exclusiveToggle.setButtonText (tr (Texts::exclusive) + "  (+" + euros (offer.exclusivePrice - offer.price) + ")");

    expressToggle.setButtonText (tr (Texts::express, offer.expressDays) + "  (+" + euros (offer.expressPrice) + ")");
}

// Works down the form with y as the top of the next row. It has to run again whenever the width,
// the offer or a field's visibility changes, because the labels and the painted areas are stored
// here too.
void CustomPanel::layoutForm()
{
    // The 12 pixels leave room for the scroll bar. The width never falls below 300, which keeps
    // every width below positive: the price area, for one, still gets 300 - 232 = 68.
    const auto w = juce::jmax (formView.getWidth(), 312) - 12;
    labels.clear();

    // 48 is the height paintOffer uses above the bullets: 26 for the name, 18 for the payment and
    // a gap of 4. The two must change together.
    auto height = 48;
    if (const auto* offer = chosenOffer())
        for (const auto& b : offer->contents.lines())
            height += bulletHeight (b, w - 32);
    offerBox = { 16, 16, w - 32, height };
    auto y = 16 + height + 12;

    // Places a label and its field but leaves y alone: the caller moves on by 20 + h + 12, thus 64
    // for a height of 32 and 128 for 96.
    auto single = [&] (const juce::String& label, juce::Component& field, int h)
    {
        labels.push_back ({ label, { 16, y, w - 32, 18 } });
        field.setBounds (16, y + 20, w - 32, h);
    };
    // Unlike single, this moves y on itself.
    auto pair = [&] (const juce::String& leftLabel, juce::Component& left, const juce::String& rightLabel, juce::Component& right)
    {
        // 42 is two margins of 16 and a gap of 10. At a width of 300 each column is 129 wide; the
        // right one starts at 155 and ends at 284, 16 from the edge.
        const auto k = (w - 42) / 2;
        labels.push_back ({ leftLabel, { 16, y, k, 18 } });
        labels.push_back ({ rightLabel, { k + 26, y, k, 18 } });
        left.setBounds (16, y + 20, k, 32);
        right.setBounds (k + 26, y + 20, k, 32);
        y += 64;
    };

    single (tr (Texts::artistName), artistEditor, 32);
    y += 64;
    // Hidden fields get neither a label nor room, so what follows moves up by 64.
    if (songEditor.isVisible())
        pair (tr (Texts::song), songEditor, tr (Texts::by), originalArtistEditor);
    pair ("Genre", genreBox, tr (Texts::vocalLanguage), vocalLanguageBox);
    pair ("BPM", bpmEditor, tr (Texts::keyLabel), keyEditor);

    labels.push_back ({ tr (Texts::yourInstrumental), { 16, y, w - 32, 18 } });
    dropZone = { 16, y + 20, w - 32, 70 };
    drop.place (dropZone);   // the zone, with "Choose a file" under its right end
    y += 126;
    linkEditor.setBounds (16, y, w - 192, 26);
    y += 40;

    single (tr (Texts::yourBrief), briefEditor, 96);
    y += 128;
    single (tr (Texts::avoid), avoidEditor, 52);
    y += 84;
    single (tr (Texts::deadline), deadlineEditor, 32);
    y += 64;

    if (exclusiveToggle.isVisible())
    {
        exclusiveToggle.setBounds (12, y, w - 28, 24);
        y += 28;
    }
    expressToggle.setBounds (12, y, w - 28, 24);
    y += 34;
    termsToggle.setBounds (12, y, w - 28, 24);
    y += 28;
    licenceButton.setBounds (36, y, 80, 24);
    termsButton.setBounds (122, y, 110, 24);
    y += 34;
    sendButton.setBounds (16, y, 190, 36);
    priceArea = { 216, y, w - 232, 36 };
    y += 46;
    status.setBounds (16, y, w - 32, 54);
    y += 60;
    callButton.setBounds (16, y, juce::jmin (w, 362) - 32, 26);
    y += 40;

    // The height has to be set before scrollBack, which compares it with the view's.
    form.setSize (w, y);
    scrollBack();
}

juce::String CustomPanel::totalPrice() const
{
    const auto* offer = chosenOffer();
    if (offer == nullptr)
        return {};

    // A tick stays on the toggle when an offer without the option hides it, so only a visible
    // toggle counts; briefFor applies the same rule.
    const auto exclusive = exclusiveToggle.isVisible() && exclusiveToggle.getToggleState();
    auto total = exclusive ? offer->exclusivePrice : offer->price;
    // Express has its own supplement when exclusive. With prices 100 and 250 and supplements 30
    // and 60, express comes to 130, or 310 with exclusive.
    if (expressToggle.getToggleState())
        total += exclusive ? offer->expressExclusivePrice : offer->expressPrice;
    return euros (total);
}

//==============================================================================
void CustomPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    if (getHeight() > 0)
    {
        g.setColour (Theme::line);
        // Fills the one-pixel gap between the left column, Layout::columnWidth wide, and the
        // form's view, which starts one pixel further.
        g.fillRect (332, 0, 1, getHeight());
    }
}

void CustomPanel::resized()
{
    cards.setBounds (0, Layout::cardsTop, Layout::columnWidth, OfferCards::height);
    ordersList.setBounds (0, Layout::ordersTop, Layout::columnWidth, juce::jmax (0, getHeight() - Layout::ordersTop));
    formView.setBounds (Layout::columnWidth + 1, 0, juce::jmax (0, getWidth() - Layout::columnWidth - 1), getHeight());
    // Reads the width of formView, so it follows its setBounds.
    layoutForm();
}

void CustomPanel::Form::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    // Until an offer is chosen, only the loading text is painted: there is no summary or price to
    // show.
    const auto* offer = owner.chosenOffer();
    if (offer == nullptr)
    {
        g.setColour (Theme::muted);
        TextFit::drawText (g, tr (Texts::loading), getLocalBounds(), juce::Justification::centred);
        return;
    }

    paintOffer (g, *offer);

    for (const auto& [text, area] : owner.labels)
    {
        g.setColour (Theme::muted);
        g.setFont (shims::font (12.0f, juce::Font::bold));
        TextFit::drawText (g, text, area, juce::Justification::bottomLeft, true);
    }

    paintPrice (g);
}

void CustomPanel::Form::paintPrice (juce::Graphics& g)
{
    const auto area = owner.priceArea;
    g.setColour (Theme::text);
    g.setFont (shims::font (16.0f, juce::Font::bold));
    TextFit::drawText (g, owner.totalPrice(), area, juce::Justification::centredLeft, true);
    g.setColour (Theme::muted);
    g.setFont (shims::font (11.5f));
    // The note starts 90 pixels in, past the total. In the narrowest form the area is 68 wide, and
    // the width stops at 0 instead of -22.
    TextFit::drawText (g, tr (Texts::onlyIfYouKeepIt),
                area.translated (90, 0).withWidth (juce::jmax (0, area.getWidth() - 90)), juce::Justification::centredLeft, true);
}

void CustomPanel::Form::paintOffer (juce::Graphics& g, const Offer& offer)
{
    // A copy, cut down row by row; the stored box keeps its full width for measuring the bullets.
    auto r = owner.offerBox;
    g.setColour (Theme::text);
    g.setFont (shims::font (19.0f, juce::Font::bold));
    TextFit::drawText (g, offer.name.text(), r.removeFromTop (26), juce::Justification::centredLeft, true);
    g.setColour (Theme::blue);
    g.setFont (shims::font (12.5f, juce::Font::bold));
    TextFit::drawText (g, offer.payment.text(), r.removeFromTop (18), juce::Justification::centredLeft, true);
    r.removeFromTop (4);

    g.setFont (shims::font (12.5f));
    for (const auto& b : offer.contents.lines())
        {
            // Measured with the same width as in layoutForm, otherwise the rows would not fill the
            // height reserved for them.
            const auto row = r.removeFromTop (bulletHeight (b, owner.offerBox.getWidth()));
            g.setColour (Theme::blue);
            g.fillEllipse ((float) r.getX() + 2.0f, (float) row.getY() + 6.0f, 4.0f, 4.0f);
            g.setColour (Theme::muted);
            TextFit::drawFittedText (g, b, r.getX() + 14, row.getY(), juce::jmax (0, r.getWidth() - 14), row.getHeight(), juce::Justification::topLeft, 2);
        }
}

//==============================================================================
// Files dragged anywhere on the page go to the instrumental's zone.
bool CustomPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return InstrumentalDrop::accepts (files);
}

void CustomPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    drop.setDragOver (true);
}

void CustomPanel::fileDragExit (const juce::StringArray&)
{
    drop.setDragOver (false);
}

void CustomPanel::filesDropped (const juce::StringArray& files, int, int)
{
    drop.drop (files);
}

//==============================================================================
void CustomPanel::send()
{
    // Signing in comes before any check of the form; nothing is sent afterwards by itself, the
    // user presses the button again.
    if (api.token.isEmpty())
    {
        if (requestSignIn)
            requestSignIn ({});
        return;
    }

    // Stores a function rather than a string, so the message is translated each time it is shown.
    // It keeps the address of the text, which must therefore be a lasting constant, not a
    // temporary.
    auto fail = [this] (const Text& text) { sender.setStatus ([t = &text] { return tr (*t); }); };
    const auto* offer = chosenOffer();
    if (offer == nullptr || sending)
        return;
    const auto cover = offer->key == "cover";
    const auto fields = readForm();

    if (fields.artist.trim().isEmpty())
        return fail (Texts::addArtistName);
    if (! fields.terms)
        return fail (Texts::tickTerms);
    if (cover && fields.song.trim().isEmpty())
        return fail (Texts::whichSong);
    // A cover needs a song title instead; other offers need a file that still exists now, or a
    // link.
    if (! cover && ! instrumental.existsAsFile() && fields.link.trim().isEmpty())
        return fail (Texts::addInstrumental);

    // Disabled before the sender is called, so that its callbacks have the last word on the
    // button.
    sendButton.setEnabled (false);
    auto& settings = api.getSettings();
    settings.setValue ("artist_name", fields.artist.trim());
    settings.saveIfNeeded();

    // The brief as the form stands now; the sender adds the instrumental's reference.
    sender.send (briefFor (*offer));
}

Brief CustomPanel::briefFor (const Offer& offer) const
{
    const auto fields = readForm();
    const auto genres = briefGenres();

    Brief b;
    b.offer = offer.key;
    b.exclusive = exclusiveToggle.isVisible() && fields.exclusive;
    b.express = fields.express;
    // Set without reading the toggle: send() has already returned if it is not ticked, so any
    // other caller must check that first.
    b.termsAccepted = true;
    b.artistName = fields.artist;
    b.coverTitle = songEditor.isVisible() ? fields.song : juce::String();
    b.coverArtist = originalArtistEditor.isVisible() ? fields.originalArtist : juce::String();
    // Undoes the + 1 of the box's ids: 3 gives genres[2], while 0 or 100 falls outside the list.
    b.genre = fields.genreId >= 1 && fields.genreId <= genres.size() ? genres[fields.genreId - 1].key : "autre";
    b.vocalLanguage = fields.vocalLanguageId == 2 ? "fr" : (fields.vocalLanguageId == 3 ? "fr_en" : "en");
    b.bpm = fields.bpm;
    b.key = fields.key;
    b.deadline = fields.deadline;
    b.productionLink = fields.link;
    b.message = fields.message;
    b.avoid = fields.avoid;
    b.instrumental = instrumentalRef;
    return b;
}

void CustomPanel::briefProgressed()
{
    sendButton.setEnabled (! sending);
    showStatus();
    form.repaint();
}

void CustomPanel::briefFailed (const ServiceError& error)
{
    // The fields are left as they are, so the same brief can be sent again.
    sendButton.setEnabled (true);
    if (error.isSessionExpired() && requestSignIn)
        requestSignIn (error);
    showStatus();
    form.repaint();
}

void CustomPanel::briefSent()
{
    sendButton.setEnabled (true);
    showStatus();

    // clear() also forgets the undo history, even of a field that was already empty (setText
    // with the same text does nothing at all).
    for (auto* editor : { &songEditor, &originalArtistEditor, &bpmEditor, &keyEditor, &deadlineEditor, &linkEditor, &briefEditor, &avoidEditor })
        editor->clear();
    // Each brief needs its own acceptance. The artist's name, the genre, the language and the
    // other options stay for the next one.
    termsToggle.setToggleState (false, juce::dontSendNotification);
    form.repaint();
    refresh();
}

//==============================================================================
void CustomPanel::refresh()
{
    api.fetchOffers ([this, flag = alive] (bool ok, const Offers& received, const ServiceError& error)
    {
        // The flag is shared with this callback and outlives the page, so it has to be tested
        // before any member is touched.
        if (! *flag)
            return;
        // Offers already shown stay. The message goes to the label alone, not to the sender, so
        // the next showStatus replaces it.
        if (! ok)
            return status.setText (errorText (error), juce::dontSendNotification);
        cards.take (received);
        // Choosing the same place again applies the new offer's fields and prices, and the new
        // layout may make the form long enough for a waiting scroll.
        choose (cards.chosen);
    });
    ordersList.refresh();
}

void CustomPanel::restoreScroll (int y)
{
    pendingScroll = y > 0 ? std::optional<int> (y) : std::nullopt;
    scrollBack();
}

int CustomPanel::scrollPosition() const
{
    // While a place is waiting, that place is the answer, so a page closed before its offers
    // arrive does not lose it.
    return pendingScroll.value_or (formView.getViewPositionY());
}

// Called after each layout. With a form of 900 in a view of 600, a place of 250 is reached, while
// 400 keeps waiting. The exchange clears the place as it is used, so later layouts do not pull the
// user back.
void CustomPanel::scrollBack()
{
    // Once the form is long enough again (its offer read) for the place it was scrolled to.
    if (pendingScroll.has_value() && formView.getViewHeight() > 0 && form.getHeight() - formView.getViewHeight() >= *pendingScroll)
        formView.setViewPosition (0, *std::exchange (pendingScroll, std::nullopt));
}

void CustomPanel::sessionEnded()
{
    // Only the orders go; the form and its draft stay.
    ordersList.clear();
}
