#pragma once

#include <juce_events/juce_events.h>

#include "service/Records.h"
#include "service/ServiceError.h"

#include <deque>
#include <map>
#include <memory>
#include <set>

class Cancellation;
class Session;

// The sounds of owned packs on their way to disk, for every window of a process: each sound once,
// keyed by its pack and path, with its progress and a way to stop it. A click's sound starts at
// once; a selection's sounds go a few at a time, so a large selection never floods the network,
// the disk or the windows. Downloads go on when the window that asked closes or is rebuilt; a
// refusal of the session goes to the session, whoever asked. Message thread only; listeners hear
// on the message thread, possibly before the call that started a download returns (a good copy
// already on disk).
class SoundFiles
{
public:
    // A sound of one pack: paths repeat across packs ("Chorus/Lead Wet.wav" is in each of them).
    struct Key
    {
        juce::String packId, path;
        bool isEmpty() const { return path.isEmpty(); }
        bool operator== (const Key& other) const { return packId == other.packId && path == other.path; }
        bool operator!= (const Key& other) const { return ! operator== (other); }
        bool operator< (const Key& other) const { return packId != other.packId ? packId < other.packId : path < other.path; }
    };

    struct Wanted
    {
        Pack pack;
        Sound sound;
        Key key() const { return { pack.id, sound.path }; }
    };

    struct Listener
    {
        virtual ~Listener() = default;
        // A download ended: the file is on disk (ok), or it failed, or it was stopped (a
        // cancelled error, also for the queued sounds dropped when the service cannot be reached).
        virtual void soundFetched (const Key&, bool /*ok*/, const juce::File&, const ServiceError&) {}
        // A download's share changed (see progressOf).
        virtual void soundProgressed (const Key&) {}
        // A sound entered or left the queue or the downloads under way.
        virtual void fetchesChanged() {}
    };

    explicit SoundFiles (Session& session);
    // Stops every download (their part files go) and drops the queue; nobody hears of it.
    ~SoundFiles();

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    // Starts the sound's download now, ahead of the queue (a click wants it played). Nothing new
    // when it is under way already; a queued sound starts at once.
    void fetch (const Wanted& wanted);
    // The sounds of a selection, downloaded batchSize at a time in the order given. They replace
    // the sounds still queued for an earlier selection; those under way go on.
    void prefetch (const juce::Array<Wanted>& sounds);

    // Under way or queued.
    bool isFetching (const Key& key) const { return underWay.count (key) > 0 || queued.count (key) > 0; }
    // The share downloaded (0 to 1) once the first part arrived; below 0 before, or when queued.
    float progressOf (const Key& key) const;
    // Sounds under way and queued, in all.
    int count() const noexcept      { return (int) (underWay.size() + queue.size()); }
    int running() const noexcept    { return (int) underWay.size(); }
    bool idle() const noexcept      { return count() == 0; }

    // Stops a sound's download (its part file goes) or takes it out of the queue; the listeners
    // hear of it as cancelled.
    void cancel (const Key& key);
    void cancelAll();

    // How many of a selection's sounds download at once.
    static constexpr int batchSize = 3;
    // A selection with more sounds to download than this, or more bytes, is asked about first.
    static constexpr int askAboveCount = 50;
    static constexpr juce::int64 askAboveBytes = (juce::int64) 200 * 1000 * 1000;
    static bool needsAsking (int count, juce::int64 bytes) { return count > askAboveCount || bytes > askAboveBytes; }

private:
    Session& session;
    juce::ListenerList<Listener> listeners;

    struct Running
    {
        std::shared_ptr<Cancellation> stop;
        float share = -1.0f;
    };
    std::map<Key, Running> underWay;
    std::deque<Wanted> queue;
    std::set<Key> queued;
    bool pumping = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void start (const Wanted& wanted);
    // Starts queued sounds while fewer than batchSize are under way.
    void pump();
    void ended (const Key& key, bool ok, const juce::File& file, const ServiceError& error);
    // Drops the queue; each sound in it is heard of as cancelled.
    void dropQueue();
    void takeOutOfQueue (const Key& key);

    JUCE_DECLARE_NON_COPYABLE (SoundFiles)
};
