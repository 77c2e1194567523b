#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"

#include <memory>

class ApiClient;

// The user's orders under their title, on the left of the Made to order page: one row per order
// with its stage; a click or Enter on a row opens the order's link. It reads the orders of the
// account signed in, and says so in place of the rows when there are none.
class OrdersList : public juce::Component,
                   public juce::ListBoxModel
{
public:
    explicit OrdersList (ApiClient& api);
    ~OrdersList() override;

    ApiClient& api;
    juce::Array<Order> orders;
    juce::ListBox list { "orders", this };

    // Reads the orders again; with nobody signed in the list empties at once.
    void refresh();
    // Empties the list (the session ended).
    void clear();

    // The stage label of an order.
    static juce::String stageLabel (const juce::String& stage);
    // What a row says after the order's name: its title, or its genre's label and tempo.
    static juce::String titleOf (const Order& order);

    // The rows start under the title; the list keeps a small margin on each side of the text.
    static constexpr int inset = 16, listTop = 22, rowHeight = 46;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    juce::String getNameForRow (int row) override;

private:
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void show (const juce::Array<Order>& shown);
    void openLink (int row);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrdersList)
};
