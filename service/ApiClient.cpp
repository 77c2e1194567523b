#include "service/ApiClient.h"

#include "service/SharedSettings.h"
#include "service/Endpoint.h"
#include "service/SoundPaths.h"
#include "service/HttpRequest.h"
#include "service/Uri.h"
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
template <typename Result>
void ApiClient::runInBackground (std::function<Result()> job, std::function<void (const Result&)> deliver)
{
    pool.addJob ([job = std::move (job), deliver = std::move (deliver), flag = alive]
    {
        auto result = std::make_shared<Result> (job());
        postWhileAlive (flag, [deliver, result] { deliver (*result); });
    });
}

void ApiClient::postWhileAlive (std::shared_ptr<bool> flag, std::function<void()> action)
{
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
    openSettings();

    juce::String refused;
    url = Endpoint::choose (settings->getValue ("api_url"), refused);

    auto line = "start, API = " + url + ", settings = " + settings->getFile().getFullPathName();
    restoreSession (line);

    if (refused.isNotEmpty())
        line << ", refused endpoint " << refused << " (plain http is only allowed on this machine)";

    log (line);
}

ApiClient::~ApiClient()
{
    *alive = false;

    // Running transfers stop at once (their open connections are woken and see the flag, and so
    // do their loops and pauses); the long wait below is only a last resort, never reached normally.
    transfers->cancelAll();
    pool.removeAllJobs (true, 10000);
}

void ApiClient::openSettings()
{
    const auto options = settingsOptions();
   #if JUCE_MAC
    settings = std::make_unique<SharedSettings> (options);
   #else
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
    };

    JsonResult classify (int status, const juce::String& text)
    {
        JsonResult result;
        result.json = Json::parse (text);
        result.ok = status >= 200 && status <= 299;

        // A success whose body is no JSON document (a warning printed before it, an HTML page,
        // a body cut short) is not an empty answer: what was kept from earlier answers stays.
        // "No Content" is the one success without a document.
        if (result.ok && status != 204 && ! result.json.isObject() && ! result.json.isArray())
        {
            result.ok = false;
            result.json = juce::var();
            result.error = ServiceError::of (ServiceError::Kind::unreadable, "Unreadable answer (" + juce::String (status) + ").", status);
            return result;
        }

        if (! result.ok)
        {
            auto message = result.json.getProperty ("message", {}).toString();

            if (message.isEmpty())
                message = status != 0 ? "Error " + juce::String (status)
                                      : juce::String (juce::CharPointer_UTF8 ("No connection to divova.tov\xc3\xa9l."));

            using Kind = ServiceError::Kind;
            result.error = ServiceError::of (status == 0 ? Kind::network : status == 401 ? Kind::sessionExpired : Kind::http,
                                             message, status);
        }

        return result;
    }
}

void ApiClient::call (const juce::String& route, const juce::String& query, const juce::var* body, Callback callback)
{
    auto request = HttpRequest::json (url + "?r=" + route + query, token, body);
    request.cancellation = transfers;

    runInBackground<JsonResult> ([this, request, route]
    {
        const auto response = request.fetchText();
        if (failures.worthLogging (route, response.status))
            log (route + " -> " + juce::String (response.status));
        return classify (response.status, response.text);
    },
    [callback = std::move (callback), mark = markOf (token)] (const JsonResult& result)
    {
        callback (result.ok, result.json, result.error.askedBy (mark));
    });
}

std::size_t ApiClient::markOf (const juce::String& token)
{
    return token.isEmpty() ? 0 : (std::hash<std::string>() (token.toStdString()) | 1);
}

//==============================================================================
juce::File ApiClient::supportFolder (const juce::String& kind)
{
    return Folders::support (kind);
}

juce::String ApiClient::deviceNameFrom (const juce::String& hostName)
{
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
    call ("offres", {}, nullptr, [callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        callback (ok, offersFromAnswer (answer), error);
    });
}

void ApiClient::fetchOrders (std::function<void (bool, const juce::Array<Order>&, const ServiceError&)> callback)
{
    fetchList<Order> ("mes-briefs", {}, ordersFromAnswer, std::move (callback));
}

void ApiClient::sendBrief (const Brief& brief, std::function<void (bool, const juce::String&, const ServiceError&)> callback)
{
    const auto body = brief.toJson();
    call ("brief", {}, &body, [callback = std::move (callback)] (bool ok, const juce::var& answer, const ServiceError& error)
    {
        callback (ok, answer.getProperty ("reference", {}).toString(), error);
    });
}

template <typename Record>
void ApiClient::fetchList (const juce::String& route, const juce::String& query,
                           juce::Array<Record> (*parse) (const juce::var&), ListCallback<Record> callback)
{
    call (route, query, nullptr, [parse, callback = std::move (callback)] (bool ok, const juce::var& json, const ServiceError& error)
    {
        callback (ok, parse (json), error);
    });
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
    fetchList<Sound> ("pack", "&id=" + Endpoint::escape (packId), soundsFromAnswer, std::move (callback));
}

