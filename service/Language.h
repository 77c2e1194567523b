#pragma once

#include <juce_core/juce_core.h>

// The interface language: true for French. Set when the editor opens, inverted by the header's
// language switch (which rebuilds the whole view).
namespace Lang
{
    extern bool fr;

    // A text of the service: the English one in English when there is one, else the French.
    inline const juce::String& serviceText (const juce::String& french, const juce::String& english)
    {
        return ! fr && english.isNotEmpty() ? english : french;
    }

    // The English or the French text, by the current language.
    inline juce::String pick (const char* english, const char* french)
    {
        return juce::String::fromUTF8 (fr ? french : english);
    }
}

// A text of the service by language: field + "_en" in English when it is not empty, else field.
juce::String loc (const juce::var& object, const juce::String& field);
