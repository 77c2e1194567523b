/*
 * Cancelling marks a node, releases its waiters, wakes its open streams and then cancels its
 * children, with one lock guarding both lists.
 */
#include "service/Cancellation.h"
#include "service/HttpStream.h"

void Cancellation::cancelAll()
{
    // Set before the lock is taken, so a stream that comes too late for the loop below is refused
    // by add().
    cancelled = true;
    stop.signal();
    std::vector<std::weak_ptr<Cancellation>> toCancel;
    {
        const juce::ScopedLock sl (lock);

        for (auto* stream : open)
            stream->wake();
        toCancel.swap (children);
    }

    for (auto& weak : toCancel)
        if (auto c = weak.lock())
            c->cancelAll();
}

std::shared_ptr<Cancellation> Cancellation::child()
{
    auto made = std::make_shared<Cancellation>();
    {
        const juce::ScopedLock sl (lock);
        if (! cancelled)
        {
            children.erase (std::remove_if (children.begin(), children.end(), [] (auto& w) { return w.expired(); }), children.end());
            children.push_back (made);
            return made;
        }
    }
    // Under a cancelled parent the child comes back already cancelled, not null.
    made->cancelAll();
    return made;
}

bool Cancellation::pauseUnlessCancelled (int milliseconds)
{
    stop.wait (milliseconds);
    return ! isCancelled();
}

bool Cancellation::add (HttpStream& stream)
{
    const juce::ScopedLock sl (lock);

    if (cancelled)
        return false;

    open.add (&stream);
    return true;
}

void Cancellation::remove (HttpStream& stream)
{
    // Waits for a cancelAll() that is waking streams, so none is destroyed while it is being
    // woken.
    const juce::ScopedLock sl (lock);
    open.removeFirstMatchingValue (&stream);
}
