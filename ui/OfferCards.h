#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"
#include "ui/Accessibility.h"

#include <functional>

// The offers as cards in a column, the chosen one outlined in blue: the top of the Made to order
// page's left side. A click on a card place, or Enter on a card, asks for it through onChoose; the
// page then marks it with choose().
class OfferCards : public juce::Component
{
public:
    OfferCards();

    static constexpr int maxCards = 3;
    // Card geometry in the column's own space; the margin keeps the outlines' edges inside it.
    static constexpr int margin = 8, cardX = 16, cardWidth = 300, cardHeight = 84, cardPitch = 92;
    static constexpr int height = 2 * margin + cardPitch * (maxCards - 1) + cardHeight;

    static juce::Rectangle<int> card (int index) { return { cardX, margin + cardPitch * index, cardWidth, cardHeight }; }

    Offers offers;
    int chosen = 1;
    // The cards' keyboard and accessibility stand-ins, one per card place.
    CardButton buttons[maxCards];
    std::function<void (int index)> onChoose;

    // The chosen offer, or nullptr.
    const Offer* chosenOffer() const;
    // The key of the chosen offer, or of a kept offer still waiting for the offers.
    juce::String chosenKey() const;

    // Marks the card at index as chosen; only the places with an offer show a stand-in.
    void choose (int index);
    // Chooses a kept card before the offers are known: the offer of that key, wherever the
    // offers put it when they come, or else the same place.
    void restore (int index, const juce::String& key);
    // Takes the offers read from the service (choose() shows them).
    void take (const Offers& received);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String awaitedKey;

    void paintCard (juce::Graphics&, const Offer& offer, juce::Rectangle<int> area, bool isChosen);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfferCards)
};
