#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>

// The operating system's store for the session token: the Keychain on macOS, the Secret Service
// (libsecret) on Linux. One entry per user, named after "divova.tovel".
//
// When the system store does not answer, the token is kept in memory for this run only: it is
// never written anywhere in the clear. isPersistent() tells which of the two happened last.
class CredentialStore
{
public:
    CredentialStore();
    // Waits up to finishingMs for reads and writes asked for in the background (a sign-out's
    // removal must reach the store), then gives up the one in progress.
    ~CredentialStore();

    // The stored token, or an empty string when there is none. Waits for the store, which may
    // take long (a locked keyring asks for its password; a store that never answers, D-Bus's 25 s).
    juce::String load();

    // Stores the token, replacing any earlier one; an empty token removes the entry. Waits too.
    void save (const juce::String& token);

    // The same, on a thread of the store's own, one after the other in the order asked: nothing
    // of the caller waits. `done` runs on that thread, with the token read for a load.
    void loadInBackground (std::function<void (const juce::String& token)> done);
    void saveInBackground (const juce::String& token, std::function<void()> done = {});

    // False when the last save or load could not reach the system store.
    bool isPersistent() const noexcept { return persistent; }

    static constexpr int finishingMs = 2000;

private:
    class System;
    class Worker;
    std::unique_ptr<System> system;
    std::unique_ptr<Worker> worker;
    juce::CriticalSection lock;
    juce::String memoryOnly;
    std::atomic<bool> persistent { true };

    void queue (std::function<void()> job);

    JUCE_DECLARE_NON_COPYABLE (CredentialStore)
};
