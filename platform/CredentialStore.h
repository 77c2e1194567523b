#pragma once

#include <juce_core/juce_core.h>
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
    ~CredentialStore();

    // The stored token, or an empty string when there is none.
    juce::String load();

    // Stores the token, replacing any earlier one; an empty token removes the entry.
    void save (const juce::String& token);

    // False when the last save or load could not reach the system store.
    bool isPersistent() const noexcept { return persistent; }

private:
    class System;
    std::unique_ptr<System> system;
    juce::String memoryOnly;
    bool persistent = true;

    JUCE_DECLARE_NON_COPYABLE (CredentialStore)
};
