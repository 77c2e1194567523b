/*
 * Shows the offers as cards and keeps which one is chosen. A click only reports its index through
 * onChoose; choose() then sets the mark. A choice kept from earlier goes in through restore(), is
 * matched by key in take() when the offers come, and shows after the next choose().
 */
#include "ui/OfferCards.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

OfferCards::OfferCards()
{
    static_assert (sizeof (buttons) / sizeof (buttons[0]) == maxCards);
    for (int i = 0; i < maxCards; ++i)
    {
        buttons[i].setBounds (card (i));
        buttons[i].onClick = [this, i] { if (onChoose) onChoose (i); };
        addChildComponent (buttons[i]);
    }
}

const Offer* OfferCards::chosenOffer() const
{
    // The index may point past the offers, as it does before they arrive, hence nullptr. The
    // pointer goes into the offers array, so it holds only until take() replaces it.
    return juce::isPositiveAndBelow (chosen, offers.offers.size()) ? &offers.offers.getReference (chosen) : nullptr;
}

juce::String OfferCards::chosenKey() const
{
    const auto* offer = chosenOffer();
    // Before the offers come, the kept key is given back, so saving the choice again at that point
    // does not lose it.
    return offer != nullptr ? offer->key : awaitedKey;
}

void OfferCards::choose (int index)
{
    chosen = index;
    for (int i = 0; i < maxCards; ++i)
    {
        const auto shown = i < offers.offers.size();
        buttons[i].setVisible (shown);
        if (! shown)
            continue;
        const auto& o = offers.offers.getReference (i);
        buttons[i].setTitle (o.name.text() + ", " + tr (Texts::fromPrice, euros (o.price)) + ", " + o.summary.text());
        // Without a notification, as this only mirrors the choice; a notified change would run the
        // button's click handler.
        buttons[i].setToggleState (i == chosen, juce::dontSendNotification);
    }
    repaint();
}

void OfferCards::restore (int index, const juce::String& key)
{
    chosen = index;
    awaitedKey = key;
}

void OfferCards::take (const Offers& received)
{
    offers = received;
    // With "b" awaited at index 0 and offers arriving as a, c, b, chosen becomes 2. If no key
    // matches, the index given to restore() stands.
    for (int i = 0; i < offers.offers.size() && awaitedKey.isNotEmpty(); ++i)
        if (offers.offers.getReference (i).key == awaitedKey)
            chosen = i;
    awaitedKey = {};
}

void OfferCards::paint (juce::Graphics& g)
{
    for (int i = 0; i < juce::jmin (offers.offers.size(), (int) maxCards); ++i)
        paintCard (g, offers.offers.getReference (i), card (i), i == chosen);
}

void OfferCards::paintCard (juce::Graphics& g, const Offer& offer, juce::Rectangle<int> area, bool isChosen)
{
    g.setColour (isChosen ? Theme::panel : Theme::bg);
    g.fillRoundedRectangle (area.toFloat(), 10.0f);
    g.setColour (isChosen ? Theme::blue : Theme::line);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 10.0f, isChosen ? 2.0f : 1.0f);

    const auto inside = area.reduced (14, 10);
    g.setFont (shims::font (15.0f, juce::Font::bold));
    g.setColour (Theme::text);
    TextFit::drawText (g, offer.name.text(), inside.withHeight (22), juce::Justification::centredLeft, true);
    g.setColour (Theme::blue);
    TextFit::drawText (g, tr (Texts::fromPrice, euros (offer.price)), inside.withHeight (22), juce::Justification::centredRight, true);
    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f));
    // The card's 84 pixels less 10 at top and bottom leave 64: 22 for the name and price, 42 for
    // the summary.
    TextFit::drawFittedText (g, offer.summary.text(), inside.withTrimmedTop (22).withHeight (42), juce::Justification::topLeft, 2);
}

void OfferCards::mouseUp (const juce::MouseEvent& e)
{
    // Cards are 84 high at a pitch of 92, so the first covers y 8 to 91 and the second starts at
    // 100; a click at 95 falls between them and chooses nothing.
    for (int i = 0; i < maxCards; ++i)
        if (card (i).contains (e.getPosition()) && onChoose != nullptr)
            return onChoose (i);
}
