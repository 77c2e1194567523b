#include "service/Session.h"
#include "service/Language.h"

#include <string_view>
#include <unordered_set>

Session::Session()
{
    api.onSessionRestored = [this] { changed (Change::restored); };
}

void Session::timerCallback()
{
    poll();
}

void Session::keepPolling()
{
    // The timer runs only while there is something to wait for: a purchase, or the service coming
    // back.
    if (! awaiting && ! offline)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (pollInterval);
}

Session::~Session()
{
    *alive = false;
    stopTimer();
    diskReader.removeAllJobs (true, 10000);
}

void Session::changed (Change change)
{
    ++generation;
    restartSignIn();
    // What the ended session owned is nobody's until the catalogue is read again.
    for (auto& p : packs)
        p.owned = false;

    // Signing out forgets the library kept on this computer (the sound files stay in the Music
    // folder). An expiry met while the service cannot be reached leaves it shown: the files are
    // the user's.
    readingLibrary = readLibraryAgain = false;
    soundQueue.clear();
    soundsAsked.clear();
    soundReadsRunning = 0;
    if (change == Change::signedOut)
        kept.forget();
    // A new session (perhaps another account) starts from nothing too.
    if (change != Change::expired || ! offline)
    {
        owned.clear();
        soundLists.clear();
        listeners.call ([] (Listener& l) { l.libraryRead(); });
    }

    listeners.call ([change] (Listener& l) { l.sessionChanged (change); });
    readCatalogue();
}

void Session::verifyCode (const juce::String& email, const juce::String& code, ApiClient::Callback callback)
{
    api.verifyCode (email, code, [this, flag = alive, callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        if (ok && *flag)
            signedIn();
        callback (ok, answer, error);
    });
}

void Session::signedIn()
{
    changed (Change::signedIn);
}

void Session::signOut()
{
    awaiting = false;
    keepPolling();
    api.signOut();
    changed (Change::signedOut);
}

void Session::expire (const ServiceError& why)
{
    if (! isSignedIn() || (why.sessionMark != 0 && why.sessionMark != ApiClient::markOf (api.token)))
        return;

    awaiting = false;
    keepPolling();
    api.expire();
    changed (Change::expired);
}

void Session::setFrench (bool french)
{
    Lang::fr = french;
    auto& settings = api.getSettings();
    settings.setValue ("lang", french ? "fr" : "en");
    settings.saveIfNeeded();
    listeners.call ([] (Listener& l) { l.languageChanged(); });
}

//==============================================================================
void Session::readCatalogue()
{
    if (reading)
    {
        readAgain = true;
        return;
    }

    reading = true;
    api.fetchCatalogue ([this, flag = alive, readGeneration = generation] (bool ok, const juce::Array<StorePack>& list, const ServiceError& error)
    {
        if (*flag)
            catalogueAnswered (readGeneration, ok, list, error);
    });
}

void Session::catalogueAnswered (int readGeneration, bool ok, const juce::Array<StorePack>& list, const ServiceError& error)
{
    reading = false;
    const auto again = std::exchange (readAgain, false);

    // Read under a session that has ended since: the change of session asked for another reading.
    if (readGeneration != generation)
    {
        if (again)
            readCatalogue();
        return;
    }

    if (! ok)
    {
        if (error.isSessionExpired())
            expire (error);
        else
        {
            readError = error;
            if (meansOffline (error))
                wentOffline (error);
            listeners.call ([&error] (Listener& l) { l.catalogueFailed (error); });
        }
    }
    else
    {
        // Back after a time without the service: signed in, it is back once the library answers
        // too (a catalogue alone does not make My library work).
        if (offline)
        {
            if (isSignedIn())
                readLibrary();
            else
                answered();
        }

        // Packs that turn owned count as a purchase only while one is awaited.
        // One look-up per pack: the poll reads a catalogue every few seconds, owned packs and all.
        juce::StringArray bought;
        if (awaiting && packsGeneration == generation)
        {
            std::unordered_set<std::string_view> notOwnedBefore;
            notOwnedBefore.reserve ((size_t) packs.size());
            for (const auto& previous : packs)
                if (! previous.owned)
                    notOwnedBefore.insert (std::string_view (previous.id.toRawUTF8(), previous.id.getNumBytesAsUTF8()));

            for (const auto& fresh : list)
                if (fresh.owned && notOwnedBefore.count (std::string_view (fresh.id.toRawUTF8(), fresh.id.getNumBytesAsUTF8())) != 0)
                    bought.add (fresh.id);
        }

        const auto purchased = ! bought.isEmpty();
        if (purchased)
        {
            ApiClient::log ("purchase arrived: " + bought.joinIntoString (", "));
            awaiting = false;
            keepPolling();
        }

        readError = {};
        api.freeInBackground (std::exchange (packs, list));
        packsGeneration = generation;
        listeners.call ([purchased] (Listener& l) { l.catalogueRead (purchased); });
    }

    if (again)
        readCatalogue();
}

