#pragma once

#include <juce_events/juce_events.h>

#include "service/ApiClient.h"

// What every open window of one process shares: the client (so one token, one pool, one settings
// file), the sign-in state, the language and the store's catalogue with its purchase poll. A host
// may open several instances of the plug-in; they hold this through juce::SharedResourcePointer,
// and each open view listens, so that a sign-in, a sign-out, an expiry, a purchase or a change of
// language made in one window shows in all of them at once. Message thread only.
class Session : private juce::Timer
{
public:
    enum class Change { signedIn, signedOut, expired };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sessionChanged (Change) {}
        virtual void languageChanged() {}
        // A reading of the catalogue under the current session (see catalogue()); purchased when
        // a pack awaited turned owned in it.
        virtual void catalogueRead (bool /*purchased*/) {}
        virtual void catalogueFailed (const ServiceError&) {}
    };

    Session();
    ~Session() override;

    ApiClient api;

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    bool isSignedIn() const noexcept { return api.token.isNotEmpty(); }

    // Second step of the sign-in: a good code opens the session, every listener hears of it, then
    // the callback runs.
    void verifyCode (const juce::String& email, const juce::String& code, ApiClient::Callback callback);
    // Tells every listener that a session is open (verifyCode does) and reads the catalogue again.
    void signedIn();
    // Ends the session (the service is told) and tells every listener.
    void signOut();
    // The one reaction to a session the service no longer accepts: forgets it and tells every
    // listener, once; later answers of the same session find nothing left to end.
    void expire();

    // The interface language for every window, saved in the settings.
    void setFrench (bool french);

    // The last catalogue read (empty before the first), and why the last reading failed.
    const juce::Array<StorePack>& catalogue() const noexcept { return packs; }
    const ServiceError& catalogueError() const noexcept { return readError; }

    // Reads the catalogue. A reading asked for while one is on its way is done once that one ends.
    void readCatalogue();
    bool isReading() const noexcept { return reading; }

    // After a claim or a payment page: the catalogue is read every pollInterval until a pack turns
    // owned, at most pollLimit times.
    void awaitPurchase();
    void stopAwaitingPurchase()                 { awaiting = false; }
    bool awaitingPurchase() const noexcept      { return awaiting; }
    // One tick of the poll (the timer's); nothing while a reading is on its way.
    void poll();

    static constexpr int pollInterval = 5000;
    static constexpr int pollLimit = 180;

private:
    juce::ListenerList<Listener> listeners;
    juce::Array<StorePack> packs;
    ServiceError readError;
    // Bumped at each change of session: a reading asked for before it is stale.
    int generation = 0;
    // The generation the current catalogue was read under: a purchase is only noticed between two
    // readings of the same session (signing in makes the packs already owned show up as owned).
    int packsGeneration = -1;
    bool reading = false, readAgain = false;
    bool awaiting = false;
    int pollCount = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void timerCallback() override { poll(); }
    void changed (Change change);
    void catalogueAnswered (int readGeneration, bool ok, const juce::Array<StorePack>& list, const ServiceError& error);

    JUCE_DECLARE_NON_COPYABLE (Session)
};
