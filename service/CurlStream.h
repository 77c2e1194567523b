#pragma once

#include "service/HttpStream.h"

// One HTTP exchange through libcurl.
//
// Connections stay open after an exchange and are reused by the next exchange made on the same
// thread to the same origin, until the thread ends: a pool of N threads holds at most about N
// connections per origin. The message thread keeps none.
// While a reader waits, the answer goes straight from curl's buffer into the reader's block; only
// what does not fit is kept, and read from without shifting what is left over on every read. wake() interrupts the reader's wait for the network.
class CurlStream : public HttpStream
{
public:
    // Whether a proxy is asked for a tunnel (CONNECT) to a plain-http address too, rather than
    // forwarding the request; https always goes through a tunnel. The network layer leaves it at
    // httpsOnly (many proxies refuse tunnels to port 80); tests use it to reach plain-http peers
    // through a tunnelling proxy.
    enum class Tunnel { httpsOnly, always };

    explicit CurlStream (Options options, Tunnel tunnel = Tunnel::httpsOnly);
    ~CurlStream() override;

    bool connect() override;
    int getStatusCode() const override;
    juce::String getResponseHeader (const juce::String& name) const override;
    void wake() override;
    bool failed() const override;
    bool timedOut() const override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer;

    JUCE_DECLARE_NON_COPYABLE (CurlStream)
};
