#pragma once

#include <juce_events/juce_events.h>

#include "service/ApiClient.h"
#include "service/Favourites.h"
#include "service/KeptLibrary.h"
#include "service/SoundFiles.h"

#include <deque>
#include <map>
#include <set>

// What every open window of one process shares: the client (so one token, one pool, one settings
// file), the sign-in state, the language and the store's catalogue with its purchase poll. A host
// may open several instances of the plug-in; they hold this through juce::SharedResourcePointer,
// and each open view listens, so that a sign-in, a sign-out, an expiry, a purchase or a change of
// language made in one window shows in all of them at once. Message thread only.
class Session : private juce::Timer
{
public:
    // restored: the session kept from an earlier run opened, once its token came from the
    // system's store (see ApiClient::TokenRead).
    enum class Change { signedIn, restored, signedOut, expired };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sessionChanged (Change) {}
        virtual void languageChanged() {}
        // A reading of the catalogue under the current session (see catalogue()); purchased when
        // a pack awaited turned owned in it.
        virtual void catalogueRead (bool /*purchased*/) {}
        virtual void catalogueFailed (const ServiceError&) {}
        // The owned packs were read (see library()): from the service, or from the kept copy
        // when the service cannot be reached.
        virtual void libraryRead() {}
        // The service stopped answering, or answers again (see isOffline()).
        virtual void connectivityChanged() {}
        // A reading of a pack's sounds ended: its list is known (see soundsOf()), or could not
        // be read.
        virtual void soundsRead (const juce::String& /*packId*/) {}
        virtual void favouritesChanged() {}
        // The sign-in under way moved (see signInStep()): typed, sent, answered.
        virtual void signInStepChanged() {}
    };

    Session();
    ~Session() override;

    // The token is read from the system's store in the background: a session found there opens
    // when it arrives (Change::restored), unless one was opened or ended meanwhile.
    ApiClient api { ApiClient::TokenRead::inBackground };
    // The sounds on their way to disk, for every window.
    SoundFiles files { *this };

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    bool isSignedIn() const noexcept { return api.token.isNotEmpty(); }
    // True while the token kept from an earlier run is still being read.
    bool isRestoring() const noexcept { return api.isRestoring(); }

    // Second step of the sign-in: a good code opens the session, every listener hears of it, then
    // the callback runs.
    void verifyCode (const juce::String& email, const juce::String& code, ApiClient::Callback callback);
    // Tells every listener that a session is open (verifyCode does) and reads the catalogue again.
    void signedIn();
    // Ends the session (the service is told) and tells every listener.
    void signOut();
    // The one reaction to a session the service no longer accepts: forgets it and tells every
    // listener, once; later answers of the same session find nothing left to end. A refusal of
    // a request an earlier session asked (see ServiceError::sessionMark) ends nothing.
    void expire (const ServiceError& why = {});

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
    void stopAwaitingPurchase()                 { awaiting = false; keepPolling(); }
    bool awaitingPurchase() const noexcept      { return awaiting; }
    // One tick of the timer: while offline, a reading of the catalogue to see whether the service
    // is back; otherwise a tick of the purchase poll. Nothing while a reading is on its way.
    void poll();
    // True while the timer runs: only while a purchase or the service's return is awaited.
    bool isPolling() const noexcept             { return isTimerRunning(); }

    static constexpr int pollInterval = 5000;
    static constexpr int pollLimit = 180;

    //==============================================================================
    // My library, kept on this computer so that it opens without the network.

    // The owned packs as last read (from the service, or from the kept copy when offline).
    const juce::Array<Pack>& library() const noexcept { return owned; }
    // Reads the owned packs; when the service cannot be reached (or answers with a server
    // error), the kept copy is read instead and the session goes offline.
    void readLibrary();

    // True from a request the service did not answer (or answered with a server error) until one
    // it answers. While offline, each tick of the timer asks for the catalogue to see whether
    // the service is back.
    bool isOffline() const noexcept { return offline; }
    const ServiceError& offlineReason() const noexcept { return whyOffline; }
    // A failure that means the service cannot be used now, rather than a refusal.
    static bool meansOffline (const ServiceError& error);
    // Only no answer at all: what one pack's reads count as offline.
    static bool meansUnreachable (const ServiceError& error);
    // Asks the service again at once: the catalogue, and the library when signed in.
    void retry();

    // A pack's sounds: from the service, or while offline (or when the service fails) from the
    // kept copy. The list read is kept on disk and known from then on (soundsOf()).
    using SoundsCallback = std::function<void (bool ok, const juce::Array<Sound>& sounds, const ServiceError& error)>;
    void readSounds (const juce::String& packId, SoundsCallback callback);
    // The sounds known for a pack (read during this run, or found in the kept copy); null when
    // none are.
    const juce::Array<Sound>* soundsOf (const juce::String& packId) const;
    // Makes the sounds of every owned pack known, for the searches across packs: the kept copy
    // first, then the service for packs never opened, a few at a time, each pack once per run.
    void readAllSounds();
    static constexpr int soundReaders = 2;

    Favourites favourites;
    // Stars or unstars a sound, and tells every window.
    void setFavourite (const juce::String& packId, const juce::String& path, bool starred);
    // Stars or unstars many sounds at once: one write, one word to the windows.
    void setFavourites (const Favourites::Sounds& sounds, bool starred);
    // True while kept lists are being read from disk.
    bool isReadingDisk() const { return diskReader.getNumJobs() > 0; }
    // True while owned packs' sounds are still being read for the searches across packs.
    bool readingSounds() const noexcept { return soundReadsRunning > 0 || ! soundQueue.empty(); }

    KeptLibrary kept;

    //==============================================================================
    // The sign-in under way: one per process, whichever window's panel shows it, so that a code
    // asked for in one window (or in a view since rebuilt) is still awaited and answered there,
    // and every panel shows the same step. It starts afresh at each change of session.
    struct SignInStep
    {
        enum class Said { nothing, enterEmail, sending, codeSent, checking, failed };
        // The e-mail as typed; until something is typed the panel offers the last session's.
        juce::String email;
        bool emailTyped = false;
        juce::String code;
        // A code was sent: the panel asks for it.
        bool codeStep = false;
        Said said = Said::nothing;
        // Why the last step failed, with Said::failed.
        ServiceError error;

        bool busy() const noexcept { return said == Said::sending || said == Said::checking; }
    };

    const SignInStep& signInStep() const noexcept { return step; }
    // The address a code is asked for: the one typed, or the last session's.
    juce::String signInEmail() const;
    void typeSignInEmail (const juce::String& email);
    void typeSignInCode (const juce::String& code);
    // First step: asks the service to e-mail a code (not while a step is under way).
    void requestSignInCode();
    // Second step: checks the code typed; a good one opens the session (see verifyCode), then
    // done runs, if this step is still the current one.
    void checkSignInCode (std::function<void (bool ok)> done = {});

