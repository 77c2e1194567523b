#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The tooltips of one window. The framework's TooltipWindow polls the mouse eight times a second
// for as long as it exists, and keeps the desktop's global mouse poll running too, so a window
// resting on a page would never be idle. Here the tip waits for the mouse: each move inside the
// window restarts a one-shot delay, and only a tip being shown has a TooltipWindow behind it.
class HoverTips : private juce::MouseListener,
                  private juce::Timer
{
public:
    HoverTips (juce::Component& owner, int delayMs);
    ~HoverTips() override;

    // True while a tip is on screen (or its window exists).
    bool isShowingTip() const { return window != nullptr; }
    // True while the delay before a tip runs.
    bool isWaiting() const { return isTimerRunning(); }

    // The tip of the component under the mouse, if it is inside the owner: what a TooltipWindow
    // would show for it.
    juce::String tipUnderMouse() const;

private:
    juce::Component& owner;
    const int delay;
    std::unique_ptr<juce::TooltipWindow> window;
    juce::String shownTip;

    void restart();
    void hide();

    void mouseEnter (const juce::MouseEvent&) override { restart(); }
    void mouseMove (const juce::MouseEvent&) override { restart(); }
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override { stopTimer(); hide(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { stopTimer(); hide(); }
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (HoverTips)
};
