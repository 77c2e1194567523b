#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"

class LibraryProcessor;

// The right-hand page of the Store: the selected catalogue pack, its action button and the
// purchase status line.
class StoreDetail : public juce::Component
{
public:
    explicit StoreDetail (LibraryProcessor& processor);
    ~StoreDetail() override;

    std::function<void (const StorePack&)> onBuy, onOpen;

    juce::Label status;
    juce::ToggleButton licenceBox, updatesBox;
    juce::TextButton actionButton;

    LibraryProcessor& processor;
    StorePack pack;
    juce::Image cover;

    // Shows a pack (an empty id shows the placeholder).
    void show (const StorePack& pack, const juce::Image& cover);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StoreDetail)
};