void Session::awaitPurchase()
{
    awaiting = true;
    pollCount = 0;
    keepPolling();
}

void Session::poll()
{
    // A reading on its way (asked for by a window, or by the last tick) answers this tick too.
    if (reading)
        return;

    // While the service cannot be reached, each tick looks whether it answers again.
    if (offline)
        return readCatalogue();

    if (! awaiting)
        return;

    if (pollCount++ < pollLimit)
        return readCatalogue();

    awaiting = false;
    keepPolling();
}


//==============================================================================
bool Session::meansOffline (const ServiceError& error)
{
    using Kind = ServiceError::Kind;
    return error.kind == Kind::network || (error.kind == Kind::http && error.status >= 500);
}

bool Session::meansUnreachable (const ServiceError& error)
{
    return error.kind == ServiceError::Kind::network;
}

void Session::wentOffline (const ServiceError& error)
{
    whyOffline = error;
    if (std::exchange (offline, true))
        return;

    keepPolling();
    ApiClient::log ("offline: " + error.logText());
    listeners.call ([] (Listener& l) { l.connectivityChanged(); });
}

void Session::answered()
{
    if (! std::exchange (offline, false))
        return;

    keepPolling();
    whyOffline = {};
    // Packs whose sounds could not be read are asked for again.
    for (auto it = soundsAsked.begin(); it != soundsAsked.end();)
        it = soundLists.count (*it) == 0 ? soundsAsked.erase (it) : std::next (it);
    // A library kept after an expiry met offline goes once the service can take a sign-in again.
    if (! isSignedIn())
    {
        owned.clear();
        soundLists.clear();
        listeners.call ([] (Listener& l) { l.libraryRead(); });
    }
    ApiClient::log ("online again");
    listeners.call ([] (Listener& l) { l.connectivityChanged(); });
}

void Session::retry()
{
    readCatalogue();
    readLibrary();
}

void Session::readLibrary()
{
    if (! isSignedIn())
        return;

    if (readingLibrary)
    {
        readLibraryAgain = true;
        return;
    }

    readingLibrary = true;
    api.fetchPacks ([this, flag = alive, readGeneration = generation] (bool ok, const juce::Array<Pack>& list, const ServiceError& error)
    {
        if (*flag)
            libraryAnswered (readGeneration, ok, list, error);
    });
}

void Session::libraryAnswered (int readGeneration, bool ok, const juce::Array<Pack>& list, const ServiceError& error)
{
    // Read under a session that has ended since: its answer is not this one's.
    if (readGeneration != generation)
        return;

    readingLibrary = false;
    const auto again = std::exchange (readLibraryAgain, false);

    if (ok)
    {
        ++libraryAnswers;
        api.freeInBackground (std::exchange (owned, list));
        kept.keepPacks (api.email, list);
        answered();
        listeners.call ([] (Listener& l) { l.libraryRead(); });
    }
    else if (error.isSessionExpired())
    {
        expire (error);
        return;
    }
    else if (meansOffline (error))
    {
        wentOffline (error);
        showKeptPacks (false);
    }
    else if (owned.isEmpty())
    {
        // An answer that could not be read: the library kept from the last one shows meanwhile.
        showKeptPacks (true);
    }

    if (again)
        readLibrary();
}

void Session::showKeptPacks (bool onlyIfNoneShown)
{
    // A long list takes tens of milliseconds to read: it is read and parsed on the reader's thread,
    // and shown unless the session changed or the service answered meanwhile.
    diskReader.addJob ([this, flag = alive, folder = kept.folder, email = api.email, readGeneration = generation,
                        answersBefore = libraryAnswers, onlyIfNoneShown]
    {
        auto list = std::make_shared<juce::Array<Pack>>();
        const auto found = KeptLibrary (folder).readPacks (email, *list);
        juce::MessageManager::callAsync ([this, flag, list, found, readGeneration, answersBefore, onlyIfNoneShown]
        {
            if (! *flag || readGeneration != generation || answersBefore != libraryAnswers)
                return;
            if (onlyIfNoneShown && (! found || ! owned.isEmpty()))
                return;
            if (found)
                owned = *list;
            listeners.call ([] (Listener& l) { l.libraryRead(); });
        });
    });
}

