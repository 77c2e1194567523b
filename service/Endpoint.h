#pragma once

#include <juce_core/juce_core.h>

// Where the service is: the address every route is sent to, and how values go into its query.
namespace Endpoint
{
    // The environment variable that names the endpoint of this run (a stand-in, a test server).
    constexpr const char* variable = "DIVOVA_TOVEL_API";

    // The endpoint compiled in, used when neither the environment nor the settings give one.
    const char* builtIn() noexcept;

    // True when the address may carry the session token: https, or plain http to this machine.
    bool isAcceptable (const juce::String& address);

    // The environment's endpoint, else the one saved in the settings, else the built-in one. The
    // first of them given decides: when it may not carry the token it goes into refused and the
    // built-in endpoint is used.
    juce::String choose (const juce::String& saved, juce::String& refused);

    // The endpoint cut after its last "/": where web pages and the version file live.
    juce::String siteBase (const juce::String& endpoint);

    // Query value escaping: letters, digits and - _ . ~ ( ) stay, every other UTF-8 byte is %XX.
    juce::String escape (const juce::String& value);
}
