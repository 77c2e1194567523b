#pragma once

#include <juce_core/juce_core.h>

// The interface language: true for French. Set when the editor opens, inverted by the header's
// language switch (which rebuilds the whole view).
namespace Lang
{
    extern bool fr;

    // The English or the French text, by the current language.
    inline juce::String pick (const char* english, const char* french)
    {
        return juce::String::fromUTF8 (fr ? french : english);
    }
}

// A text of the service by language: field + "_en" in English when it is not empty, else field.
juce::String loc (const juce::var& object, const juce::String& field);
