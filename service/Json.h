#pragma once

#include <juce_core/juce_core.h>

// Every JSON text the program reads or writes goes through here: the service's answers, the
// kept library, the favourites, the brief's body, the stand-in's answers.
//
// The framework's parser turns each "\uXXXX" into one character and never joins a surrogate
// pair, while its writer escapes every character above U+FFFF as such a pair: an emoji that
// arrived escaped (as PHP writes it by default), or that went through a file, came back as two
// meaningless characters. Here pairs are joined before parsing, so what is written reads back
// as the same text.
namespace Json
{
    // The value the text holds; void when it is not JSON.
    juce::var parse (const juce::String& text);

    // The value a file holds, its bytes read as UTF-8 (each malformed sequence replaced);
    // void when it is missing or is not JSON.
    juce::var parse (const juce::File& file);

    // Standard JSON: everything beyond ASCII escaped, characters above U+FFFF as surrogate pairs.
    juce::String toString (const juce::var& value, bool allOnOneLine = true, int maximumDecimalPlaces = 15);
}
