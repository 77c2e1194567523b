#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"

class LibraryProcessor;

// The right-hand page of My library: the selected owned pack and its sounds.
class SoundsPanel : public juce::Component
{
public:
    SoundsPanel (LibraryProcessor& processor, std::function<void()> onSessionExpired);
    ~SoundsPanel() override;

    LibraryProcessor& processor;
    std::function<void()> onSessionExpired;
    StorePack pack;
    juce::Image cover;
    // The header's search text, set by the owner before applyFilters.
    juce::String query;

    void show (const StorePack& pack, const juce::Image& cover);
    void applyFilters();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundsPanel)
};
