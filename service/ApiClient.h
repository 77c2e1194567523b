#pragma once

#include <juce_core/juce_core.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "service/Endpoint.h"
#include "service/ServiceError.h"
#include "service/Records.h"
#include "service/ServiceLog.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class CredentialStore;
class Cancellation;

// The one client of the divova.tovél service: where it is, the signed-in session, the settings
// file, the background pool on which every network job runs, and the shared log. The session kept
// between runs is read and written in ApiClientSession.cpp, files go up and down in
// ApiClientTransfers.cpp.
class ApiClient
{
public:
    // (ok, answer, error text for the user). ok means a status from 200 to 299.
    using Callback = std::function<void (bool ok, const juce::var& json, const ServiceError& error)>;

    // How the session token is read from the system's store when the client is made: at once
    // (the command-line client, which waits for it, CredentialStore::answerMs at most), or in the
    // background, so that nothing made on the host's thread waits for a locked keyring or a store
    // that does not answer.
    enum class TokenRead { now, inBackground };

    explicit ApiClient (TokenRead tokenRead = TokenRead::now);
    ~ApiClient();

    // The API endpoint in use (see Endpoint::choose): an https address ending in api.php (plain
    // http only on loopback).
    juce::String url;
    // The session's bearer token; empty when signed out.
    juce::String token;
    // E-mail of the signed-in user, kept after sign-out.
    juce::String email;

    // Keeps the session: a token opens a new one, kept in the credential store with its e-mail
    // and an id of its own, and noted as the last one signed in on this computer in the settings
    // (with "email"), saved at once. An empty token ends the session this client held (as
    // endSession does).
    void saveSession();

    // Tells the service (when signed in), then ends the session. The e-mail stays.
    void signOut();
    // The session the service no longer accepts: ended without telling it.
    void expire();

    // Ends the session this client holds, and only that one: its entry goes from the store only
    // while the store still holds it (another process of the user's may have signed in since,
    // whose session stays), and the settings note that this session ended, should the removal
    // not reach the store, without undoing a newer sign-in.
    void endSession();

    // True while a token read in the background has not come back.
    bool isRestoring() const noexcept { return restoring; }
    // Runs on the message thread when a token read in the background opened a session: only when
    // no session was opened, saved or ended meanwhile (that one wins).
    std::function<void()> onSessionRestored;

    // Sends one route of the service in the background; the callback runs later on the message
    // thread, once, unless this client is destroyed first.
    void call (const juce::String& route, const juce::String& query, const juce::var* body, Callback callback);

    // Sign-in, first step: the service e-mails a one-time code.
    void requestCode (const juce::String& email, Callback callback);
    // Second step: a successful answer opens the session (token, e-mail, saved) before the
    // callback runs.
    void verifyCode (const juce::String& email, const juce::String& code, Callback callback);

    // An answer that is one address ("url"): the account page, a payment page.
    using AddressCallback = std::function<void (bool ok, const juce::String& address, const ServiceError& error)>;
    // The signed-in user's account page on the website.
    void fetchAccountLink (AddressCallback callback);
    // A free pack added to the library (the licence accepted and the updates asked for).
    void claim (const juce::String& packId, Callback callback);
    // A paid pack: the address of its payment page.
    void purchase (const juce::String& packId, AddressCallback callback);

    void fetchOffers (std::function<void (bool ok, const Offers& offers, const ServiceError& error)> callback);
    void fetchOrders (std::function<void (bool ok, const juce::Array<Order>& orders, const ServiceError& error)> callback);
    // Sends a custom vocal order; the callback gets its reference.
    void sendBrief (const Brief& brief, std::function<void (bool ok, const juce::String& reference, const ServiceError& error)> callback);

    template <typename Record>
    using ListCallback = std::function<void (bool ok, const juce::Array<Record>& records, const ServiceError& error)>;

    void fetchPacks (ListCallback<Pack> callback);
    void fetchCatalogue (ListCallback<StorePack> callback);
    void fetchSounds (const juce::String& packId, ListCallback<Sound> callback);
    void fetchStoreSounds (const juce::String& packId, ListCallback<Sound> callback);

    // Where a pack's sound lives on disk (it need not exist). An invalid File for a sound whose
    // path would lead outside the pack's folder. The pack's folder is always a folder of the sound
    // library: the legal form of the pack's name, or of its id when the name is empty or would not
    // name a folder there (".", "..", "~", only dots or spaces...), or "pack" + the id in
    // hexadecimal when neither would.
    juce::File localFileFor (const Pack& pack, const Sound& sound) const;

    using FileCallback = std::function<void (bool ok, const juce::File& file, const ServiceError& error)>;

    // Makes sure the sound is on disk. The callback may run before this returns (a good local
    // copy); otherwise progress hears the share downloaded (0 to 1) at each whole percent, and the
    // Cancellation returned stops the download: its part file goes, and the callback gets a
    // cancelled error.
    std::shared_ptr<Cancellation> fetchSound (const Pack& pack, const Sound& sound, FileCallback callback,
                                              std::function<void (float)> progress = {});

    // Makes sure the store pack's preview extract is in the cache. The callback may run at once.
    void fetchExtract (const StorePack& pack, std::function<void (bool ok, const juce::File& file)> callback);

    // Sends a file in parts of 8 MiB; progress after each part, done once at the end. The
    // Cancellation returned stops it: no more parts go, and done gets a cancelled error.
    std::shared_ptr<Cancellation> uploadInstrumental (const juce::File& file, std::function<void (float)> progress,
                             std::function<void (bool ok, const juce::String& fileReference, const ServiceError& error)> done);

