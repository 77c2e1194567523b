#pragma once

#include <juce_core/juce_core.h>

// One request to the service, prepared on the message thread and run on a pool thread.
// Redirects are followed here rather than by the network layer, so that the session headers
// only ever reach the endpoint's own origin and an https address is never left for plain http.
class HttpRequest
{
public:
    struct Response
    {
        int status = 0;          // 0 when no answer was received
        juce::String text;
    };

    // A JSON exchange: GET without body, POST with the body serialised on one line.
    static HttpRequest json (const juce::String& address, const juce::String& token, const juce::var* body);

    // Opens the request and follows up to maxRedirects redirects. The stream is null when no
    // answer was received; status is 0 then.
    std::unique_ptr<juce::InputStream> open (int& status) const;

    // Opens the request and reads the whole answer as text.
    Response fetchText() const;

    juce::URL url;
    juce::String headers;          // sent to every address
    juce::String sessionHeaders;   // sent only to the origin the request started at
    bool post = false;
    int timeoutMs = 15000;
    int maxRedirects = 5;

    static bool isLoopbackHost (const juce::String& host);

    // Host, scheme and origin read from the address text itself (user info and IPv6 brackets
    // understood), so that what is checked is what the network layer will connect to.
    static juce::String hostOf (const juce::String& address);
    static juce::String schemeOf (const juce::String& address);
    static juce::String originOf (const juce::String& address);
};
