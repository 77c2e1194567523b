#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

class HttpStream;

// Stops every request made under it, from any thread: the owner of the requests calls cancelAll()
// before it goes away. Streams that are open at that moment are cancelled at once; requests check
// isCancelled() between their steps (blocks of a download, parts and attempts of an upload) and
// end as if no answer had come. An open stream is only woken from here: its own thread sees the
// stop and ends it, so nothing of a transfer is touched from two threads.
class Cancellation
{
public:
    void cancelAll();
    bool isCancelled() const noexcept { return cancelled.load(); }

    // A Cancellation of its own for one piece of work (one download the user may stop), which
    // this one's cancelAll() also cancels.
    std::shared_ptr<Cancellation> child();

    // Waits this long, or less when everything is cancelled meanwhile. False when cancelled.
    bool pauseUnlessCancelled (int milliseconds);

    // An open stream stays reachable here while a request reads it. add() refuses (and the
    // request must not connect) once everything has been cancelled.
    bool add (HttpStream& stream);
    void remove (HttpStream& stream);

private:
    std::atomic<bool> cancelled { false };
    juce::WaitableEvent stop { true };
    juce::CriticalSection lock;
    juce::Array<HttpStream*> open;
    std::vector<std::weak_ptr<Cancellation>> children;
};
