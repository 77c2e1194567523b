/*
 * Runs one exchange over the framework's URL stream, whose calls block, so stops arrive from three
 * sides: options.stopRequested is asked between steps, wake() cancels from another thread, and the
 * deadline's thread cancels when time runs out. The constructor only prepares; connect() goes out
 * once, and the reading methods call it themselves. A noticed stop is remembered in `stopped`,
 * which helps failed() tell a cut answer from a finished one.
 */
#include "service/JuceWebStream.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// Stops sending a request's body as soon as its reader asks to stop.
struct JuceWebStream::StopWhenAsked : juce::WebInputStream::Listener
{
    explicit StopWhenAsked (const JuceWebStream& s) : stream (s) {}

    bool postDataSendProgress (juce::WebInputStream&, int, int) override
    {
        return ! stream.stopRequested();
    }

    const JuceWebStream& stream;
};

// Ends the exchange once its time is up. The framework's reads return only when their buffer is
// full or the answer has ended, so a reader cannot check the time between reads itself: a thread
// of the stream's own cancels it at the deadline, as wake() would.
struct JuceWebStream::Deadline
{
    Deadline (JuceWebStream& stream, int milliseconds)
        : thread ([this, &stream, milliseconds]
          {
              std::unique_lock<std::mutex> lock (mutex);

              // Waiting on `over` rather than on the bare signal ignores spurious wake-ups; false
              // means the time ran out first.
              if (! ended.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return over; }))
              {
                  // Set before the cancel, so that the read it interrupts finds the reason when it
                  // returns.
                  stream.expired = true;
                  stream.web->cancel();
              }
          })
    {
    }

    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            over = true;
        }
        ended.notify_all();
        thread.join();
    }

    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    // Declared last: the thread starts during construction and uses the three members above at
    // once.
    std::thread thread;
};

JuceWebStream::JuceWebStream (Options o) : options (std::move (o))
{
    auto url = juce::URL::createWithoutParsing (options.address);

    if (options.body != nullptr)
        url = url.withPOSTData (*options.body);

    web = std::make_unique<juce::WebInputStream> (url, options.body != nullptr);
    web->withExtraHeaders (options.headers.joinIntoString ("\r\n") + "\r\n")
        .withConnectionTimeout (options.timeoutMs)
        .withNumRedirectsToFollow (0);
    listener = std::make_unique<StopWhenAsked> (*this);

    // The time counts from here, not from connect(), and the thread needs `web` to exist already.
    if (options.totalTimeoutMs > 0)
        deadline = std::make_unique<Deadline> (*this, options.totalTimeoutMs);
}

JuceWebStream::~JuceWebStream() = default;

bool JuceWebStream::stopRequested() const
{
    return expired || (options.stopRequested != nullptr && options.stopRequested());
}

bool JuceWebStream::connect()
{
    if (! attempted)
    {
        attempted = true;
        // Asked again after connecting, since a stop may come while the call blocks; an answer
        // that arrived by then is dropped.
        connected = ! stopRequested() && web->connect (listener.get()) && ! web->isError() && ! stopRequested();

        if (connected)
        {
            status = web->getStatusCode();
            headers = web->getResponseHeaders();
        }
        else
        {
            stopped = stopRequested();
        }
    }

    return connected;
}

int JuceWebStream::getStatusCode() const                                 { return status; }
juce::String JuceWebStream::getResponseHeader (const juce::String& name) const { return headers[name]; }
void JuceWebStream::wake()                                               { web->cancel(); }
bool JuceWebStream::failed() const                                       { return stopped || (attempted && web->isError()); }

juce::int64 JuceWebStream::getTotalLength()
{
    return connect() ? web->getTotalLength() : -1;
}

bool JuceWebStream::isExhausted()
{
    return ! connect() || stopped || web->isExhausted();
}

int JuceWebStream::read (void* destination, int bytes)
{
    if (! connect() || stopped)
        return 0;

    if (stopRequested())
    {
        stopped = true;
        return 0;
    }

    const auto n = web->read (destination, bytes);
    // If a read cut by the deadline still returns 1000 of 4096 bytes, those 1000 are handed over,
    // and failed() is true from then on.
    stopped = stopped || expired;
    return n;
}

juce::int64 JuceWebStream::getPosition()
{
    return web->getPosition();
}

bool JuceWebStream::setPosition (juce::int64 position)
{
    return connect() && web->setPosition (position);
}
