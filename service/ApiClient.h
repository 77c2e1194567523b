#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class CredentialStore;

// The one client of the divova.tovél service: where it is, the signed-in session, the settings
// file, the background pool on which every network job runs, and the shared log.
class ApiClient
{
public:
    // (ok, answer, error text for the user). ok means a status from 200 to 299.
    using Callback = std::function<void (bool ok, const juce::var& json, const juce::String& error)>;

    ApiClient();
    ~ApiClient();

    // The API endpoint in use: an https address ending in api.php (plain http only on loopback).
    juce::String url;
    // The session's bearer token; empty when signed out.
    juce::String token;
    // E-mail of the signed-in user, kept after sign-out.
    juce::String email;

    // Writes the token to the credential store (removing it when empty) and "email" to the
    // settings file, saved at once.
    void saveSession();

    // Tells the service (when signed in), then forgets the token. The e-mail stays.
    void signOut();

    // Sends one route of the service in the background; the callback runs later on the message
    // thread, once, unless this client is destroyed first.
    void call (const juce::String& route, const juce::String& query, const juce::var* body, Callback callback);

    juce::PropertiesFile& getSettings() noexcept { return *settings; }

    // The folder for one kind of support data ("Logs", "Caches", "Application Support"...).
    static juce::File supportFolder (const juce::String& kind);

    // Appends one time-stamped line to the shared log. Thread-safe.
    static void log (const juce::String& text);

    // The endpoint compiled in, used when neither the environment nor the settings give one.
    static const char* builtInEndpoint() noexcept;

    // True when the address may carry the session token: https, or plain http to this machine.
    static bool isAcceptableEndpoint (const juce::String& address);

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::ThreadPool pool;
    std::shared_ptr<bool> alive;
    std::unique_ptr<CredentialStore> credentials;

    void openSettings();
    juce::String chooseEndpoint (juce::String& refused) const;
    void restoreSession();

    JUCE_DECLARE_NON_COPYABLE (ApiClient)
};