void ApiClient::fetchStoreSounds (const juce::String& packId, ListCallback<Sound> callback)
{
    fetchList<Sound> ("catalogue", "&id=" + Endpoint::escape (packId), soundsFromAnswer, std::move (callback));
}

//==============================================================================
namespace
{
    struct Download
    {
        bool ok = false;
        ServiceError error;
        bool passing = false;   // a failure another attempt may not meet (no answer, a cut body, a 5xx)
    };

    // One attempt at a sound: into "<name>.part", moved over the target only when whole.
    Download downloadOnce (const HttpRequest& request, const juce::File& target, juce::int64 expectedSize,
                           const HttpRequest::Progress& progress)
    {
        Download result;
        Folders::removeStaleParts (target.getParentDirectory());
        const auto part = SoundPaths::partFileFor (target);
        juce::int64 written = 0;
        const auto status = request.fetchToFile (part, written, progress);

        if (request.isCancelled())
        {
            part.deleteFile();
            result.error = ServiceError::of (ServiceError::Kind::cancelled, "cancelled");
        }
        else if (status == 200)
        {
            // A listed size that the body does not match means a cut transfer, not a sound.
            const auto complete = written > 44 && (expectedSize <= 0 || written == expectedSize);
            result.ok = complete && Folders::replaceFile (part, target);

            if (! result.ok)
            {
                part.deleteFile();
                result.error = ServiceError::of (written < 0 ? ServiceError::Kind::network : ServiceError::Kind::unreadable,
                                                 "Download failed.", status);
                // A transfer cut short of its announced length is passing; a whole answer of
                // another size than listed is what the service holds.
                result.passing = written < 0;
            }
        }
        else
        {
            using Kind = ServiceError::Kind;
            result.error = status == 401 ? ServiceError::of (Kind::sessionExpired, "Session expired.", status)
                                         : ServiceError::of (status == 0 ? Kind::network : Kind::http,
                                                             "Download failed (" + juce::String (status) + ").", status);
            result.passing = status == 0 || status >= 500;
        }

        return result;
    }
}

juce::File ApiClient::localFileFor (const Pack& pack, const Sound& sound) const
{
    return SoundPaths::localFile (Folders::soundLibrary(), pack, sound);
}

std::shared_ptr<Cancellation> ApiClient::fetchSound (const Pack& pack, const Sound& sound, FileCallback callback,
                                                    std::function<void (float)> progress)
{
    const auto target = localFileFor (pack, sound);

    if (target == juce::File())
    {
        log ("download " + sound.path.fromLastOccurrenceOf ("/", false, false) + " -> Download failed.");
        callback (false, target, ServiceError::of (ServiceError::Kind::local, "Download failed."));
        return {};
    }

    if (target.existsAsFile() && target.getSize() == sound.size)
    {
        callback (true, target, {});
        return {};
    }

    auto request = HttpRequest::get (url + "?r=son&id=" + Endpoint::escape (pack.id) + "&chemin=" + Endpoint::escape (sound.path), token, 20000);
    // Its own stop, which the client's also pulls.
    auto stop = transfers->child();
    request.cancellation = stop;
    const auto expectedSize = sound.size;

    // The share written, posted to the message thread each time it reaches another whole percent.
    HttpRequest::Progress onBlock;
    if (progress)
        onBlock = [flag = alive, progress, expectedSize, lastPercent = std::make_shared<int> (-1)] (juce::int64 written, juce::int64 announced)
        {
            const auto total = expectedSize > 0 ? expectedSize : announced;
            if (total <= 0)
                return;
            const auto percent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, written * 100 / total);
            if (std::exchange (*lastPercent, percent) != percent)
                postWhileAlive (flag, [progress, percent] { progress ((float) percent / 100.0f); });
        };

    runInBackground<Download> ([request, target, expectedSize, cancellation = stop, onBlock, pauseMs = retryPauseMs]
    {
        // A passing failure is tried again, twice at most, after a pause that grows; a refusal
        // (4xx, an expired session) is reported at once.
        Download result;

        for (int attempt = 0; attempt < downloadAttempts; ++attempt)
        {
            if (attempt > 0 && ! cancellation->pauseUnlessCancelled (pauseMs * attempt))
            {
                result.error = ServiceError::of (ServiceError::Kind::cancelled, "cancelled");
                break;
            }

            result = downloadOnce (request, target, expectedSize, onBlock);

            if (result.ok || ! result.passing)
                break;

            if (attempt + 1 < downloadAttempts)
                log ("download " + target.getFileName() + " -> " + result.error.message + " (trying again)");
        }

        log ("download " + target.getFileName() + " -> " + (result.ok ? juce::String ("ok") : result.error.message));
        return result;
    },
    [target, callback = std::move (callback), mark = markOf (token)] (const Download& result)
    {
        callback (result.ok, target, result.error.askedBy (mark));
    });
    return stop;
}

