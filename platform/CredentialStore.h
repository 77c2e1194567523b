#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>

// The operating system's store for the session's secret: the Keychain on macOS, the Secret Service
// (libsecret) on Linux. One entry per user, named after "divova.tovel"; what it holds is the
// caller's text.
//
// When the system store does not answer, the value is kept in memory for this run only: it is
// never written anywhere in the clear. isPersistent() tells which of the two happened last.
//
// Nothing waits for the store longer than answerMs: a store that has not answered by then (a
// locked keyring whose prompt nobody answers, a Secret Service that never replies, where D-Bus
// alone would wait 25 s a call) is given up for the rest of this object's life, and every later
// call goes to the memory at once.
class CredentialStore
{
public:
    CredentialStore();
    // Waits up to finishingMs for reads and writes asked for in the background (a sign-out's
    // removal must reach the store), then gives up the one in progress.
    ~CredentialStore();

    // The stored value, or an empty string when there is none. Waits at most answerMs.
    juce::String load();

    // Stores the value, replacing any earlier one; an empty value removes the entry. Waits at
    // most answerMs.
    void save (const juce::String& value);

    // Compare, then delete: removes the entry only while it still holds what `matches` accepts
    // (another process may have written a newer one since it was read). Writes of this program's
    // processes wait for one another, so none falls between the comparison and the removal.
    // Waits at most answerMs.
    void removeIf (std::function<bool (const juce::String& stored)> matches);

    // The same, on a thread of the store's own, one after the other in the order asked: nothing
    // of the caller waits. `done` runs on that thread, with the value read for a load.
    void loadInBackground (std::function<void (const juce::String& value)> done);
    void saveInBackground (const juce::String& value, std::function<void()> done = {});
    void removeIfInBackground (std::function<bool (const juce::String& stored)> matches, std::function<void()> done = {});

    // False when the last save or load could not reach the system store.
    bool isPersistent() const noexcept { return persistent; }

    // The longest anything waits for the store: a call made on the caller's thread, or the
    // background work left when the store goes away.
    static constexpr int answerMs = 2000;
    static constexpr int finishingMs = answerMs;

private:
    class System;
    class Worker;
    std::unique_ptr<System> system;
    std::unique_ptr<Worker> worker;
    juce::CriticalSection lock;
    juce::String memoryOnly;
    std::atomic<bool> persistent { true };

    void queue (std::function<void()> job);
    // Runs the job on the store's thread and waits at most answerMs; false when it gave up.
    bool runAndWait (std::function<void()> job);
    void giveUp();

    juce::String doLoad();
    void doSave (const juce::String& value);
    void doRemoveIf (const std::function<bool (const juce::String&)>& matches);

    JUCE_DECLARE_NON_COPYABLE (CredentialStore)
};
