#pragma once

// The one place where differences between JUCE versions are bridged.
// The project builds against JUCE 7.0.5 (Debian) and must keep building against JUCE 8.

#include <juce_core/juce_core.h>

namespace compat
{
    // Both versions name the worker threads of a default-constructed pool "Pool"; JUCE 8 prefers
    // ThreadPoolOptions, JUCE 7 only has the positional constructor, which JUCE 8 keeps.
    inline constexpr int poolThreads = 4;
}
