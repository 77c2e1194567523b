#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DiskSpace.h"

// The line under the sounds table that says what the shown pack, all the packs and the matched
// copies take on disk, with "Remove downloaded sounds" and "Clear matched copies". Each asks on
// the bar first, with a confirming button and Cancel (Escape cancels too). Across packs (a search,
// the favourites) it shows the totals and the clear only. It shows its DiskSpace and commands it.
class DiskSpaceBar : public juce::Component,
                     private DiskSpace::Listener
{
public:
    explicit DiskSpaceBar (DiskSpace& space);
    ~DiskSpaceBar() override;

    // The bar needs another height (a question opened or closed, a longer line).
    std::function<void()> onHeightChange;
    // The height the bar needs at a width: its line wrapped, its buttons on as many rows as they
    // take.
    int heightFor (int width) const;

    // Sizes with one decimal (none when it is 0), in decimal units: "0.3 KB", "120 MB",
    // "1.2 GB"; "1,2 Go" in French. Any byte at all shows as 0.1 KB at least.
    static juce::String sizeText (juce::int64 bytes);
    // The figures as the line says them, for the shown pack or (forPack false) for all of them.
    static juce::String figuresText (const DiskSpace::Figures& figures, bool forPack);

    // What the bar asks about before freeing it.
    enum class Question { none, removeSounds, clearCopies };
    Question question() const noexcept { return asking; }
    void ask (Question question);
    // The confirming button, and Cancel.
    void confirm();
    void cancel();

    juce::Label line;
    juce::TextButton removeButton, clearButton, confirmButton, cancelButton;

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    DiskSpace& space;
    Question asking = Question::none;
    bool wasFreeing = false;
    static constexpr int buttonHeight = 22, gap = 6;

    void diskSpaceChanged() override { update(); }
    // Shows the figures, the question or the removal under way, and what can be pressed.
    void update();
    juce::Array<juce::Button*> shownButtons() const;
    // Where the shown buttons go, from the left, below top: a new row for each that does not fit
    // on the one before.
    juce::Array<juce::Rectangle<int>> buttonBounds (int width, int top) const;
    int lineHeight (int width) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiskSpaceBar)
};
