#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the interface tells assistive technologies beyond the titles of its widgets.
namespace Accessibility
{
    // Announces a change the user did not ask for on screen (signed in, a download finished, a
    // purchase noticed). The framework hands it to the screen reader where it has one.
    void announce (const juce::String& text);

    // The announcements made so far in this process, oldest first (at most the last 50).
    juce::StringArray announcements();
}

// A table whose rows have titles for assistive technologies (the framework's table names them
// "Row 1", "Row 2"...).
class NamedTable : public juce::TableListBox
{
public:
    using juce::TableListBox::TableListBox;
    std::function<juce::String (int row)> nameForRow;
    juce::String getNameForRow (int row) override { return nameForRow ? nameForRow (row) : juce::String(); }
};

// A button that paints nothing: its owner paints the card under it. It gives a painted card a
// keyboard focus, Enter to press it and a title for assistive technologies.
class CardButton : public juce::Button
{
public:
    CardButton() : juce::Button ({}) {}
    void paintButton (juce::Graphics&, bool, bool) override {}
};

// A keyboard focus ring in the theme's blue around whichever component inside its root has the
// keyboard focus. It lies above the root's children, takes no mouse and follows the focused
// component as it moves. Components that show their focus themselves (text fields with their
// outline, the pack grid on its selected card) are left alone.
class FocusRing : public juce::Component,
                  private juce::FocusChangeListener,
                  private juce::ComponentListener
{
public:
    explicit FocusRing (juce::Component& root);
    ~FocusRing() override;

    // Marks a component that draws its own focus.
    static void drawsOwnFocus (juce::Component& component);

    // Moves the ring onto the focused component (or hides it).
    void update();

    juce::Component* target() const { return watched.getComponent(); }

    void paint (juce::Graphics&) override;

private:
    void globalFocusChanged (juce::Component*) override { update(); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { update(); }
    void componentVisibilityChanged (juce::Component&) override { update(); }
    void watch (juce::Component* component);

    juce::Component& root;
    juce::Component::SafePointer<juce::Component> watched;

    JUCE_DECLARE_NON_COPYABLE (FocusRing)
};
