#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One HTTP exchange, read as a stream on the thread that made it: what a request needs of the
// network layer. create() gives the platform's: libcurl with kept connections (CurlStream), or
// the framework's own URL stream on macOS (JuceWebStream).
class HttpStream : public juce::InputStream
{
public:
    struct Options
    {
        juce::String address;
        juce::StringArray headers;                  // "Name: value", in the order they are sent
        const juce::MemoryBlock* body = nullptr;    // POST it when set; it must outlive the stream
        int timeoutMs = 15000;                      // to connect, and the longest stall of a transfer
        int totalTimeoutMs = 0;                     // the whole exchange, answer included; 0: none
        // A transfer that moves fewer bytes a second than this, on average over the window, ends
        // (timedOut()); the window is timeoutMs when 0. Counted in whole seconds.
        int slowestBytesPerSecond = 100;
        int slowWindowMs = 0;
        std::function<bool()> stopRequested;        // asked on the reading thread, between waits
    };

    static std::unique_ptr<HttpStream> create (Options options);

    // Sends the request (redirects are not followed) and waits for the final answer's status and
    // headers. False when no answer came (no connection, a stop, an error before the headers).
    virtual bool connect() = 0;

    virtual int getStatusCode() const = 0;
    virtual juce::String getResponseHeader (const juce::String& name) const = 0;

    // May be called from any other thread while the stream exists: the reader sees
    // stopRequested() at once instead of at the next byte.
    virtual void wake() = 0;

    // True when the transfer ended on an error or a stop rather than at the answer's end.
    virtual bool failed() const = 0;

    // True when it ended because it was too slow (or over its total time), not cut off.
    virtual bool timedOut() const { return false; }
};
