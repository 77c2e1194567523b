#pragma once

#include <juce_core/juce_core.h>

// Reading the version file the website publishes, and comparing versions.
namespace VersionText
{
    // The version a file announces: its text trimmed, or empty when anything but digits and dots
    // remains.
    juce::String fromFile (const juce::String& fileText);

    // "1.2.3" -> 1002003: the first three pieces split at "." as decimal numbers (a missing or
    // empty piece counts 0, later pieces are ignored). Pieces too long to mean anything saturate
    // instead of overflowing, so a larger piece never yields a smaller number.
    juce::int64 number (const juce::String& version);
}
