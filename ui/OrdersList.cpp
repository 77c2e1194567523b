/*
 * Reads the signed-in account's orders through ApiClient and shows them as list rows. refresh asks
 * for them, and both its answer and clear go through show, which replaces the array that the
 * ListBoxModel methods read by row index. The answer comes later, so it is checked against the
 * list's lifetime and the account that asked. With no orders, a message is painted over the list
 * instead, and a click or Enter on a row ends in openLink.
 */
#include "ui/OrdersList.h"
#include "service/ApiClient.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"
#include "platform/WebOpener.h"

OrdersList::OrdersList (ApiClient& client) : api (client)
{
    list.setRowHeight (rowHeight);
    list.setTitle (tr (Texts::myOrders));
    addAndMakeVisible (list);
}

// The flag is shared with the callbacks of reads still under way, so an answer that comes after
// this point returns before it touches the list.
OrdersList::~OrdersList()
{
    *alive = false;
}

void OrdersList::refresh()
{
    if (api.token.isEmpty())
        return clear();

    // The answer belongs to the account that asked: another one may hold the client by then.
    api.fetchOrders ([this, flag = alive, asked = ApiClient::markOf (api.token)] (bool ok, const juce::Array<Order>& received, const ServiceError&)
    {
        // The flag is tested first because api is reached through this, which is gone once the
        // flag is false. A failed read leaves the rows already shown in place.
        if (! *flag || ! ok || ApiClient::markOf (api.token) != asked)
            return;
        show (received);
    });
}

void OrdersList::clear()
{
    show ({});
}

void OrdersList::show (const juce::Array<Order>& shown)
{
    // The array changes before updateContent, which asks getNumRows for the new count. The repaint
    // is still needed when the count stays the same but the orders differ.
    orders = shown;
    list.updateContent();
    repaint();
}

juce::String OrdersList::stageLabel (const juce::String& stage)
{
    if (stage == "attente_express") return tr (Texts::stageExpressFee);
    if (stage == "appel")           return tr (Texts::stageCall);
    if (stage == "ecriture")        return tr (Texts::stageWriting);
    if (stage == "validation")      return tr (Texts::stagePreview);
    if (stage == "retours")         return tr (Texts::stageFeedback);
    if (stage == "livre")           return tr (Texts::stageDelivered);
    if (stage == "annule")          return tr (Texts::stageCancelled);
    if (stage == "refuse")          return tr (Texts::stageDeclined);
    // A stage not listed above, an empty one included, reads as received, so each row has a label.
    return tr (Texts::stageReceived);
}

juce::String OrdersList::titleOf (const Order& order)
{
    // trim removes the space left over when the label or the tempo is empty; with both empty the
    // result is empty, and the callers leave it out.
    return order.title.isNotEmpty() ? order.title : (genreLabel (order.genre) + " " + order.bpm).trim();
}

//==============================================================================
void OrdersList::paint (juce::Graphics& g)
{
    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f, juce::Font::bold));
    TextFit::drawText (g, tr (Texts::myOrders), inset, 0, getWidth() - 2 * inset, 18, juce::Justification::centredLeft);
}

void OrdersList::paintOverChildren (juce::Graphics& g)
{
    // In front of the list's own background while it is empty.
    if (! orders.isEmpty())
        return;

    g.setColour (Theme::muted);
    g.setFont (shims::font (12.5f));
    TextFit::drawFittedText (g, api.token.isNotEmpty() ? tr (Texts::ordersEmpty) : tr (Texts::ordersSignedOut),
                             inset, listTop + 2, getWidth() - 2 * inset, 40, juce::Justification::topLeft, 2);
}

void OrdersList::resized()
{
    // At a width of 300 the list runs from 12 to 292. jmax keeps the height from going negative
    // when the component is under 30 high.
    list.setBounds (inset - 4, listTop, getWidth() - 2 * inset + 12, juce::jmax (0, getHeight() - listTop - 8));
}

//==============================================================================
int OrdersList::getNumRows()
{
    return orders.size();
}

void OrdersList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // A ListBox may ask for rows past the last one to fill its visible area.
    if (! juce::isPositiveAndBelow (row, orders.size()))
        return;

    const auto& order = orders.getReference (row);
    // The second line is split at half the width: in a row 280 wide the stage is right-aligned
    // between 140 and 274.
    const auto k = width / 2;
    paintRowSeparator (g, width, height);

    g.setColour (Theme::text);
    g.setFont (shims::font (13.0f, juce::Font::bold));
    TextFit::drawText (g, order.offer.text(), 6, 4, width - 12, 18, juce::Justification::centredLeft, true);

    const auto title = titleOf (order);
    auto line = order.date;
    if (title.isNotEmpty())
        line << dot << title;
    g.setColour (Theme::muted);
    g.setFont (shims::font (11.5f));
    TextFit::drawText (g, line, 6, 24, k, 16, juce::Justification::centredLeft, true);

    const auto& stage = order.stage;
    const auto validation = stage == "validation";
    g.setColour (validation ? Theme::blue : Theme::muted);
    g.setFont (shims::font (11.5f, validation ? juce::Font::bold : juce::Font::plain));
    // The arrow marks the rows that openLink acts on.
    TextFit::drawText (g, stageLabel (stage) + (order.link.isNotEmpty() ? "  >" : ""), k, 24, k - 6, 16, juce::Justification::centredRight, true);
}

juce::String OrdersList::getNameForRow (int row)
{
    if (! juce::isPositiveAndBelow (row, orders.size()))
        return {};
    const auto& order = orders.getReference (row);
    juce::StringArray parts { order.offer.text(), order.date, titleOf (order), stageLabel (order.stage) };
    // Without this a missing date or title would leave two commas in a row in the spoken name.
    parts.removeEmptyStrings();
    return parts.joinIntoString (", ");
}

void OrdersList::returnKeyPressed (int row)
{
    openLink (row);
}

void OrdersList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    openLink (row);
}

void OrdersList::openLink (int row)
{
    // The row is checked before it is used as an index; a row whose order has no link does
    // nothing.
    if (juce::isPositiveAndBelow (row, orders.size()) && orders.getReference (row).link.isNotEmpty())
        WebOpener::open (orders.getReference (row).link);
}
