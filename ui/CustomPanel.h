#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"
#include "ui/Accessibility.h"

#include "service/Records.h"
#include "service/ServiceError.h"
#include "ui/BriefSender.h"
#include "ui/InstrumentalDrop.h"
#include "ui/OfferCards.h"
#include "ui/OrdersList.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ApiClient;

// The Made to order page: the offer cards (OfferCards) and the orders (OrdersList) on the left,
// the brief form on the right (with the instrumental's drop zone, InstrumentalDrop, which takes
// the files dropped anywhere on the page). The brief and its sending belong to a BriefSender,
// which outlives the page: a page made again shows the form as it was left and the sending as it
// stands.
class CustomPanel : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    private BriefSender::Listener
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    // requestSignIn: with the refusal that asks for it, or none when nobody is signed in.
    // sender: the instance's brief, or none for a page with a brief of its own.
    CustomPanel (ApiClient& api, std::function<void (const ServiceError&)> requestSignIn, BriefSender* sender = nullptr);
    ~CustomPanel() override;

    // The scrolled form; paints the offer summary, the labels and the price.
    class Form : public juce::Component
    {
    public:
        explicit Form (CustomPanel& panel) : owner (panel) {}
        void paint (juce::Graphics&) override;

        CustomPanel& owner;

    private:
        void paintOffer (juce::Graphics&, const Offer& offer);
        void paintPrice (juce::Graphics&);
    };

    ApiClient& api;
    std::function<void (const ServiceError&)> requestSignIn;
private:
    std::unique_ptr<BriefSender> ownSender;
public:
    BriefSender& sender;
    OfferCards cards;
    Offers& offers { cards.offers };
    int& chosen { cards.chosen };
    // The offer cards' keyboard and accessibility stand-ins, one per card place.
    CardButton (&offerCards)[OfferCards::maxCards] { cards.buttons };
    // The sender's, under the names the page uses.
    juce::File& instrumental { sender.instrumental };
    juce::String& instrumentalRef { sender.instrumentalRef };
    float& uploadProgress { sender.uploadProgress };
    bool& sending { sender.sending };
    Form form { *this };
    InstrumentalDrop drop { sender };
    juce::Viewport formView;
    juce::TextEditor artistEditor, songEditor, originalArtistEditor, bpmEditor, keyEditor, deadlineEditor, linkEditor, briefEditor, avoidEditor;
    juce::ComboBox genreBox, vocalLanguageBox;
    juce::ToggleButton exclusiveToggle, expressToggle, termsToggle;
    juce::TextButton licenceButton, termsButton, callButton, sendButton;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> labels;
    // Where the form puts the offer's summary, the instrumental's zone and the price.
    juce::Rectangle<int> offerBox, dropZone, priceArea;
    juce::Label status;
    OrdersList ordersList { api };
    juce::Array<Order>& orders { ordersList.orders };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Chooses the offer at index and shows the fields it asks for.
    void choose (int index);
    void layoutForm();
    void setInstrumental (const juce::File& file) { drop.setInstrumental (file); }
    void send();
    void refresh();
    // How far the form is scrolled; a place given back is reached once the form is that long.
    void restoreScroll (int y);
    int scrollPosition() const;
    // The orders of an ended session go at once, in every window.
    void sessionEnded();
    // Puts the form as it stands into the sender's draft, or the draft into the form.
    void keepDraft();
    void restoreDraft();
    // The form's fields and the offer chosen as a record, and a record written back into them:
    // the draft and the brief both read the form through here.
    BriefSender::Draft readForm() const;
    void writeForm (const BriefSender::Draft& draft);

    // The chosen offer, or nullptr.
    const Offer* chosenOffer() const;
    // The total the price line shows ("" with no offer).
    juce::String totalPrice() const;
    // The brief from the form as it stands, and its body.
    Brief briefFor (const Offer& offer) const;
    juce::var briefBody (const Offer& offer) const { return briefFor (offer).toJson(); }

    static constexpr juce::int64 maxInstrumentalBytes = InstrumentalDrop::maxBytes;

    // Where the parts of the left column sit.
    struct Layout
    {
        static constexpr int columnWidth = 332;
        // The cards' column starts below the form's top, so that Tab reaches the form first.
        static constexpr int cardsTop = 8;
        static constexpr int ordersTop = 300;   // the orders' title, then the list
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

private:
    std::optional<int> pendingScroll;
    void scrollBack();
    void showStatus();
    // The song's fields for a cover, the exclusive and express options with their prices.
    void showOfferFields();

    // BriefSender::Listener
    void briefProgressed() override;
    void briefSent() override;
    void briefFailed (const ServiceError& error) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPanel)
};
