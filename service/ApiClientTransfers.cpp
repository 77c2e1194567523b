#include "service/ApiClient.h"

#include "service/Cancellation.h"
#include "service/DiskFault.h"
#include "service/DownloadIndex.h"
#include "service/Endpoint.h"
#include "service/HttpRequest.h"
#include "service/Json.h"
#include "service/SoundPaths.h"
#include "service/Uri.h"
#include "platform/Folders.h"

// The client's file transfers: sounds downloaded with retries through a part file, with progress
// and a stop of their own; store previews cached; instrumentals uploaded in parts. Each runs on
// the client's pool with copies of what it needs, and answers on the message thread while the
// client lives.

namespace
{
    struct Download
    {
        bool ok = false;
        ServiceError error;
        bool passing = false;   // a failure another attempt may not meet (no answer, a cut body, a 5xx)
    };

    // One attempt at a sound: into its part file, moved over the target only when whole.
    Download downloadOnce (const HttpRequest& request, const juce::File& target, juce::int64 expectedSize,
                           const HttpRequest::Progress& progress)
    {
        using Kind = ServiceError::Kind;
        constexpr auto during = ServiceError::During::download;
        Download result;
        Folders::removeStaleParts (target.getParentDirectory());
        const auto part = SoundPaths::partFileFor (target);
        juce::int64 written = 0;
        HttpRequest::FileFault fault;
        const auto status = request.fetchToFile (part, written, progress, &fault);

        if (request.isCancelled())
        {
            part.deleteFile();
            result.error = ServiceError::of (Kind::cancelled, during);
        }
        else if (status == 200 && fault.diskError != 0)
        {
            // The disk refused it: another attempt would meet the same disk.
            part.deleteFile();
            result.error = DiskFault::fromErrno (fault.diskError, fault.folder, during);
        }
        else if (status == 200 && fault.tooSlow)
        {
            // All but stopped: trying again would hold the slot as long once more.
            part.deleteFile();
            result.error = ServiceError::of (Kind::tooSlow, during, status);
        }
        else if (status == 200)
        {
            // A listed size that the body does not match means a cut transfer, not a sound.
            const auto complete = written > 44 && (expectedSize <= 0 || written == expectedSize);
            result.ok = complete && Folders::replaceFile (part, target);

            if (complete && ! result.ok)
            {
                result.error = DiskFault::probe (target.getParentDirectory(), during);
                part.deleteFile();
            }
            else if (! result.ok)
            {
                part.deleteFile();
                // A transfer cut short of its announced length is passing, and so is a body that
                // ends short of the listed size with no length announced: the connection closed
                // early. A whole answer of another size than listed is what the service holds.
                const auto cut = written < 0 || (fault.announced < 0 && expectedSize > 0 && written < expectedSize);
                result.error = ServiceError::of (cut ? Kind::network : Kind::unreadable, during, status);
                result.passing = cut;
            }
        }
        else
        {
            result.error = ServiceError::of (status == 401 ? Kind::sessionExpired : status == 0 ? Kind::network : Kind::http,
                                             during, status);
            result.passing = status == 0 || status >= 500;
        }

        return result;
    }
}

std::shared_ptr<Cancellation> ApiClient::fetchSound (const Pack& pack, const Sound& sound, FileCallback callback,
                                                    std::function<void (float)> progress)
{
    const auto target = localFileFor (pack, sound);

    if (target == juce::File())
    {
        log ("download " + sound.path.fromLastOccurrenceOf ("/", false, false) + " -> Download failed.");
        callback (false, target, ServiceError::of (ServiceError::Kind::local, ServiceError::During::download));
        return {};
    }

    if (target.existsAsFile() && target.getSize() == sound.size)
    {
        callback (true, target, {});
        return {};
    }

    // A sound that cannot fit on the disk is not asked for.
    if (const auto free = DiskFault::nearestExisting (target.getParentDirectory()).getBytesFreeOnVolume();
        sound.size > 0 && free > 0 && free < sound.size)
    {
        const auto error = ServiceError::onDisk (ServiceError::Kind::diskFull, ServiceError::During::download, target.getParentDirectory());
        log ("download " + target.getFileName() + " -> " + error.logText());
        callback (false, target, error);
        return {};
    }

    auto request = HttpRequest::get (url + "?r=son&id=" + Endpoint::escape (pack.id) + "&chemin=" + Endpoint::escape (sound.path), token, 20000);
    request.slowestBytesPerSecond = slowestDownloadBytesPerSecond;
    request.slowWindowMs = slowDownloadWindowMs;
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

    runInBackground<Download> ([request, target, expectedSize, cancellation = stop, onBlock, pauseMs = retryPauseMs,
                                library = Folders::soundLibrary(), packId = pack.id, soundPath = sound.path]
    {
        // A passing failure is tried again, twice at most, after a pause that grows; a refusal
        // (4xx, an expired session) is reported at once.
        Download result;

        for (int attempt = 0; attempt < downloadAttempts; ++attempt)
        {
            if (attempt > 0 && ! cancellation->pauseUnlessCancelled (pauseMs * attempt))
            {
                result.error = ServiceError::of (ServiceError::Kind::cancelled, ServiceError::During::download);
                break;
            }

            result = downloadOnce (request, target, expectedSize, onBlock);

            if (result.ok || ! result.passing)
                break;

            if (attempt + 1 < downloadAttempts)
                log ("download " + target.getFileName() + " -> " + result.error.logText() + " (trying again)");
        }

        // The file is this pack's, whichever packs share its folder.
        if (result.ok)
            DownloadIndex::record (library, packId, soundPath, target);
        log ("download " + target.getFileName() + " -> " + (result.ok ? juce::String ("ok") : result.error.logText()));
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

std::shared_ptr<Cancellation> ApiClient::uploadInstrumental (const juce::File& file, std::function<void (float)> progress,
                                                             std::function<void (bool, const juce::String&, const ServiceError&)> done)
{
    const auto endpoint = url;
    const auto session = token;
    const auto cancellation = transfers->child();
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
            result.error = ServiceError::of (Kind::local, ServiceError::During::upload);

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
                                                     ServiceError::During::upload, response.status, message);
                }
            }

            if (stopped())
                break;

            if (! accepted && ! result.error.failed())
                result.error = ServiceError::of (Kind::network, ServiceError::During::upload);

            postProgress ((float) (index + 1) / (float) total);
        }

        if (stopped() && ! complete)
            result.error = ServiceError::of (Kind::cancelled, ServiceError::During::upload);
        else if (! result.error.failed() && ! complete)
            result.error = ServiceError::of (Kind::unreadable, ServiceError::During::upload);

        log ("upload instrumental " + juce::String (size / 1048576) + " MB -> " + (! result.error.failed() ? juce::String ("ok") : result.error.logText()));
        return result;
    },
    [done = std::move (done), mark = markOf (session)] (const Upload& result)
    {
        done (! result.error.failed(), result.reference, result.error.askedBy (mark));
    });
    return cancellation;
}
