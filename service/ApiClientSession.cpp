#include "service/ApiClient.h"

#include "service/Json.h"
#include "platform/CredentialStore.h"

// The session kept between runs. The credential store holds its token with the e-mail it belongs
// to and an id of its own, so that one account's address never opens with another's token; the
// settings hold the e-mail, the id of the last session signed in on this computer and the id of
// one that ended, and perhaps a token an earlier version left there. Read when the client is made
// (at once, or in the background), written on each sign-in, sign-out and expiry.
//
// Every process of the user's (hosts, the command-line client) shares the one entry: each ends
// only the session it holds, so that a sign-in made meanwhile by another stays.

namespace
{
    // What the store's entry holds. An earlier version kept the bare token there, without id.
    struct Entry
    {
        juce::String token, email, id;

        static Entry read (const juce::String& stored)
        {
            const auto json = Json::parse (stored);
            if (! json.isObject())
                return { stored, {}, {} };

            return { json.getProperty ("token", {}).toString(),
                     json.getProperty ("email", {}).toString(),
                     json.getProperty ("id", {}).toString() };
        }

        juce::String write() const
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("token", token);
            object->setProperty ("email", email);
            object->setProperty ("id", id);
            return Json::toString (juce::var (object));
        }
    };

    const char* const storeUnavailable = "credential store unavailable: the session is not kept after this run";
}

void ApiClient::restoreSession()
{
    email = settings->getValue ("email");

    if (tokenRead == TokenRead::now)
    {
        adoptStoredToken (credentials->load());
        writeStartLine (token.isNotEmpty());
        return;
    }

    restoring = true;
    credentials->loadInBackground ([this, flag = alive, asked = sessionSaves] (const juce::String& stored)
    {
        postWhileAlive (flag, [this, stored, asked] { storedTokenArrived (stored, asked); });
    });

    // A store that takes long (a keyring asking for its password, one that never answers) holds up
    // the start line no longer than anything waits for it; its session still opens when it comes.
    startLineBound = std::make_unique<StartLineBound>();
    startLineBound->onTime = [this]
    {
        if (restoring && startLine.isNotEmpty())
        {
            writeStartLine (false);
            log ("the credential store has not answered yet: a session kept there opens when it does");
        }
    };
    startLineBound->startTimer (CredentialStore::answerMs);
}

void ApiClient::writeStartLine (bool sessionFound)
{
    if (startLine.isEmpty())
        return;

    log (std::exchange (startLine, {}) + (sessionFound ? " (session found)" : " (no session)") + startLineEnd);
    if (! credentials->isPersistent())
        log (storeUnavailable);
}

void ApiClient::storedTokenArrived (const juce::String& stored, int savesWhenAsked)
{
    restoring = false;
    const auto startLineWaits = startLine.isNotEmpty();

    // A session opened, saved or ended while the store was being read is the newer one.
    if (savesWhenAsked != sessionSaves || token.isNotEmpty())
    {
        const auto entry = Entry::read (stored);
        writeStartLine (entry.token.isNotEmpty());
        log ("the session read from the credential store came after a newer one: left");

        // Ended meanwhile: the session read goes too (while the store still holds it).
        if (token.isEmpty() && entry.token.isNotEmpty())
        {
            settings->setValue (signedOutKey, entry.id.isNotEmpty() ? entry.id : juce::String ("1"));
            settings->saveIfNeeded();
            credentials->removeIfInBackground ([ended = entry.token] (const juce::String& s) { return Entry::read (s).token == ended; });
        }
        return;
    }

    adoptStoredToken (stored);
    if (startLineWaits)
        writeStartLine (token.isNotEmpty());
    else
        log (juce::String (token.isNotEmpty() ? "session found" : "no session")
             + (credentials->isPersistent() ? "" : juce::String (", ") + storeUnavailable));

    if (token.isNotEmpty() && onSessionRestored != nullptr)
        onSessionRestored();
}

