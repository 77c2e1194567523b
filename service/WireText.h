#pragma once

#include <juce_core/juce_core.h>

// Text received from the network becomes a juce::String only through here. The framework's
// strings trust their UTF-8: a stray lead byte near the end makes them read past the buffer.
namespace WireText
{
    // The bytes as UTF-8, each malformed sequence replaced by U+FFFD.
    juce::String decode (const void* data, size_t size);
}
