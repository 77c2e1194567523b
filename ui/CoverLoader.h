#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Cancellation;

// Loads pack covers for one view. A cover comes from the disk cache when its file there decodes,
// else through the client's request path (its origin and redirect rules, a time-out, at most
// maxBytes), and is cached only when it decodes. Reading and decoding run on a small pool that
// every view of the process shares; a loader's covers stop with it: its destructor cancels its
// transfers, drops its queued loads and waits for its running ones.
class CoverLoader
{
public:
    // Called on the message thread, while the loader lives, with each cover that decoded.
    using Arrived = std::function<void (const juce::String& id, const juce::Image& image)>;

    // Each cover that arrives is scaled down, on the pool's thread, so that its shorter side is
    // thumbnailSize pixels (0: as it is).
    explicit CoverLoader (Arrived onArrived, int thumbnailSize = 0);
    ~CoverLoader();

    // One cover to load; deliver false only makes sure it is in the disk cache, for later.
    struct Request
    {
        juce::String id, address;
        bool deliver = true;
    };

    // Replaces what is left to do with these requests, taken in their order (those already on
    // their way finish).
    void want (const juce::Array<Request>& ordered);
    // Adds one cover to deliver after those already asked for.
    void load (const juce::String& id, const juce::String& address);

    // True while one of this loader's covers is queued or on its way.
    bool pending() const noexcept;

    // The largest cover read, and the pool's size.
    static constexpr juce::int64 maxBytes = 4 * 1024 * 1024;
    static constexpr int threads = 3;

    // The file an address is cached in: the hash of the address in hexadecimal + ".img".
    static juce::String cacheName (const juce::String& address);
    static juce::File cacheFolder();

    // One cover, on the calling thread: the cached file, or the address (see above).
    static juce::Image fetch (const juce::String& address, const std::shared_ptr<Cancellation>& cancellation);

private:
    struct Pool;
    class Worker;
    struct Delivery
    {
        bool alive = true;   // message thread only
        Arrived onArrived;
    };
    // What this loader still has to do, shared with its workers on the pool.
    struct Queue
    {
        std::mutex lock;
        std::deque<Request> requests;
        int workers = 0, running = 0;
    };

    juce::SharedResourcePointer<Pool> pool;
    std::shared_ptr<Cancellation> transfers;
    std::shared_ptr<Delivery> delivery;
    std::shared_ptr<Queue> queue;
    const int thumbnailSize;

    // Starts workers on the pool, up to its size, while there is work. Called under the lock.
    void addWorkers();

    JUCE_DECLARE_NON_COPYABLE (CoverLoader)
};
