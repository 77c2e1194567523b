#include "service/Session.h"
#include "service/Language.h"

Session::Session()
{
    startTimer (pollInterval);
}

Session::~Session()
{
    *alive = false;
    stopTimer();
}

void Session::changed (Change change)
{
    ++generation;
    // What the ended session owned is nobody's until the catalogue is read again.
    for (auto& p : packs)
        p.owned = false;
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
    api.signOut();
    changed (Change::signedOut);
}

void Session::expire()
{
    if (! isSignedIn())
        return;

    awaiting = false;
    api.signOut();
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
            expire();
        else
        {
            readError = error;
            listeners.call ([&error] (Listener& l) { l.catalogueFailed (error); });
        }
    }
    else
    {
        // Packs that turn owned count as a purchase only while one is awaited.
        bool purchased = false;
        if (awaiting && packsGeneration == generation)
            for (const auto& fresh : list)
                if (fresh.owned)
                    for (const auto& previous : packs)
                        purchased = purchased || (previous.id == fresh.id && ! previous.owned);

        if (purchased)
            awaiting = false;

        readError = {};
        packs = list;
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
}

void Session::poll()
{
    // A reading on its way (asked for by a window, or by the last tick) answers this tick too.
    if (! awaiting || reading)
        return;

    if (pollCount++ < pollLimit)
        readCatalogue();
    else
        awaiting = false;
}
