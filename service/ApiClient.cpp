/*
 * Turns requests to the service into jobs on the pool and brings their outcome back to the message
 * thread. For an API route, the request is built on the caller's thread from the current url and
 * token. On a pool thread, exchange then fetches it and classify sorts the answer into a success
 * or a kind of error, and postWhileAlive delivers the result if the client still lives. call hands
 * over the raw JSON, while fetchRead builds the records on the pool thread and hands over only
 * those. The jobs share one cancellation, which the destructor fires before it waits for the pool.
 */
#include "service/ApiClient.h"

#include "service/SharedSettings.h"
#include "service/Endpoint.h"
#include "service/SoundPaths.h"
#include "service/HttpRequest.h"
#include "service/Json.h"
#include "service/VersionText.h"
#include "platform/CredentialStore.h"
#include "platform/Folders.h"

namespace
{
    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "library";
        options.filenameSuffix = ".settings";
        options.folderName = Folders::appFolderName;
        options.osxLibrarySubFolder = "Application Support";
        return options;
    }
}

//==============================================================================
void ApiClient::postWhileAlive (std::shared_ptr<bool> flag, std::function<void()> action)
{
    // The flag is held by shared pointer, so it can still be read after the client is gone. It is
    // tested when the action is about to run, not when it is posted; test and action make one step
    // only if the client is also destroyed on the message thread.
    juce::MessageManager::callAsync ([flag = std::move (flag), action = std::move (action)]
    {
        if (*flag)
            action();
    });
}

//==============================================================================
ApiClient::ApiClient (TokenRead read)
    : pool (poolThreads),
      alive (std::make_shared<bool> (true)),
      transfers (std::make_shared<Cancellation>()),
      credentials (std::make_unique<CredentialStore>()),
      tokenRead (read)
{
    // The settings come first because the endpoint is chosen from them, and the start line names
    // their file.
    openSettings();

    juce::String refused;
    url = Endpoint::choose (settings->getValue ("api_url"), refused);

    // Both texts are filled before restoreSession, which may lead to the line being written.
    startLine = "start, API = " + url + ", settings = " + settings->getFile().getFullPathName();
    if (refused.isNotEmpty())
        startLineEnd << ", refused endpoint " << refused << " (plain http is only allowed on this machine)";

    // Logged once the store has answered.
    restoreSession();
}

// The order matters. The flag falls first, so results already queued for the message thread are
// dropped. The pool is emptied while the members its jobs reach through "this", such as failures,
// still exist.
ApiClient::~ApiClient()
{
    *alive = false;
    // Stops the timer before the start line is dealt with here, so its onTime can no longer run.
    startLineBound.reset();
    writeStartLine (false);

    // Running transfers stop at once (their open connections are woken and see the flag, and so
    // do their loops and pauses); the long wait below is only a last resort, never reached normally.
    transfers->cancelAll();
    // Jobs still queued are dropped unrun, so their callbacks never come; those running get up to
    // 10 seconds to end.
    pool.removeAllJobs (true, 10000);
}

void ApiClient::openSettings()
{
    const auto options = settingsOptions();
   #if JUCE_MAC
    settings = std::make_unique<SharedSettings> (options);
   #else
    // Elsewhere than on macOS the file is given outright rather than worked out from the options'
    // names and folders.
    settings = std::make_unique<SharedSettings> (Folders::sessionSettingsFile(), options);
   #endif
}

namespace
{
    struct JsonResult
    {
        bool ok = false;
        juce::var json;
        ServiceError error;
        int status = 0;
    };

    // A document that goes beyond Json's limits (nested too deep, too many values for its size)
    // reads as none: unreadable, like any other text that is no document.
    JsonResult classify (int status, const juce::String& text)
    {
        JsonResult result;
        result.status = status;
        result.json = Json::parse (text);
        // Provisional: the check of the body below can still turn this success into a failure.
        result.ok = status >= 200 && status <= 299;

        // A success whose body is no JSON document (a warning printed before it, an HTML page,
        // a body cut short) is not an empty answer: what was kept from earlier answers stays.
        // "No Content" is the one success without a document.
        if (result.ok && status != 204 && ! result.json.isObject() && ! result.json.isArray())
        {
            // A 200 carrying an HTML page ends here as unreadable, with its status kept at 200; a
            // 200 with [] or {} passes, and so does a 204 with no body. The value is cleared so
            // that a lone number or text is not handed on as an answer.
            result.ok = false;
            result.json = juce::var();
            result.error = ServiceError::of (ServiceError::Kind::unreadable, ServiceError::During::request, status);
            return result;
        }

        if (! result.ok)
        {
            using Kind = ServiceError::Kind;
            // Status 0 counts as a network failure, 401 as an expired session, and others, such as
            // 404 or 500, as http. The service's own message goes along when the body has one;
            // without a JSON object the text stays empty.
            result.error = ServiceError::of (status == 0 ? Kind::network : status == 401 ? Kind::sessionExpired : Kind::http,
                                             ServiceError::During::request, status,
                                             result.json.getProperty ("message", {}).toString());
        }

        return result;
    }

