/*
 * Sends spoken announcements to the screen reader and keeps a ring drawn around the component with
 * keyboard focus. Announcements pass a filter for empty and just repeated texts, then enter a
 * short process-wide history before being posted. The ring listens for focus changes across the
 * desktop and for moves of its current target, and both lead to update(), which chooses the target
 * again and repositions or hides the ring.
 */
#include "ui/Accessibility.h"
#include "ui/LibraryLook.h"

namespace
{
    juce::StringArray& made()
    {
        static juce::StringArray list;
        return list;
    }
}

void Accessibility::announce (const juce::String& text)
{
    if (text.isEmpty())
        return;

    // Several windows of one process hear of the same change: it is said once.
    static juce::uint32 lastTime = 0;
    auto& list = made();
    const auto now = juce::Time::getMillisecondCounter();
    // Only the newest entry is compared, so A, B, A within a second is said in full. The unsigned
    // subtraction stays right when the millisecond counter wraps.
    if (! list.isEmpty() && list[list.size() - 1] == text && now - lastTime < 1000)
        return;
    lastTime = now;
    list.add (text);
    if (list.size() > 50)
        list.remove (0);
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

juce::StringArray Accessibility::announcements()
{
    return made();
}

//==============================================================================
FocusRing::FocusRing (juce::Component& r) : root (r)
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    watch (nullptr);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusRing::drawsOwnFocus (juce::Component& component)
{
    component.getProperties().set ("drawsOwnFocus", true);
}

void FocusRing::watch (juce::Component* component)
{
    // Keeps the listener registered on one component at a time; a deleted target reads as null
    // here.
    if (watched.getComponent() == component)
        return;
    if (auto* old = watched.getComponent())
        old->removeComponentListener (this);
    watched = component;
    if (component != nullptr)
        component->addComponentListener (this);
}

void FocusRing::update()
{
    // A ring is for the keyboard: a focus that came with a click shows none.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto byMouse = mouse.isDragging() || juce::Time::getCurrentTime() - mouse.getLastMouseDownTime() < juce::RelativeTime::milliseconds (400);
    const auto shown = focused != nullptr && ! byMouse && focused != this && root.isParentOf (focused) && focused->isShowing()
                    && dynamic_cast<juce::TextEditor*> (focused) == nullptr
                    && ! focused->getProperties().getWithDefault ("drawsOwnFocus", false);

    watch (shown ? focused : nullptr);
    if (! shown)
    {
        setVisible (false);
        return;
    }

    // A 100 by 20 component at (10, 10) in the root gives a ring of 106 by 26 at (7, 7).
    setBounds (root.getLocalArea (focused, focused->getLocalBounds()).expanded (3));
    setVisible (true);
    // False raises the ring without taking the keyboard focus from the component it surrounds.
    toFront (false);
    repaint();
}

void FocusRing::paint (juce::Graphics& g)
{
    LibraryLook::drawFocusRing (g, getLocalBounds().toFloat(), 6.0f);
}
