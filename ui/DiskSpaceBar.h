#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DiskSpace.h"

// What the sounds page says of the space on disk, and its freeing. The shown pack's downloaded
// sounds (across packs, every pack's) join the page's info line; a small button at the right end
// of the title row opens a menu with the totals, "Remove downloaded sounds…" (for a pack) and
// "Clear matched copies…". Each asks first, on this bar at the foot of the page, with a confirming
// button and Cancel (Escape cancels too); the bar takes no room but while it asks or frees. Files
// handed to a host in a drag stay unless the bar's tick "Including 3 files used in projects",
// shown when there are some, is ticked. It shows its DiskSpace and commands it.
class DiskSpaceBar : public juce::Component,
                     private DiskSpace::Listener
{
public:
    explicit DiskSpaceBar (DiskSpace& space);
    ~DiskSpaceBar() override;

    // The bar needs another height (a question opened or closed, a removal began or ended).
    std::function<void()> onHeightChange;
    // The height the bar needs at a width: its line wrapped and its buttons under it while it
    // asks or frees, 0 otherwise.
    int heightFor (int width) const;

    // Sizes with one decimal (none when it is 0), in decimal units: "0.3 KB", "120 MB",
    // "1.2 GB"; "1,2 Go" in French. Any byte at all shows as 0.1 KB at least.
    static juce::String sizeText (juce::int64 bytes);
    // The menu's line: every pack's downloaded sounds and the matched copies.
    static juce::String figuresText (const DiskSpace::Figures& figures);
    // What the info line under the title adds: "12.3 MB on disk" for the shown pack, or (forPack
    // false) every pack's sounds "in all"; nothing when there are none.
    static juce::String onDiskText (const DiskSpace::Figures& figures, bool forPack);
    // onDiskText of the shown pack's figures, nothing until they are measured.
    juce::String infoText() const;

    // The title row's button: three dots, "Disk space" to assistive technologies and in its
    // tooltip. Enter or space opens its menu as a click does. The page holds it and places it.
    class MenuButton : public juce::Button
    {
    public:
        MenuButton();
        static constexpr int width = 28, height = 22;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        bool keyPressed (const juce::KeyPress&) override;
    };
    MenuButton menuButton;

    // The menu the button opens: a line of figures, then what can be freed (each disabled while
    // there is nothing to free, or a removal runs). Its choices ask on the bar (see ask).
    juce::PopupMenu menu();
    void showMenu();

    // What the bar asks about before freeing it.
    enum class Question { none, removeSounds, clearCopies };
    Question question() const noexcept { return asking; }
    // Opens the question, with the focus on Cancel when it was on the menu's button or the bar.
    void ask (Question question);
    // A question a view before this one was asking about a pack, asked again once that pack is
    // shown and its figures are known (a pack shown in its place drops it).
    struct Waiting
    {
        juce::String packId;
        Question question = Question::none;
        bool includeUsed = false;
    };
    void askWhenReady (const juce::String& packId, Question question, bool includeUsed);
    const Waiting& waitingQuestion() const noexcept { return waiting; }
    // How many of the files the question is about were handed to a host.
    int filesInProjects() const;
    // The tick's text for that many files.
    static juce::String includingText (int files);

    // The confirming button, and Cancel; either gives the focus back to the menu's button.
    void confirm();
    void cancel();

    juce::Label line;
    // Off each time a question opens.
    juce::ToggleButton includeUsed;
    juce::TextButton confirmButton, cancelButton;

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    DiskSpace& space;
    Question asking = Question::none;
    Waiting waiting;
    bool wasFreeing = false;
    static constexpr int buttonHeight = 22, gap = 6;

    void diskSpaceChanged() override { update(); }
    // Shows the question or the removal under way, and what can be pressed; hides the bar when
    // there is neither.
    void update();
    bool shows() const { return asking != Question::none || space.isFreeing(); }
    // The focus leaves the bar for the menu's button, when it was in the bar.
    void focusBack (bool focused);
    juce::Array<juce::Button*> shownButtons() const;
    // Where the shown buttons go, from the left, below top: a new row for each that does not fit
    // on the one before.
    juce::Array<juce::Rectangle<int>> buttonBounds (int width, int top) const;
    int lineHeight (int width) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiskSpaceBar)
};