    // One exchange, on a pool thread: the answer read, logged and classified.
    JsonResult exchange (const HttpRequest& request, const juce::String& route, ServiceLog::Failures& failures)
    {
        // Blocks until the request ends, so it belongs on a pool thread.
        const auto response = request.fetchText();
        // Only the route and status are logged, not the query, the body or the token. Calls that
        // differ only in their query count as the same route here.
        if (failures.worthLogging (route, response.status))
            ApiClient::log (route + " -> " + juce::String (response.status));
        return classify (response.status, response.text);
    }

    // What fetchRead delivers: value is filled only when ok is true, and stays default-constructed
    // beside an error.
    template <typename Value>
    struct ReadResult
    {
        bool ok = false;
        Value value;
        ServiceError error;
    };

    // The offers and orders read what they find, as they always did.
    std::optional<juce::Array<Order>> ordersList (const juce::var& answer) { return ordersFromAnswer (answer); }
    std::optional<Offers> offersRead (const juce::var& answer)             { return offersFromAnswer (answer); }
}

// The query is appended as it stands, so it must start with "&" and be escaped already: "pack"
// with "&id=42" gives "?r=pack&id=42". Callers pass the address of a local as body, so nothing
// that runs later may keep that pointer.
void ApiClient::call (const juce::String& route, const juce::String& query, const juce::var* body, Callback callback)
{
    auto request = HttpRequest::json (url + "?r=" + route + query, token, body);
    request.cancellation = transfers;

    // The request holds the url and token of this moment; a sign-in or sign-out while it waits in
    // the queue does not change it. The mark is taken now for the same reason: an error names the
    // session that asked, not the one open when the answer arrives.
    runInBackground<JsonResult> ([this, request, route]
    {
        return exchange (request, route, failures);
    },
    [this, callback = std::move (callback), mark = markOf (token)] (const JsonResult& result)
    {
        // The callback gets a reference into a result that is emptied just after, so it must copy
        // what it wants to keep.
        callback (result.ok, result.json, result.error.askedBy (mark));
        if (result.json.isObject() || result.json.isArray())
            freeInBackground (std::move (const_cast<JsonResult&> (result).json));
    });
}

std::size_t ApiClient::markOf (const juce::String& token)
{
    // Setting the lowest bit keeps a token whose hash is 0 apart from "no token": a hash of 6
    // gives 7, and 0 gives 1. Two tokens can share a mark, so it serves for comparison, not as
    // proof of identity.
    return token.isEmpty() ? 0 : (std::hash<std::string>() (token.toStdString()) | 1);
}

//==============================================================================
juce::File ApiClient::supportFolder (const juce::String& kind)
{
    return Folders::support (kind);
}

juce::String ApiClient::deviceNameFrom (const juce::String& hostName)
{
    // The search is done in lower case, but the cut is made in the original text: "Studio.LOCAL"
    // is found at 6 and gives "Studio (plugin)".
    const auto at = hostName.toLowerCase().lastIndexOf (".local");
    return (at >= 0 ? hostName.substring (0, at) : hostName) + " (plugin)";
}

juce::String ApiClient::deviceName()
{
    return deviceNameFrom (juce::SystemStats::getComputerName());
}

juce::int64 ApiClient::versionNumber (const juce::String& version)
{
    return VersionText::number (version);
}

//==============================================================================
void ApiClient::verifyCode (const juce::String& address, const juce::String& code, Callback callback)
{
    // The var made below takes shared ownership of this object, so it is not deleted by hand.
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", address.trim());
    body->setProperty ("code", code.trim());
    body->setProperty ("appareil", deviceName());
    const juce::var json (body);

    // Runs only while this client is alive (the call's own guard).
    call ("auth/verifier", {}, &json, [this, callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        if (ok)
        {
            // Token and e-mail are set before saveSession, which works from them, and before the
            // callback, which can therefore send signed-in requests at once. A refused code leaves
            // the present session untouched.
            token = answer.getProperty ("jeton", {}).toString();
            email = answer.getProperty ("email", {}).toString();
            saveSession();
        }

        callback (ok, answer, error);
    });
}

void ApiClient::requestCode (const juce::String& address, Callback callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("email", address.trim());
    const juce::var json (body);
    call ("auth/code", {}, &json, std::move (callback));
}

void ApiClient::fetchAccountLink (AddressCallback callback)
{
    call ("lien-site", {}, nullptr, [callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        callback (ok, answer.getProperty ("url", {}).toString(), error);
    });
}

