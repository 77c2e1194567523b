#pragma once

#include <juce_core/juce_core.h>

// The language the user's system runs in, as a code such as "fr" or "en_GB" (may be empty).
namespace SystemLanguage
{
    juce::String code();

    // The language part of a POSIX locale name: "fr_CA.UTF-8@euro" -> "fr_CA".
    juce::String fromLocaleName (const juce::String& locale);
}
