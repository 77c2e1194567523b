#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"
#include "ui/Accessibility.h"

#include "service/Records.h"
#include "service/ServiceError.h"

#include <memory>
#include <utility>
#include <vector>

class ApiClient;

// The Made to order page: the offer cards and the orders on the left, the brief form on the
// right (with the instrumental's drop zone), sending a brief with its instrumental.
class CustomPanel : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::ListBoxModel
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    // requestSignIn: with the refusal that asks for it, or none when nobody is signed in.
    CustomPanel (ApiClient& api, std::function<void (const ServiceError&)> requestSignIn);
    ~CustomPanel() override;

    // The scrolled form; paints the offer summary, the labels, the price and the drop zone.
    class Form : public juce::Component
    {
    public:
        explicit Form (CustomPanel& panel) : owner (panel) {}
        void paint (juce::Graphics&) override;

        CustomPanel& owner;

    private:
        void paintOffer (juce::Graphics&, const Offer& offer);
        void paintPrice (juce::Graphics&);
        void paintDropZone (juce::Graphics&);
    };

    ApiClient& api;
    std::function<void (const ServiceError&)> requestSignIn;
    Offers offers;
    juce::Array<Order> orders;
    int chosen = 1;
    juce::File instrumental;
    juce::String instrumentalRef;
    float uploadProgress = -1.0f;
    bool dragOver = false;
    bool sending = false;
    Form form { *this };
    juce::Viewport formView;
    juce::TextEditor artistEditor, songEditor, originalArtistEditor, bpmEditor, keyEditor, deadlineEditor, linkEditor, briefEditor, avoidEditor;
    juce::ComboBox genreBox, vocalLanguageBox;
    juce::ToggleButton exclusiveToggle, expressToggle, termsToggle;
    juce::TextButton licenceButton, termsButton, callButton, chooseButton, sendButton;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> labels;
    juce::Rectangle<int> offerBox, dropZone, priceArea;
    juce::Label status;
    juce::ListBox ordersList { "orders", this };
    // The offer cards' keyboard and accessibility stand-ins, one per card place.
    CardButton offerCards[3];   // Layout::maxCards
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void choose (int index);
    void layoutForm();
    void setInstrumental (const juce::File& file);
    void send();
    void refresh();
    // The orders of an ended session go at once, in every window.
    void sessionEnded();

    // The chosen offer, or nullptr.
    const Offer* chosenOffer() const;
    // The total the price line shows ("" with no offer).
    juce::String totalPrice() const;
    // The brief from the form as it stands, and its body.
    Brief briefFor (const Offer& offer) const;
    juce::var briefBody (const Offer& offer) const { return briefFor (offer).toJson(); }
    // The stage label of an order.
    static juce::String stageLabel (const juce::String& stage);

    static constexpr juce::int64 maxInstrumentalBytes = 524288000;

    // Where things sit on the left column; painting and clicks both read it.
    struct Layout
    {
        static constexpr int columnWidth = 332;
        static constexpr int cardX = 16, cardWidth = 300, cardTop = 16, cardHeight = 84, cardPitch = 92, maxCards = 3;
        static constexpr int ordersTitleY = 300, ordersTop = 322;

        static juce::Rectangle<int> card (int index) { return { cardX, cardTop + cardPitch * index, cardWidth, cardHeight }; }
    };

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    juce::String getNameForRow (int row) override;

private:
    void sendBrief (const Offer& offer);
    void briefAnswered (bool ok, const juce::String& reference, const ServiceError& error);
    void showError (const ServiceError& error);
    void openChooser();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPanel)
};