//==============================================================================
const juce::Array<Sound>* Session::soundsOf (const juce::String& packId) const
{
    const auto it = soundLists.find (packId);
    return it != soundLists.end() ? &it->second : nullptr;
}

void Session::readSounds (const juce::String& packId, SoundsCallback callback)
{
    // Without the service: what this run read, else the kept copy.
    auto fromKeptCopy = [this] (const juce::String& id, const SoundsCallback& deliver)
    {
        if (const auto* known = soundsOf (id))
            return deliver (true, *known, {});

        juce::Array<Sound> list;
        if (! kept.readSounds (id, list))
            return deliver (false, {}, whyOffline);

        soundLists[id] = list;
        listeners.call ([&id] (Listener& l) { l.soundsRead (id); });
        deliver (true, list, {});
    };

    if (offline)
        return fromKeptCopy (packId, callback);

    api.fetchSounds (packId, [this, flag = alive, packId, callback = std::move (callback), fromKeptCopy, readGeneration = generation]
                             (bool ok, const juce::Array<Sound>& list, const ServiceError& error)
    {
        if (! *flag)
            return;

        if (readGeneration != generation)
            return callback (ok, list, error);

        if (ok)
        {
            soundLists[packId] = list;
            kept.keepSounds (packId, list);
            answered();
            listeners.call ([&packId] (Listener& l) { l.soundsRead (packId); });
            return callback (true, list, {});
        }

        // One pack's error is that pack's: the service is offline only when it cannot be reached.
        if (! meansUnreachable (error))
            return callback (false, list, error);

        wentOffline (error);
        fromKeptCopy (packId, callback);
    });
}

void Session::readAllSounds()
{
    for (const auto& p : owned)
        if (soundLists.count (p.id) == 0 && soundsAsked.insert (p.id).second)
            soundQueue.push_back (p.id);

    readNextSounds();
}

void Session::readNextSounds()
{
    while (soundReadsRunning < soundReaders && ! soundQueue.empty())
    {
        const auto packId = soundQueue.front();
        soundQueue.pop_front();
        ++soundReadsRunning;

        // A kept list can be large: it is read and parsed on the reader's thread.
        diskReader.addJob ([this, flag = alive, packId, readGeneration = generation, folder = kept.folder]
        {
            juce::Array<Sound> list;
            const auto found = KeptLibrary (folder).readSounds (packId, list);
            juce::MessageManager::callAsync ([this, flag, packId, readGeneration, found, list]
            {
                if (*flag)
                    keptSoundsRead (readGeneration, packId, found, list);
            });
        });
    }
}

void Session::keptSoundsRead (int readGeneration, const juce::String& packId, bool found, const juce::Array<Sound>& list)
{
    if (found || readGeneration != generation || offline || ! isSignedIn())
        return soundsAnswered (readGeneration, packId, found, list);

    // Never opened on this computer: asked for once, through the client's pool.
    api.fetchSounds (packId, [this, flag = alive, packId, readGeneration] (bool ok, const juce::Array<Sound>& fetched, const ServiceError& error)
    {
        if (! *flag)
            return;
        if (ok && readGeneration == generation)
            kept.keepSounds (packId, fetched);
        soundsAnswered (readGeneration, packId, ok, fetched);
        if (readGeneration != generation)
            return;
        if (error.isSessionExpired())
            expire (error);
        else if (meansUnreachable (error))
            wentOffline (error);
    });
}

void Session::soundsAnswered (int readGeneration, const juce::String& packId, bool ok, const juce::Array<Sound>& list)
{
    // A change of session emptied the queue and the count: its late answers are dropped.
    if (readGeneration != generation)
        return;

    --soundReadsRunning;
    if (ok)
        soundLists[packId] = list;
    // A pack that could not be read is not asked for again before the service answers again.
    listeners.call ([&packId] (Listener& l) { l.soundsRead (packId); });
    readNextSounds();
}

void Session::setFavourite (const juce::String& packId, const juce::String& path, bool starred)
{
    setFavourites ({ { packId, path } }, starred);
}

void Session::setFavourites (const Favourites::Sounds& sounds, bool starred)
{
    favourites.setAll (sounds, starred);
    listeners.call ([] (Listener& l) { l.favouritesChanged(); });
}
