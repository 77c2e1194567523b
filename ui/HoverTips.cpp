#include "ui/HoverTips.h"

HoverTips::HoverTips (juce::Component& ownerToUse, int delayMs) : owner (ownerToUse), delay (delayMs)
{
    owner.addMouseListener (this, true);
}

HoverTips::~HoverTips()
{
    owner.removeMouseListener (this);
    stopTimer();
    window.reset();
}

juce::String HoverTips::tipUnderMouse() const
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* under = source.isTouch() ? nullptr : source.getComponentUnderMouse();
    if (under == nullptr || ! (under == &owner || owner.isParentOf (under)))
        return {};

    // As the framework's tooltips do: the tip of the component itself, unless a modal one blocks it.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (under))
        if (! under->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

void HoverTips::restart()
{
    // A tip stays while the mouse stays on what it belongs to; a move onto something else hides it
    // and waits again.
    if (window != nullptr && window->isVisible() && tipUnderMouse() == shownTip)
        return;

    hide();
    startTimer (delay);
}

void HoverTips::hide()
{
    window.reset();
    shownTip = {};
}

void HoverTips::mouseExit (const juce::MouseEvent&)
{
    // Leaving a child for another child inside the window is a move; leaving the window ends it.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* under = source.getComponentUnderMouse();
    if (under != nullptr && (under == &owner || owner.isParentOf (under)))
        return;

    stopTimer();
    hide();
}

void HoverTips::timerCallback()
{
    stopTimer();
    const auto tip = tipUnderMouse();
    if (tip.isEmpty())
        return;

    // Drawn inside the window, as the framework's own parented tooltips are.
    window = std::make_unique<juce::TooltipWindow> (&owner, 0);
    window->displayTip (juce::Desktop::getMousePosition(), tip);
    shownTip = tip;
}
