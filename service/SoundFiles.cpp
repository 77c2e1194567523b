/*
 * Takes sounds from a waiting queue into underWay, starts their downloads through the session's
 * client and tells listeners how each ended. Each ending calls pump, which fills the free places,
 * while fetch bypasses the queue. The set queued mirrors the keys in queue for quick lookups, so
 * the two must change together.
 */
#include "service/SoundFiles.h"

#include "service/HttpRequest.h"
#include "service/Session.h"

#include <algorithm>

SoundFiles::SoundFiles (Session& sessionIn) : session (sessionIn) {}

SoundFiles::~SoundFiles()
{
    *alive = false;
    // The flag is already false here, so an answer set off by cancelAll returns before it touches
    // a member.
    queue.clear();
    queued.clear();
    for (auto& [key, running] : underWay)
        if (running.stop != nullptr)
            running.stop->cancelAll();
}

float SoundFiles::progressOf (const Key& key) const
{
    const auto it = underWay.find (key);
    return it != underWay.end() ? it->second.share : -1.0f;
}

void SoundFiles::fetch (const Wanted& wanted)
{
    const auto key = wanted.key();
    if (underWay.count (key) > 0)
        return;

    // batchSize isn't checked here: with three under way this makes four, and the queue then waits
    // until two are left.
    takeOutOfQueue (key);
    start (wanted);
}

void SoundFiles::prefetch (const juce::Array<Wanted>& sounds)
{
    queue.clear();
    queued.clear();
    for (const auto& wanted : sounds)
    {
        const auto key = wanted.key();
        // A sound listed twice keeps its first place, because the second insert reports false.
        if (underWay.count (key) == 0 && queued.insert (key).second)
            queue.push_back (wanted);
    }

    listeners.call ([] (Listener& l) { l.fetchesChanged(); });
    pump();
}

void SoundFiles::pump()
{
    // start can reach ended, and so pump, before it returns. The inner call leaves at once and the
    // outer loop goes on, so a long run of sounds already on disk doesn't nest calls.
    if (pumping)
        return;

    const juce::ScopedValueSetter<bool> busy (pumping, true);
    while (! queue.empty() && (int) underWay.size() < batchSize)
    {
        const auto next = queue.front();
        queue.pop_front();
        queued.erase (next.key());
        start (next);
    }
}

void SoundFiles::start (const Wanted& wanted)
{
    const auto key = wanted.key();
    // The entry must exist before fetchSound is called, as an immediate answer has to find it in
    // ended.
    underWay[key] = {};
    listeners.call ([] (Listener& l) { l.fetchesChanged(); });

    auto stop = session.api.fetchSound (wanted.pack, wanted.sound,
        [this, flag = alive, key] (bool ok, const juce::File& file, const ServiceError& error)
        {
            if (*flag)
                ended (key, ok, file, error);
        },
        [this, flag = alive, key] (float share)
        {
            if (! *flag)
                return;
            if (const auto it = underWay.find (key); it != underWay.end())
            {
                it->second.share = share;
                listeners.call ([&key] (Listener& l) { l.soundProgressed (key); });
            }
        });

    // The callback may have run already (a good copy on disk).
    if (const auto it = underWay.find (key); it != underWay.end())
        it->second.stop = std::move (stop);
}

void SoundFiles::ended (const Key& key, bool ok, const juce::File& file, const ServiceError& error)
{
    // Erased before listeners hear, so isFetching no longer counts this download and a listener
    // may fetch the sound again. A second ending for the same key finds nothing and stops here.
    if (underWay.erase (key) == 0)
        return;

    listeners.call ([&] (Listener& l) { l.soundFetched (key, ok, file, error); });

    // The service cannot be reached, or no longer knows the session: the rest of the selection
    // would only fail the same way.
    if (! ok && (Session::meansUnreachable (error) || error.isSessionExpired()))
        dropQueue();
    if (error.isSessionExpired())
        session.expire (error);

    listeners.call ([] (Listener& l) { l.fetchesChanged(); });
    pump();
}

void SoundFiles::cancel (const Key& key)
{
    if (queued.count (key) > 0)
    {
        takeOutOfQueue (key);
        const auto stopped = ServiceError::of (ServiceError::Kind::cancelled, ServiceError::During::download);
        listeners.call ([&] (Listener& l) { l.soundFetched (key, false, {}, stopped); });
        listeners.call ([] (Listener& l) { l.fetchesChanged(); });
        return;
    }

    // The entry stays in underWay until the download's own answer reaches ended, which tells the
    // listeners.
    if (const auto it = underWay.find (key); it != underWay.end() && it->second.stop != nullptr)
        it->second.stop->cancelAll();
}

void SoundFiles::cancelAll()
{
    // The queue goes first, otherwise each stopped download would let pump start a waiting sound.
    dropQueue();
    for (auto& [key, running] : underWay)
        if (running.stop != nullptr)
            running.stop->cancelAll();
    listeners.call ([] (Listener& l) { l.fetchesChanged(); });
}

void SoundFiles::dropQueue()
{
    // The queue is emptied before listeners are told, so one that queues new sounds doesn't
    // disturb this loop.
    const auto dropped = std::exchange (queue, {});
    queued.clear();
    const auto stopped = ServiceError::of (ServiceError::Kind::cancelled, ServiceError::During::download);
    for (const auto& wanted : dropped)
    {
        const auto key = wanted.key();
        listeners.call ([&] (Listener& l) { l.soundFetched (key, false, {}, stopped); });
    }
}

void SoundFiles::takeOutOfQueue (const Key& key)
{
    if (queued.erase (key) == 0)
        return;
    queue.erase (std::remove_if (queue.begin(), queue.end(), [&key] (const Wanted& w) { return w.key() == key; }), queue.end());
}
