#pragma once

// What differs between the JUCE versions this code builds with (Debian's 7, and 8), in one place.
#include <juce_gui_basics/juce_gui_basics.h>

namespace shims
{
    // A font of the default typeface at a height, plain or bold. JUCE 8 builds fonts from
    // FontOptions and deprecates the height constructor.
    inline juce::Font font (float height, int styleFlags = juce::Font::plain)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, styleFlags));
       #else
        return juce::Font (height, styleFlags);
       #endif
    }
}