void ApiClient::fetchExtract (const StorePack& pack, std::function<void (bool, const juce::File&)> callback)
{
    // Named by the id's bytes in hexadecimal, as the kept lists are: every id names a file of its
    // own ("a/b" and "ab" too), always inside the folder.
    const auto extracts = supportFolder ("Caches").getChildFile ("extracts");
    const auto target = extracts.getChildFile (Folders::hexName ("extract-", pack.id) + ".mp3");

    if (target.existsAsFile() && target.getSize() > 1000)
    {
        callback (true, target);
        return;
    }

    // The address comes from the catalogue: only web addresses are fetched, never local files.
    const auto scheme = Uri::schemeOf (pack.extract);
    const auto fetchable = scheme == "http" || scheme == "https";
    auto request = HttpRequest::get (pack.extract, {}, 15000);
    request.cancellation = transfers;

    runInBackground<bool> ([request, target, fetchable]
    {
        const auto part = SoundPaths::partFileFor (target);
        juce::int64 written = 0;
        const auto status = fetchable ? request.fetchToFile (part, written) : 0;
        const auto ok = status == 200 && written > 1000 && Folders::replaceFile (part, target);

        // A cut or too short answer is no extract: nothing of it stays in the cache.
        if (! ok)
            part.deleteFile();

        log ("extract " + target.getFileName() + " -> " + juce::String (status));
        return ok;
    },
    [target, callback = std::move (callback)] (const bool& ok)
    {
        callback (ok, target);
    });
}

//==============================================================================
namespace
{
    constexpr juce::int64 uploadPartSize = 8388608;

    struct Upload
    {
        juce::String reference;
        ServiceError error;
    };
}

void ApiClient::uploadInstrumental (const juce::File& file, std::function<void (float)> progress,
                                    std::function<void (bool, const juce::String&, const ServiceError&)> done)
{
    const auto endpoint = url;
    const auto session = token;
    const auto cancellation = transfers;
    auto flag = alive;

    auto postProgress = [progress, flag] (float value)
    {
        postWhileAlive (flag, [progress, value] { progress (value); });
    };

    runInBackground<Upload> ([file, endpoint, session, cancellation, postProgress]
    {
        using Kind = ServiceError::Kind;
        Upload result;
        const auto size = juce::jmax ((juce::int64) 0, file.getSize());
        const auto total = juce::jmax ((juce::int64) 1, (size + uploadPartSize - 1) / uploadPartSize);
        const auto id = juce::Uuid().toString();
        juce::FileInputStream in (file);

        if (! file.existsAsFile() || ! in.openedOk())
            result.error = ServiceError::of (Kind::local, "Can't read this file.");

        bool complete = false;

        // Stopped by the owner between parts or attempts, or inside a part (its connection is
        // cancelled): nothing more is sent.
        const auto stopped = [&cancellation] { return cancellation->isCancelled(); };

        for (juce::int64 index = 0; index < total && ! result.error.failed() && in.openedOk() && ! stopped(); ++index)
        {
            juce::MemoryBlock chunk;
            in.setPosition (index * uploadPartSize);
            in.readIntoMemoryBlock (chunk, (ssize_t) uploadPartSize);

            const auto address = endpoint + "?r=brief/fichier&envoi=" + id + "&partie=" + juce::String (index)
                               + "&total=" + juce::String (total) + "&nom=" + Endpoint::escape (file.getFileName());
            auto request = HttpRequest::rawPost (address, session, std::move (chunk), 60000);
            request.cancellation = cancellation;
            bool accepted = false;

            for (int attempt = 0; attempt < 3 && ! accepted && ! result.error.failed() && ! stopped(); ++attempt)
            {
                const auto response = request.fetchText();
                const auto answer = Json::parse (response.text);

                if (response.status == 200)
                {
                    accepted = true;
                    if ((bool) answer.getProperty ("complet", false))
                    {
                        complete = true;
                        result.reference = answer.getProperty ("fichier", {}).toString();
                    }
                }
                else if (response.status == 400 || response.status == 401)
                {
                    const auto message = answer.getProperty ("message", {}).toString();
                    result.error = ServiceError::of (response.status == 401 ? Kind::sessionExpired : Kind::http,
                                                     message.isNotEmpty() ? message : juce::String ("Upload refused."), response.status);
                }
            }

            if (stopped())
                break;

            if (! accepted && ! result.error.failed())
                result.error = ServiceError::of (Kind::network, "Upload failed: check your connection.");

            postProgress ((float) (index + 1) / (float) total);
        }

        if (stopped() && ! complete)
            result.error = ServiceError::of (Kind::cancelled, "cancelled");
        else if (! result.error.failed() && ! complete)
            result.error = ServiceError::of (Kind::unreadable, "Upload failed.");

        log ("upload instrumental " + juce::String (size / 1048576) + " MB -> " + (! result.error.failed() ? juce::String ("ok") : result.error.message));
        return result;
    },
    [done = std::move (done), mark = markOf (session)] (const Upload& result)
    {
        done (! result.error.failed(), result.reference, result.error.askedBy (mark));
    });
}

//==============================================================================
void ApiClient::fetchLatestVersion (std::function<void (const juce::String&)> callback)
{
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