private:
    SignInStep step;
    // Bumped when the step starts afresh: answers asked for before it are dropped.
    int stepGeneration = 0;
    void restartSignIn();
    void signInStepMoved();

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

    juce::Array<Pack> owned;
    std::map<juce::String, juce::Array<Sound>> soundLists;
    bool offline = false;
    ServiceError whyOffline;
    bool readingLibrary = false, readLibraryAgain = false;
    // Bumped at each list of owned packs the service gives: a kept copy read before it is stale.
    int libraryAnswers = 0;
    std::deque<juce::String> soundQueue;
    std::set<juce::String> soundsAsked;
    int soundReadsRunning = 0;
    // Reads kept sound lists off the message thread.
    juce::ThreadPool diskReader { 1 };

    void timerCallback() override;
    void keepPolling();
    void wentOffline (const ServiceError& error);
    void answered();
    void libraryAnswered (int readGeneration, bool ok, const juce::Array<Pack>& list, const ServiceError& error);
    // Shows the kept copy of the owned packs, read in the background (only while none is shown).
    void showKeptPacks (bool onlyIfNoneShown);
    void soundsAnswered (int readGeneration, const juce::String& packId, bool ok, const juce::Array<Sound>& list);
    void keptSoundsRead (int readGeneration, const juce::String& packId, bool found, const juce::Array<Sound>& list);
    void readNextSounds();
    void changed (Change change);
    void catalogueAnswered (int readGeneration, bool ok, const juce::Array<StorePack>& list, const ServiceError& error);

    JUCE_DECLARE_NON_COPYABLE (Session)
};