    // The latest version the website announces, or an empty text.
    void fetchLatestVersion (std::function<void (const juce::String&)> callback);

    // Frees a value (a list of records, an answer's values) on a pool thread: a hundred thousand
    // records take a tenth of a second to free, which on the message thread is a stall the host
    // shows. What others still share of it stays theirs.
    template <typename Value>
    void freeInBackground (Value&& value)
    {
        static_assert (! std::is_reference_v<Value>, "the value is moved here");
        auto doomed = std::make_shared<std::unique_ptr<Value>> (std::make_unique<Value> (std::move (value)));
        pool.addJob ([doomed] { doomed->reset(); });
    }

    juce::PropertiesFile& getSettings() noexcept { return *settings; }

    // True while a request, download or upload is queued or running. Queued work is dropped when
    // the client is destroyed, so a short-lived program waits for this before it quits.
    bool hasPendingWork() const { return pool.getNumJobs() > 0; }

    // Network jobs running at once (and so connections kept per origin).
    static constexpr int poolThreads = 4;

    // A sound download that fails for a passing reason is tried this many times in all, after
    // pauses of retryPauseMs, then twice that (set before the downloads it is meant for).
    static constexpr int downloadAttempts = 3;
    static constexpr int defaultRetryPauseMs = 500;
    int retryPauseMs = defaultRetryPauseMs;
    // A sound download that moves fewer bytes a second than this, on average over the window,
    // ends as too slow rather than holding its place in the selection's downloads.
    int slowestDownloadBytesPerSecond = 2048;
    int slowDownloadWindowMs = 30000;

    // The endpoint cut after its last "/": where web pages and the version file live.
    juce::String siteBase() const { return Endpoint::siteBase (url); }

    // A mark of a session's token that errors carry (never 0 for a token, 0 without one): a
    // refusal tells which session the service no longer knows without keeping the token.
    static std::size_t markOf (const juce::String& token);

    // The computer's name without its ".local" ending, + " (plugin)".
    static juce::String deviceName();
    static juce::String deviceNameFrom (const juce::String& hostName);

    // "1.2.3" -> 1002003; missing or empty pieces count 0, pieces after the third are ignored.
    static juce::int64 versionNumber (const juce::String& version);
    static const char* runningVersion() noexcept { return DIVOVA_VERSION; }

    // The folder for one kind of support data ("Logs", "Caches", "Application Support"...).
    static juce::File supportFolder (const juce::String& kind);

    // Appends one time-stamped line to the shared log (see ServiceLog). Thread-safe, and safe
    // beside other processes writing to it.
    static void log (const juce::String& text) { ServiceLog::append (text); }

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    // A request's failure that repeats the last one of its route is logged once.
    ServiceLog::Failures failures;
    juce::ThreadPool pool;
    std::shared_ptr<bool> alive;
    // Stops this client's requests, downloads and uploads when it goes away.
    std::shared_ptr<Cancellation> transfers;
    std::unique_ptr<CredentialStore> credentials;
    const TokenRead tokenRead;
    // The settings' notes on the session kept in the store: the id of the last one signed in on
    // this computer, and the id of one that ended (its removal from the store may not have
    // reached it; "1" from an earlier version: whatever entry it left).
    static constexpr const char* sessionKey = "session";
    static constexpr const char* signedOutKey = "signed_out";
    bool restoring = false;
    // Bumped each time the session is saved: a token read before that is stale.
    int sessionSaves = 0;
    // The session this client holds as the store knows it: its token and id (empty when none, or
    // for a token only set in memory).
    juce::String heldToken, sessionId;
    // The start line, until the store has said whether it holds a session (or its time is up).
    juce::String startLine, startLineEnd;
    // Bounds the wait for the credential store before the start line is written without it; owned
    // here so that it goes with the client (a pending juce::Timer::callAfterDelay outlives it).
    struct StartLineBound : juce::Timer
    {
        std::function<void()> onTime;
        void timerCallback() override { stopTimer(); onTime(); }
    };
    std::unique_ptr<StartLineBound> startLineBound;

    void restoreSession();
    void writeStartLine (bool sessionFound);
    void adoptStoredToken (const juce::String& stored);
    void storedTokenArrived (const juce::String& stored, int savesWhenAsked);
    void keepInStore (const juce::String& id, bool settingsOnceStored);
    void forgetLegacyToken();

    // Runs the action on the message thread, unless the client that posted it is gone by then.
    static void postWhileAlive (std::shared_ptr<bool> flag, std::function<void()> action);

    // Queues a job whose result is delivered on the message thread while this client lives.
    template <typename Result>
    void runInBackground (std::function<Result()> job, std::function<void (const Result&)> deliver);

    // A route whose answer is read into a value on the pool thread; a success whose answer the
    // reader finds nothing in is unreadable.
    template <typename Value>
    void fetchRead (const juce::String& route, const juce::String& query, std::optional<Value> (*read) (const juce::var&),
                    std::function<void (bool ok, const Value& value, const ServiceError& error)> callback);

    template <typename Record>
    void fetchList (const juce::String& route, const juce::String& query,
                    std::optional<juce::Array<Record>> (*parse) (const juce::var&), ListCallback<Record> callback);

    void openSettings();

    JUCE_DECLARE_NON_COPYABLE (ApiClient)
};

template <typename Result>
void ApiClient::runInBackground (std::function<Result()> job, std::function<void (const Result&)> deliver)
{
    pool.addJob ([job = std::move (job), deliver = std::move (deliver), flag = alive]
    {
        auto result = std::make_shared<Result> (job());
        postWhileAlive (flag, [deliver, result] { deliver (*result); });
    });
}