void ApiClient::claim (const juce::String& packId, Callback callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("id", packId);
    // Sent as true on every call, so the user's agreement has to be obtained before this runs.
    body->setProperty ("licence", true);
    body->setProperty ("inscription", true);
    const juce::var json (body);
    call ("obtenir", {}, &json, std::move (callback));
}

void ApiClient::purchase (const juce::String& packId, AddressCallback callback)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("id", packId);
    const juce::var json (body);
    call ("acheter", {}, &json, [callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        callback (ok, answer.getProperty ("url", {}).toString(), error);
    });
}

void ApiClient::fetchOffers (std::function<void (bool, const Offers&, const ServiceError&)> callback)
{
    fetchRead<Offers> ("offres", {}, offersRead, std::move (callback));
}

void ApiClient::fetchOrders (std::function<void (bool, const juce::Array<Order>&, const ServiceError&)> callback)
{
    fetchList<Order> ("mes-briefs", {}, ordersList, std::move (callback));
}

void ApiClient::sendBrief (const Brief& brief, std::function<void (bool, const juce::String&, const ServiceError&)> callback)
{
    const auto body = brief.toJson();
    call ("brief", {}, &body, [callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        callback (ok, answer.getProperty ("reference", {}).toString(), error);
    });
}

// The reader is a plain function, free of captured state, because it runs on a pool thread. It
// returns no value when the answer lacks what it looks for; an empty list is a value, and so a
// success.
template <typename Value>
void ApiClient::fetchRead (const juce::String& route, const juce::String& query,
                           std::optional<Value> (*read) (const juce::var&),
                           std::function<void (bool, const Value&, const ServiceError&)> callback)
{
    auto request = HttpRequest::json (url + "?r=" + route + query, token, nullptr);
    request.cancellation = transfers;

    // The records are built on the pool thread, and the answer's values freed there: the message
    // thread only receives what was read. A success without it is unreadable, not empty.
    runInBackground<ReadResult<Value>> ([this, request, route, read]
    {
        const auto answer = exchange (request, route, failures);
        ReadResult<Value> result { answer.ok, {}, answer.error };
        if (! result.ok)
            return result;

        // A 200 whose document the reader cannot use becomes an unreadable error with status 200,
        // so a caller does not take it for an empty list.
        if (auto value = read (answer.json))
            result.value = std::move (*value);
        else
            result = { false, {}, ServiceError::of (ServiceError::Kind::unreadable, ServiceError::During::request, answer.status) };
        return result;
    },
    [this, callback = std::move (callback), mark = markOf (token)] (const ReadResult<Value>& result)
    {
        callback (result.ok, result.value, result.error.askedBy (mark));

        // The callback kept what it wanted; the rest is freed on a pool thread (this runs only
        // while this client lives).
        freeInBackground (std::move (const_cast<ReadResult<Value>&> (result).value));
    });
}

template <typename Record>
void ApiClient::fetchList (const juce::String& route, const juce::String& query,
                           std::optional<juce::Array<Record>> (*parse) (const juce::var&), ListCallback<Record> callback)
{
    fetchRead<juce::Array<Record>> (route, query, parse, std::move (callback));
}

void ApiClient::fetchPacks (ListCallback<Pack> callback)
{
    fetchList<Pack> ("moi", {}, packsFromAnswer, std::move (callback));
}

void ApiClient::fetchCatalogue (ListCallback<StorePack> callback)
{
    fetchList<StorePack> ("catalogue", {}, storePacksFromAnswer, std::move (callback));
}

void ApiClient::fetchSounds (const juce::String& packId, ListCallback<Sound> callback)
{
    // Escaping keeps an id that holds "&" or "=" from being read as further parameters.
    fetchList<Sound> ("pack", "&id=" + Endpoint::escape (packId), soundsFromAnswer, std::move (callback));
}

void ApiClient::fetchStoreSounds (const juce::String& packId, ListCallback<Sound> callback)
{
    // The same route as fetchCatalogue: the id makes it answer with one pack's sounds, and the two
    // share one entry in the failure log.
    fetchList<Sound> ("catalogue", "&id=" + Endpoint::escape (packId), soundsFromAnswer, std::move (callback));
}

juce::File ApiClient::localFileFor (const Pack& pack, const Sound& sound) const
{
    return SoundPaths::localFile (Folders::soundLibrary(), pack, sound);
}

//==============================================================================
void ApiClient::fetchLatestVersion (std::function<void (const juce::String&)> callback)
{
    // Sent without the session's token, and outside exchange: a failure is not logged, and the
    // callback only sees an empty text, whatever the cause.
    auto request = HttpRequest::get (siteBase() + "plugin/version.txt", {}, 10000);
    request.cancellation = transfers;
    request.totalTimeoutMs = HttpRequest::serviceAnswerMs;

    runInBackground<juce::String> ([request]
    {
        const auto response = request.fetchText();
        return response.status == 200 ? VersionText::fromFile (response.text) : juce::String();
    },
    std::move (callback));
}
