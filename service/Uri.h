#pragma once

#include <juce_core/juce_core.h>

// Web addresses as the request path reads them: origins, loopback hosts and redirect targets.
namespace Uri
{
    bool isLoopbackHost (const juce::String& host);

    // Host, scheme and origin read from the address text itself (user info and IPv6 brackets
    // understood), so that what is checked is what the network layer will connect to.
    juce::String hostOf (const juce::String& address);
    juce::String schemeOf (const juce::String& address);
    juce::String originOf (const juce::String& address);

    // Where a redirect's Location leads from the address that answered it: reference resolution
    // with dot-segment removal (RFC 3986, section 5). Spaces, controls and bytes beyond ASCII in
    // the value are percent-encoded first, as browsers and curl do.
    juce::String resolveLocation (const juce::String& base, const juce::String& location);
}
