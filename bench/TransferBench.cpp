// Transfers against the stand-in service, run as its own process on 127.0.0.1:
//  - a 100 MB sound through ApiClient::fetchSound, against curl fetching the same address;
//  - a 200 MB instrumental through ApiClient::uploadInstrumental, against curl posting the same
//    8 MiB parts one after the other, with the client's peak memory above idle.
// Prints the figures. Usage: divova_transfer_bench [STANDIN_BINARY]
#include "ProcessMemory.h"
#include "Smoke.h"
#include "service/ApiClient.h"
#include "StandInProcess.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>

namespace
{
    // Decimal megabytes: the sizes and the MB/s figures count in 1,000,000 bytes, while the upload
    // parts are 8 MiB (8,388,608 bytes).
    constexpr juce::int64 mb = 1000 * 1000;

    double seconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

    // Waits by running the message loop in 5 ms slices, so that answers arriving on this thread
    // are delivered while main stands still. The condition is checked between slices, so a
    // measured time can run over by about one slice. It has no time limit: a request has to
    // answer, even with a failure, for the wait to end.
    void pump (const std::function<bool()>& done)
    {
        while (! done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }



    // The fixed seed gives the same bytes on every run. Blocks of 1 MiB keep the memory needed
    // small whatever the size.
    juce::File randomFile (const juce::File& file, juce::int64 size)
    {
        juce::FileOutputStream out (file);
        out.truncate();
        juce::Random random (1);
        juce::HeapBlock<char> block (1 << 20);
        for (juce::int64 written = 0; written < size; written += 1 << 20)
        {
            random.fillBitsRandomly (block.get(), 1 << 20);
            // The last block is cut to what is left: for 200,000,000 bytes, 190 full blocks and
            // then 770,560 bytes.
            out.write (block.get(), (size_t) juce::jmin<juce::int64> (1 << 20, size - written));
        }
        return file;
    }

    // Blocks until curl exits, for ten minutes at most. The 0 asks for no output pipes, so curl
    // can't stall on one that nobody reads. Success is exit code 0, which with the callers' -f
    // option excludes HTTP error statuses too.
    bool runCurl (const juce::StringArray& args)
    {
        juce::ChildProcess curl;
        return curl.start (args, 0) && curl.waitForProcessToFinish (600000) && curl.getExitCode() == 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::String standinBinary = argc > 1 ? argv[1] : DIVOVA_STANDIN_BINARY;

    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    folder.createDirectory();
    for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_CACHE_HOME", "/.cache" },
                              { "XDG_STATE_HOME", "/.state" }, { "XDG_DATA_HOME", "/.data" } })
        ::setenv (name, (folder.getFullPathName() + sub).toRawUTF8(), 1);

    const auto sound = randomFile (folder.getChildFile ("big.wav"), sized (100 * mb, 2 * mb));
    // The smoke size stays above one part (9,000,000 against 8,388,608 bytes), so even a smoke run
    // uploads in two parts.
    const auto instrumental = randomFile (folder.getChildFile ("instrumental.wav"), sized (200 * mb, 9 * mb));

    StandInProcess standin;
    // Port 0 lets the system pick a free one, which start() learns from the printed address. The
    // sound file has to be written by now, as its path is handed over here.
    if (! standin.start ({ standinBinary, "--port", "0", "--code", "111111", "--data", folder.getChildFile ("standin").getFullPathName(),
                           "--extra-sound", sound.getFullPathName() }))
    {
        std::cerr << "the stand-in service did not start: " << standinBinary << "\n";
        return 1;
    }
    ::setenv ("DIVOVA_TOVEL_API", standin.endpoint.toRawUTF8(), 1);

    ApiClient api;
    bool signedIn = false, answered = false;
    // Two flags, so that a refused sign-in also ends the wait and is told apart from one still
    // pending.
    api.verifyCode ("bench@example.com", "111111", [&] (bool ok, const juce::var&, const ServiceError&) { signedIn = ok; answered = true; });
    pump ([&] { return answered; });
    if (! signedIn)
    {
        std::cerr << "sign-in failed\n";
        return 1;
    }

