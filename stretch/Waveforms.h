#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>

// A sound's waveform as a row draws it: the lowest and the highest sample of each of `points`
// equal stretches of the sound, over all of its channels; and beside it the sound's loudness,
// measured in the same reading (what a preview needs to play it at the common loudness).
struct PeakSummary
{
    static constexpr int points = 160;
    juce::Array<float> lows, highs;   // points each, from -1 to 1
    double seconds = 0.0;
    // Integrated loudness in LUFS (Loudness); not a number for silence.
    float loudness = std::numeric_limits<float>::quiet_NaN();

    bool isEmpty() const noexcept { return lows.isEmpty(); }

    // Reads the file in pieces; empty when it cannot be read, or when shouldStop answered true.
    static PeakSummary of (const juce::File& audio, const std::function<bool()>& shouldStop = {});

    // The summary as a small file holds it (a few hundred bytes), and read back; an empty summary
    // for bytes that are not one.
    juce::MemoryBlock toBytes() const;
    static PeakSummary fromBytes (const void* data, size_t size);
};

// The waveforms of the sounds on disk, for every window of a process (juce::SharedResourcePointer),
// and the loudness of each (the previews ask it here too).
// A sound's summary is computed once on a thread of its own and kept in the cache; later it is
// read back from there, never from the sound again. Message thread only; listeners hear of a
// summary on the message thread, never after this object is gone.
class Waveforms
{
public:
    Waveforms();
    ~Waveforms();

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void waveformReady (const juce::File& sound) = 0;
    };
    void addListener (Listener* l)    { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // The sound's summary when it is known; otherwise null, and it is read from the cache or
    // computed in the background, and the listeners are told. Asks nothing of the disk itself,
    // so a row may call it while it paints. An urgent one (the sound a preview starts, which
    // waits for its loudness) goes before the others waiting.
    const PeakSummary* find (const juce::File& sound, bool urgent = false);

    // Forgets what is known of a sound (a new download of it, a removed file).
    void forget (const juce::File& sound);
    // A download of the sound ended: what is known of it is forgotten unless it was read from the
    // file as it is now (a good copy that was on disk already keeps its summary). Reads the file's
    // size and date.
    void forgetIfChanged (const juce::File& sound);

    // Where a sound's summary is kept: in the cache, named by its path and by a tag of its size
    // and date, so that a sound downloaded again or changed gets a summary of its own. An invalid
    // File when the sound does not exist.
    static juce::File keptFileFor (const juce::File& sound);
    static juce::File folder();

    // How many summaries were computed from sounds in this process (the others were read back).
    static std::atomic<int> computed;

private:
    juce::ThreadPool pool { 1 };
    // Read by the jobs on their thread, to stop early: atomic.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // By path, with the tag of the file they were read from (see keptFileFor).
    struct Known
    {
        juce::String tag;
        PeakSummary summary;
    };
    std::map<juce::String, Known> known;
    std::set<juce::String> underWay;
    // The sounds waiting for the thread, next first: a job takes the first of them.
    juce::CriticalSection waitingLock;
    std::deque<juce::File> waiting;
    // Under way when they were forgotten: what their jobs bring is of the sound as it was.
    std::set<juce::String> stale;
    juce::ListenerList<Listener> listeners;
    static constexpr size_t maxKnown = 20000;

    void arrived (const juce::File& sound, const juce::String& tag, PeakSummary summary);
    // In the background: the kept summary, else a new one, kept for the next time.
    static PeakSummary readOrCompute (const juce::File& sound, const std::function<bool()>& shouldStop);

    JUCE_DECLARE_NON_COPYABLE (Waveforms)
};
