#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"

#include "service/Records.h"
#include "ui/PackFilter.h"

// The strip under the header: genre chips, tempo range, key, vocal language and sort order.
class FilterBar : public juce::Component
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    FilterBar();
    ~FilterBar() override;

    // Called after every change the user makes.
    std::function<void()> onChange;

    juce::OwnedArray<juce::TextButton> chips;
    juce::StringArray chipKeys;   // the genre key of each chip ("" for all)
    juce::String genre;
    // After the chips that fit, when some do not: its menu lists the others, so that every genre
    // can be chosen at any width. It stands out while the chosen genre is one of them.
    juce::TextButton moreButton;
    // The genres of the chips that did not fit, ticked when chosen; an item's id is its chip's
    // index plus one.
    juce::PopupMenu moreMenu() const;
    juce::Slider bpmSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::Label bpmLabel;
    juce::ComboBox keyBox, languageBox, sortBox;

    // Rebuilds the chips and keys from what the packs offer and resets the tempo range.
    void setChoices (const juce::StringArray& genres, const juce::StringArray& keys, int low, int high);
    void chooseGenre (const juce::String& key);

    // The choices as they stand now.
    Filters read() const;
    // Sets the choices back to an earlier reading, as far as the choices offered allow; onChange
    // is not called.
    void restore (const Filters& filters);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void addChip (const juce::String& caption, const juce::String& key);
    void showMoreMenu();
    void styleChips();
    void showRange (int low, int high);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBar)
};