    // ---- connections: the catalogue, the owned packs, one pack's sounds, and each of them ----
    {
        auto connections = [&]
        {
            auto in = juce::URL (standin.endpoint.upToLastOccurrenceOf ("/", true, false) + "standin/connections")
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));
            return in != nullptr ? in->readEntireStreamAsString().getIntValue() : -1;
        };

        int requests = 0, succeeded = 0, finished = 0;
        const auto before = connections();
        // Starts a request with a callback that counts its end, good or bad. The batch is over
        // when finished catches up with requests, so requests goes up before the start.
        const auto ask = [&] (auto&& start) { ++requests; start ([&] (bool good) { succeeded += good ? 1 : 0; ++finished; }); };
        ask ([&] (auto cb) { api.fetchCatalogue ([cb] (bool ok, const juce::Array<StorePack>&, const ServiceError&) { cb (ok); }); });

        std::optional<juce::Array<Sound>> sounds;
        Pack velours;
        velours.id = "velours";
        velours.name = "Velours";
        ask ([&] (auto cb) { api.fetchSounds (velours.id, [&, cb] (bool ok, const juce::Array<Sound>& list, const ServiceError&)
        {
            sounds = list;
            cb (ok);
        }); });
        // Both first requests must be back: the list is read just below, and it is set even when
        // its request failed.
        pump ([&] { return sounds.has_value() && finished == requests; });

        // All the sounds are requested at once, without waiting in between, so that they compete
        // for the client's connections.
        for (const auto& s : *sounds)
            ask ([&] (auto cb) { api.fetchSound (velours, s, [cb] (bool ok, const juce::File&, const ServiceError&) { cb (ok); }); });
        pump ([&] { return finished == requests; });

        const auto used = connections() - before;
        std::printf ("connections: %d requests (%d ok) over %d new connections; goal <= pool size %d + 2%s\n",
                     requests, succeeded, used, ApiClient::poolThreads, used <= ApiClient::poolThreads + 2 ? "" : "  [OVER]");
    }

    // ---- download ----
    Pack pack;
    pack.id = "extra";
    pack.name = "Extra";
    Sound extra;
    extra.path = "Extra/big.wav";
    extra.size = sound.getSize();

    // Empty until the answer comes, then true or false: the wait ends on a failure as well.
    std::optional<bool> downloaded;
    auto start = seconds();
    api.fetchSound (pack, extra, [&] (bool ok, const juce::File&, const ServiceError&) { downloaded = ok; });
    pump ([&] { return downloaded.has_value(); });
    const auto clientDownload = seconds() - start;

    const auto address = api.url + "?r=son&id=extra&chemin=" + Endpoint::escape (extra.path);
    start = seconds();
    const bool curlDownloaded = runCurl ({ "curl", "-sf", "-o", folder.getChildFile ("curl.wav").getFullPathName(),
                                           "-H", "Authorization: Bearer " + api.token, "-H", "X-Auth-Token: " + api.token, address });
    const auto curlDownload = seconds() - start;

    std::printf ("download 100 MB: client %.2f s (%.0f MB/s), curl %.2f s (%.0f MB/s), client/curl time %.2f%s\n",
                 clientDownload, 100 / clientDownload, curlDownload, 100 / curlDownload, clientDownload / curlDownload,
                 *downloaded && curlDownloaded ? "" : "  [FAILED]");

    // ---- upload ----
    const auto idle = ProcessMemory::status ("VmRSS:");
    // The idle figure is taken first, then the peak starts over, so that the download's own peak
    // doesn't count towards the upload's.
    ProcessMemory::resetPeak();
    std::optional<bool> uploaded;
    start = seconds();
    api.uploadInstrumental (instrumental, [] (float) {}, [&] (bool ok, const juce::String&, const ServiceError&) { uploaded = ok; });
    pump ([&] { return uploaded.has_value(); });
    const auto clientUpload = seconds() - start;
    // Read before the splitting below, whose 8 MiB buffer would otherwise raise the peak.
    const auto peak = ProcessMemory::status ("VmHWM:");

    // curl posting the same parts, split beforehand.
    constexpr juce::int64 partSize = 8388608;
    // Rounded up, so that a shorter last part counts: 200,000,000 bytes make 24 parts, the last of
    // 7,062,016 bytes.
    const auto total = (int) ((instrumental.getSize() + partSize - 1) / partSize);
    juce::FileInputStream in (instrumental);
    juce::HeapBlock<char> block ((size_t) partSize);
    for (int i = 0; i < total; ++i)
    {
        const auto n = in.read (block.get(), (int) partSize);
        folder.getChildFile ("part" + juce::String (i)).replaceWithData (block.get(), (size_t) n);
    }

    bool curlUploaded = true;
    start = seconds();
    // One curl process per part, so its time includes starting each of them. The parts share one
    // upload identifier and are numbered from 0 to total - 1; after a failure the rest are
    // skipped.
    for (int i = 0; i < total; ++i)
        curlUploaded = curlUploaded && runCurl ({ "curl", "-sf", "-o", "/dev/null", "-H", "Authorization: Bearer " + api.token,
                                                  "-H", "X-Auth-Token: " + api.token, "-H", "Content-Type: application/octet-stream",
                                                  "--data-binary", "@" + folder.getChildFile ("part" + juce::String (i)).getFullPathName(),
                                                  api.url + "?r=brief/fichier&envoi=0123456789abcdef0123456789abcdef&partie=" + juce::String (i)
                                                      + "&total=" + juce::String (total) + "&nom=curl.wav" });
    const auto curlUpload = seconds() - start;

    std::printf ("upload 200 MB in %d parts: client %.2f s (%.0f MB/s), curl %.2f s (%.0f MB/s), client/curl time %.2f%s\n",
                 total, clientUpload, 200 / clientUpload, curlUpload, 200 / curlUpload, clientUpload / curlUpload,
                 *uploaded && curlUploaded ? "" : "  [FAILED]");
    std::printf ("upload peak memory above idle: %.1f MB (idle %.1f MB)\n", (double) (peak - idle) / mb, (double) idle / mb);

    folder.deleteRecursively();
    // Only the four transfers decide the exit code; the connection goal, the times and the memory
    // are just printed.
    return *downloaded && curlDownloaded && *uploaded && curlUploaded ? 0 : 1;
}