void ApiClient::adoptStoredToken (const juce::String& stored)
{
    const auto entry = Entry::read (stored);
    const auto ended = settings->getValue (signedOutKey);
    auto endedHere = false;

    if (entry.token.isNotEmpty())
    {
        // A sign-out whose removal did not reach the store before that run ended (a store that did
        // not answer in time): the session stays ended, and the removal is made again. An earlier
        // version noted any sign-out as "1", which ends only the bare token it kept.
        if (ended.isNotEmpty() && (entry.id.isEmpty() || entry.id == ended))
        {
            endedHere = true;
            const auto removal = [gone = entry.token] (const juce::String& s) { return Entry::read (s).token == gone; };
            if (tokenRead == TokenRead::now)
                credentials->removeIf (removal);
            else
                credentials->removeIfInBackground (removal);
        }
        // Only the last session signed in on this computer opens: an older entry is left by a
        // sign-in whose write never reached the store (a store that did not answer, an unlock
        // prompt dismissed), and its account need not be the one the settings name. Until this
        // version has signed in once (it names its session in the settings before anything
        // reaches the store), what an earlier version kept opens as then, a bare token with the
        // settings' e-mail.
        else if (settings->containsKey (sessionKey) && entry.id != settings->getValue (sessionKey))
        {
            log ("the session in the credential store is not the last one signed in: left");
        }
        else
        {
            token = heldToken = entry.token;
            sessionId = entry.id;
            if (entry.email.isNotEmpty())
                email = entry.email;

            // Kept again the way this version keeps it, and named in the settings once the store
            // has it (a client gone before then names it at the next start, here).
            if (sessionId.isEmpty())
                keepInStore (juce::Uuid().toDashedString(), true);
            else if (! settings->containsKey (sessionKey))
                settings->setValue (sessionKey, sessionId);
        }
    }

    const auto legacy = settings->getValue ("token");
    if (legacy.isEmpty() || endedHere)
        return;

    if (token.isEmpty())
    {
        // A token an earlier version left in the settings, with the settings' e-mail: into the
        // store; the key goes once a lasting store holds it.
        token = heldToken = legacy;
        keepInStore (juce::Uuid().toDashedString(), true);
        return;
    }

    forgetLegacyToken();
}

void ApiClient::keepInStore (const juce::String& id, bool settingsOnceStored)
{
    sessionId = id;
    const auto entry = Entry { heldToken, email, id }.write();

    // The settings name it as the last session signed in here only once the store holds it
    // (without `settingsOnceStored`, the caller has done so already).
    const auto stored = [this, id, settingsOnceStored] (bool kept)
    {
        if (settingsOnceStored && kept && sessionId == id)
        {
            settings->setValue (sessionKey, id);
            settings->saveIfNeeded();
        }
        forgetLegacyToken();
    };

    if (tokenRead == TokenRead::now)
    {
        credentials->save (entry);
        return stored (credentials->isPersistent());
    }

    credentials->saveInBackground (entry, [store = credentials.get(), flag = alive, stored]
    {
        postWhileAlive (flag, [stored, kept = store->isPersistent()] { stored (kept); });
    });
}

//==============================================================================
void ApiClient::saveSession()
{
    if (token.isEmpty())
        return endSession();

    ++sessionSaves;
    heldToken = token;
    const auto id = juce::Uuid().toDashedString();

    // Said at once in the settings: the store's own write may come late, or never.
    settings->setValue ("email", email);
    settings->setValue (sessionKey, id);
    settings->removeValue (signedOutKey);
    keepInStore (id, false);
    settings->saveIfNeeded();
}

void ApiClient::endSession()
{
    ++sessionSaves;
    token = {};
    // The e-mail stays for the next sign-in, unless another process signed in since with its own.
    if (settings->getValue (sessionKey) == sessionId)
        settings->setValue ("email", email);

    if (heldToken.isNotEmpty())
    {
        // Said at once in the settings, by the session's id: the store's own removal may come
        // late, or never; a newer session another process signed in meanwhile is not named.
        if (sessionId.isNotEmpty())
            settings->setValue (signedOutKey, sessionId);

        // Compare, then delete: another process may have signed in since.
        const auto removal = [ended = heldToken] (const juce::String& s) { return Entry::read (s).token == ended; };
        if (tokenRead == TokenRead::now)
            credentials->removeIf (removal);
        else
            credentials->removeIfInBackground (removal);
    }

    heldToken = sessionId = {};
    forgetLegacyToken();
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

    endSession();
}

void ApiClient::expire()
{
    endSession();
}
