#pragma once

#include "service/HttpStream.h"

#include <atomic>

// One HTTP exchange through the framework's URL stream: the network layer of macOS, where the
// framework speaks to the system's own. A new connection per exchange; wake() cancels the stream,
// and so does a thread of its own when a total time limit runs out.
class JuceWebStream : public HttpStream
{
public:
    explicit JuceWebStream (Options options);
    ~JuceWebStream() override;

    bool connect() override;
    int getStatusCode() const override;
    juce::String getResponseHeader (const juce::String& name) const override;
    void wake() override;
    bool failed() const override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;

private:
    struct StopWhenAsked;
    struct Deadline;

    bool stopRequested() const;

    Options options;
    std::unique_ptr<juce::WebInputStream> web;
    std::unique_ptr<StopWhenAsked> listener;
    std::atomic<bool> expired { false };
    std::unique_ptr<Deadline> deadline;   // after `web`, which it may cancel until it is gone
    bool attempted = false, connected = false, stopped = false;
    int status = 0;
    juce::StringPairArray headers;

    JUCE_DECLARE_NON_COPYABLE (JuceWebStream)
};
