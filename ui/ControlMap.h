#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where a window's controls are, for scripts that drive it from outside (the framework offers no
// accessibility tree on Linux). While the variable DIVOVA_CONTROL_MAP names a file, the map
// writes there, whenever it changes, one line per control in view: its accessible title (a
// button's caption when it has none), a tab, and "x y width height" in the root's coordinates,
// followed by " focused" on the control that has the keyboard focus, " selected" on a selected
// item and " on" on a toggle that is on.
// Without the variable it does nothing.
class ControlMap : private juce::Timer
{
public:
    explicit ControlMap (juce::Component& root);
    ~ControlMap() override;

    // The lines for the controls in view now.
    static juce::String describe (juce::Component& root);

private:
    void timerCallback() override;

    juce::Component& root;
    juce::File file;
    juce::String written;

    JUCE_DECLARE_NON_COPYABLE (ControlMap)
};
