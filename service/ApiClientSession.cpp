#include "service/ApiClient.h"

#include "platform/CredentialStore.h"

// The session kept between runs: the token in the system's credential store, the e-mail and the
// signed-out flag in the settings, and the token an earlier version left in the settings. Read when
// the client is made (at once, or in the background), written on each sign-in and sign-out.

void ApiClient::restoreSession (juce::String& startLine)
{
    email = settings->getValue ("email");

    if (tokenRead == TokenRead::now)
    {
        adoptStoredToken (credentials->load());
        startLine << (token.isNotEmpty() ? " (session found)" : " (no session)");
        if (! credentials->isPersistent())
            startLine << ", credential store unavailable: the session is not kept after this run";
        return;
    }

    startLine << " (session read in the background)";
    restoring = true;
    credentials->loadInBackground ([this, flag = alive, asked = sessionSaves] (const juce::String& stored)
    {
        postWhileAlive (flag, [this, stored, asked] { storedTokenArrived (stored, asked); });
    });
}

void ApiClient::storedTokenArrived (const juce::String& stored, int savesWhenAsked)
{
    restoring = false;

    // A session opened, saved or ended while the store was being read is the newer one.
    if (savesWhenAsked != sessionSaves || token.isNotEmpty())
    {
        log ("the session read from the credential store came after a newer one: left");
        return;
    }

    adoptStoredToken (stored);
    log (juce::String (token.isNotEmpty() ? "session found" : "no session")
         + (credentials->isPersistent() ? "" : ", credential store unavailable: the session is not kept after this run"));

    if (token.isNotEmpty() && onSessionRestored != nullptr)
        onSessionRestored();
}

void ApiClient::adoptStoredToken (const juce::String& stored)
{
    // A sign-out whose removal did not reach the store before the last run ended (a store that
    // did not answer in time): the token stays forgotten, and the removal is made again.
    if (settings->getBoolValue (signedOutKey) && stored.isNotEmpty())
    {
        token = {};
        if (tokenRead == TokenRead::now)
            credentials->save ({});
        else
            credentials->saveInBackground ({});
        return;
    }

    token = stored;

    const auto legacy = settings->getValue ("token");
    if (legacy.isEmpty())
        return;

    if (token.isEmpty())
    {
        token = legacy;
        if (tokenRead == TokenRead::now)
            credentials->save (token);
        else
            return saveSession();
    }

    // The key goes only once a lasting store holds a token: without one it is all that carries
    // the session to the next run (it is never written, only left where it was).
    if (credentials->isPersistent())
    {
        settings->removeValue ("token");
        settings->saveIfNeeded();
    }
}

//==============================================================================
void ApiClient::saveSession()
{
    ++sessionSaves;
    settings->setValue ("email", email);
    // Said at once in the settings: the store's own removal may come late, or never.
    if (token.isEmpty())
        settings->setValue (signedOutKey, true);
    else
        settings->removeValue (signedOutKey);

    if (tokenRead == TokenRead::now)
    {
        credentials->save (token);
        forgetLegacyToken();
    }
    else
    {
        // The store's answer may take long; the legacy key waits for it (see below).
        credentials->saveInBackground (token, [this, flag = alive]
        {
            postWhileAlive (flag, [this] { forgetLegacyToken(); });
        });
    }

    settings->saveIfNeeded();
}

void ApiClient::forgetLegacyToken()
{
    // A token an earlier version left in the settings goes with its session: once a lasting store
    // holds the token, or when the session is another one or none (signed out).
    const auto legacy = settings->getValue ("token");
    if (legacy.isNotEmpty() && (token != legacy || credentials->isPersistent()))
    {
        settings->removeValue ("token");
        settings->saveIfNeeded();
    }
}

void ApiClient::signOut()
{
    if (token.isNotEmpty())
    {
        const juce::var empty (new juce::DynamicObject());
        call ("auth/deconnexion", {}, &empty, [] (bool, const juce::var&, const ServiceError&) {});
    }

    token = {};
    saveSession();
}
