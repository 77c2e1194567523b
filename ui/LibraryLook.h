#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The house colours of the framework's widgets (boxes, ticks, lists, sliders, table headers),
// set once here instead of on each widget. One per process.
class LibraryLook : public juce::LookAndFeel_V4
{
public:
    LibraryLook();

    // Puts the look on a component, and so on every child it has or gets, while this lives.
    // A page that can stand on its own holds one as its first member.
    class Use
    {
    public:
        explicit Use (juce::Component& component);
        ~Use();

    private:
        juce::Component& owner;
        juce::SharedResourcePointer<LibraryLook> look;

        JUCE_DECLARE_NON_COPYABLE (Use)
    };
};
