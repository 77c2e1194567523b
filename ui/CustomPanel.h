#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryProcessor;

// The Made to order page: the offers, the brief form and the orders.
class CustomPanel : public juce::Component
{
public:
    CustomPanel (LibraryProcessor& processor, std::function<void()> requestSignIn);
    ~CustomPanel() override;

    LibraryProcessor& processor;
    std::function<void()> requestSignIn;

    // Reloads the offers and the orders.
    void refresh();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPanel)
};
