/*
 * Runs the client's transfers (sounds, extracts, uploads and the version file) against a web
 * server on this machine, and checks the folders, names and disk space they depend on. A test
 * gives the server its handlers, starts the client and calls it; most answers come back through
 * the message loop, so the test pumps it with runUntil until a flag is set. What happened is then
 * read from four places: the callback's result, the requests the server recorded, the files on
 * disk and the log. Handlers run on the server's threads, which is why most counters they share
 * with a test are atomic or behind a mutex.
 */
#include "support/ClientFixture.h"
#include "support/SmallDisk.h"
#include "platform/Folders.h"
#include "service/Session.h"
#include "service/Language.h"
#include "platform/WebOpener.h"
#include "service/DiskFault.h"
#include "service/DiskUsage.h"
#include "service/SoundPaths.h"

#include <atomic>
#include <map>
#include <set>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace
{
    // Mostly the number of bytes is what matters, as the client compares it with the listed size.
    std::string bytes (size_t n, char c = 'a') { return std::string (n, c); }

    // Sets the interface language for a while and puts English back afterwards.
    struct Language
    {
        explicit Language (bool french) { Lang::fr = french; }
        // Returns to English whatever was set before, so these objects are not meant to be nested.
        ~Language() { Lang::fr = false; }
    };

    // The separate done flag tells a request that failed from one that has not been answered yet.
    struct Fetched
    {
        bool done = false, ok = false;
        juce::File file;
        ServiceError error;
    };

    // Counts only the requests for a sound, told by r=son in the query, so that another call the
    // client makes does not upset the totals.
    int soundRequests (LocalServer& server)
    {
        int n = 0;
        for (const auto& r : server.recorded())
            n += r.query.find ("r=son") != std::string::npos ? 1 : 0;
        return n;
    }
}

struct Downloads : ClientFixture
{
    // Turns the callback into a return value by pumping messages until it has come. A sound that
    // is already on disk answers inside the call, and the wait then ends at once. The long limit
    // leaves room for the client's retries and the pauses between them.
    Fetched fetch (const Pack& pack, const Sound& sound)
    {
        Fetched f;
        api->fetchSound (pack, sound, [&f] (bool ok, const juce::File& file, const ServiceError& error) { f = { true, ok, file, error }; });
        EXPECT_TRUE (runUntil ([&] { return f.done; }, 30000));
        return f;
    }

    // The size is the one the pack lists, which the client holds the received file against; 0
    // stands for a sound whose size is not listed.
    static Sound sound (const juce::String& path, juce::int64 size)
    {
        Sound s;
        s.path = path;
        s.size = size;
        return s;
    }

    // The id goes into the request, while the name gives the folder on disk, with the id taking
    // its place when the name cannot be used.
    static Pack pack (const juce::String& id, const juce::String& name)
    {
        Pack p;
        p.id = id;
        p.name = name;
        return p;
    }
};

TEST_F (Downloads, SoundsLandInTheirPackFolderThroughAPartFile)
{
    server.on ("GET", "/api.php", [] (const httplib::Request& req, httplib::Response& res)
    {
        const auto path = req.get_param_value ("chemin");
        if (path == "missing.wav") { res.status = 404; return; }
        // Its 40 bytes are exactly what the table below lists, yet the download must fail: a
        // matching size does not save a body this small.
        if (path == "tiny.wav")    { res.set_content (bytes (40), "audio/wav"); return; }
        if (path == "cut.wav")     { res.set_content (bytes (500), "audio/wav"); return; }   // listed as 1000
        if (path == "expired.wav") { res.status = 401; return; }
        res.set_content (bytes (1000, 'w'), "audio/wav");
    });
    startClient();

    // The slash and the colon cannot stay in a folder name. They are dropped and not replaced,
    // which gives "SoulR&B Vol. 1".
    const auto soul = pack ("p9", "Soul/R&B: Vol. 1");
    const auto ok = fetch (soul, sound ("Chorus/Lead Dry.wav", 1000));
    ASSERT_TRUE (ok.ok) << ok.error;
    EXPECT_EQ (ok.file, Folders::soundLibrary().getChildFile ("SoulR&B Vol. 1/Chorus/Lead Dry.wav"));
    EXPECT_EQ (ok.file.getSize(), 1000);
    // The sound is written under a part name first, and nothing of that name may be left once it
    // is complete.
    EXPECT_TRUE (ok.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty());
    EXPECT_TRUE (readLog().contains ("download Lead Dry.wav -> ok"));
    // The path goes out as the pack lists it, with its subfolder and space; the cleaning of names
    // concerns the disk alone.
    EXPECT_EQ (server.recorded()[0].query, "chemin=Chorus/Lead Dry.wav&id=p9&r=son");
    EXPECT_EQ (header (server.recorded()[0], "X-Auth-Token"), "tok-1");

    // A pack without a name is filed under its id, and the space in the id is kept.
    EXPECT_EQ (api->localFileFor (pack ("p 2", ""), sound ("a.wav", 1)).getParentDirectory().getFileName(), "p 2");

    // Each way to fail must leave neither the sound nor a part file behind. The word "expired:"
    // comes from describe, which marks the errors that end the session.
    struct Case { const char* path; juce::int64 size; const char* error; };
    for (const auto& c : { Case { "missing.wav", 10, "Download failed (404)." },
                           Case { "tiny.wav", 40, "Download failed." },
                           Case { "cut.wav", 1000, "Download failed." },
                           Case { "expired.wav", 10, "expired: Session expired." } })
    {
        const auto failed = fetch (soul, sound (c.path, c.size));
        EXPECT_FALSE (failed.ok) << c.path;
        EXPECT_EQ (describe (failed.error), c.error) << c.path;
        EXPECT_FALSE (failed.file.exists()) << c.path;
        // Searched through all subfolders, because a part file lies beside the sound it will
        // become and not at the top of the library.
        EXPECT_TRUE (Folders::soundLibrary().findChildFiles (juce::File::findFiles, true, "*.part").isEmpty()) << c.path;
    }

    // Nothing is expected to listen on this port, so the connection itself fails and the message
    // carries status 0.
    api->url = "http://127.0.0.1:1/api.php";
    EXPECT_EQ (errorText (fetch (soul, sound ("x.wav", 10)).error), "Download failed (0).");
}

TEST_F (Downloads, PassingFailuresAreTriedTwiceMoreAfterAPauseRefusalsAtOnce)
{
    // Guards the counts below, which the server's threads write while the test reads them.
    std::mutex mutex;
    std::map<std::string, int> asked;
    server.on ("GET", "/api.php", [&] (const httplib::Request& req, httplib::Response& res)
    {
        const auto path = req.get_param_value ("chemin");
        int n = 0;
        {
            // Held for the count alone and released before the answer is built.
            const std::lock_guard<std::mutex> lock (mutex);
            n = ++asked[path];
        }
        // A name starting with "always" fails at every request, the others during their first two.
        // So "twice503.wav" gets 503, 503 and then the whole sound, while "missing.wav" matches
        // neither kind of failure and goes on to its 404.
        const auto failing = path.rfind ("always", 0) == 0 || n <= 2;
        if (failing && path.find ("503") != std::string::npos) { res.status = 503; return; }
        if (failing && path.find ("cut") != std::string::npos)
        {
            // 1000 bytes announced, 500 sent, then the connection drops.
            res.set_content_provider (1000, "audio/wav", [] (size_t offset, size_t, httplib::DataSink& sink)
            {
                // The provider writes half of the promised bytes and then returns false, which
                // makes the server drop the connection with the body unfinished.
                return offset == 0 && sink.write (bytes (500).data(), 500) && false;
            });
            return;
        }
        if (path == "missing.wav") { res.status = 404; return; }
        if (path == "expired.wav") { res.status = 401; return; }
        res.set_content (bytes (1000, 'w'), "audio/wav");
    });
    startClient();
    const auto soul = pack ("p9", "Soul");
    // Takes the same lock as the handler, and gives 0 for a path that was never asked for.
    const auto requestsFor = [&] (const std::string& path)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return asked[path];
    };

    // Three requests are the first attempt and two retries. A 503 or a broken connection may pass,
    // so it is worth asking again; a 404 or a 401 would be the same the next time and ends after
    // one.
    struct Case { const char* path; bool ok; int requests; const char* error; };
    for (const auto& c : { Case { "twice503.wav", true, 3, "" },
                           Case { "twicecut.wav", true, 3, "" },
                           Case { "always503.wav", false, 3, "Download failed (503)." },
                           Case { "alwayscut.wav", false, 3, "Download failed." },
                           Case { "missing.wav", false, 1, "Download failed (404)." },
                           Case { "expired.wav", false, 1, "expired: Session expired." } })
    {
        const auto started = juce::Time::getMillisecondCounter();
        const auto result = fetch (soul, sound (c.path, 1000));
        const auto took = juce::Time::getMillisecondCounter() - started;

        EXPECT_EQ (result.ok, c.ok) << c.path;
        EXPECT_EQ (describe (result.error), c.error) << c.path;
        EXPECT_EQ (requestsFor (c.path), c.requests) << c.path;
        // A missing file counts as 0 bytes, so one line checks both that a success is complete and
        // that a failure left nothing.
        EXPECT_EQ (result.file.existsAsFile() ? result.file.getSize() : 0, c.ok ? 1000 : 0) << c.path;
        EXPECT_TRUE (Folders::soundLibrary().findChildFiles (juce::File::findFiles, true, "*.part").isEmpty()) << c.path;
        if (c.requests == 3)
        {
            // Three attempts have two pauses between them. Together they must last at least three
            // times the base pause, so two pauses of the base length would not be enough: the wait
            // has to grow.
            EXPECT_GE (took, (juce::uint32) (ApiClient::defaultRetryPauseMs * 3)) << c.path << ": the pauses";
        }
    }

    // A client that goes away during a pause stops there: nothing more is asked. The pause is long,
    // so that a client waiting for its end shows as a hang.
    api->retryPauseMs = 8000;
    // The client is destroyed before this can be answered, so a call of this callback, even a late
    // one, is a failure.
    api->fetchSound (soul, sound ("always503-again.wav", 1000), [] (bool, const juce::File&, const ServiceError&) { ADD_FAILURE(); });
    // Waits for the first request to reach the server, so that the client is closed after its
    // attempt and not before it began.
    ASSERT_TRUE (runUntil ([&] { return requestsFor ("always503-again.wav") == 1; }));
    const auto closing = juce::Time::getMillisecondCounter();
    api.reset();
    // Half the pause set above: far more than closing needs, yet too short for a client that
    // sleeps to the end.
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 4000u) << "closing waited for the pause";
    // Leaves time, with messages running, for a stray request or callback to show itself.
    runFor (ApiClient::defaultRetryPauseMs * 2);
    EXPECT_EQ (requestsFor ("always503-again.wav"), 1);
}

TEST_F (Downloads, ARightSizedLocalCopyIsUsedAtOnceAndAWrongSizeIsFetchedAgain)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content (bytes (1000), "audio/wav"); });
    startClient();

    const auto p = pack ("p1", "Pack");
    const auto local = api->localFileFor (p, sound ("Verse/One.wav", 1000));
    local.getParentDirectory().createDirectory();
    // Exactly the listed size, which is what makes the client take the file as good; its content
    // differs from what the server sends and is not compared.
    local.replaceWithText (juce::String::repeatedString ("z", 1000));
    // Taken before the call, to show that using a local copy writes nothing to the log.
    const auto logBefore = readLog();

    bool calledInside = false;
    // There is no wait after this call: the flag can be true on the next line only if the callback
    // ran inside fetchSound.
    api->fetchSound (p, sound ("Verse/One.wav", 1000), [&] (bool ok, const juce::File&, const ServiceError&) { calledInside = ok; });
    EXPECT_TRUE (calledInside) << "a good local copy answers before fetchSound returns";
    runFor (100);
    EXPECT_EQ (soundRequests (server), 0);
    EXPECT_EQ (readLog(), logBefore);

    // The copy on disk holds 1000 bytes, so neither size accepts it. The server sends 1000 as
    // well, so both downloads fail in turn.
    for (const auto size : { 999, 1001 })
    {
        EXPECT_TRUE (fetch (p, sound ("Verse/One.wav", size)).ok == (size == 1000));
    }
    // One request for each size. The body was complete by the length it announced, so the mismatch
    // is not taken for a broken transfer and is not tried again.
    EXPECT_EQ (soundRequests (server), 2);
}

TEST_F (Downloads, HostilePathsNeverLeaveThePackFolderAndSendNothing)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content (bytes (1000), "audio/wav"); });
    startClient();

    // The paths below climb out of the folder, start from a root or a drive, use backslashes, or
    // have an empty or "." segment.
    const auto p = pack ("p1", "Pack");
    // A path ending in "/" or with an empty segment would be saved as a file where a folder is
    // meant (a file "Chorus" that blocks the pack's folder Chorus).
    for (const auto* path : { "../../escape.wav", "Verse/../../escape.wav", "/etc/passwd", "C:\\x.wav", "c:/x.wav", "a\\..\\..\\b.wav", "",
                              "Chorus/", "Chorus//Lead.wav", "Chorus/./Lead.wav", "/" })
    {
        const auto result = fetch (p, sound (path, 1000));
        EXPECT_FALSE (result.ok) << path;
        EXPECT_EQ (errorText (result.error), "Download failed.") << path;
        // An empty File means that the path has no place on disk, so a caller must check for it
        // before using the result.
        EXPECT_EQ (api->localFileFor (p, sound (path, 1000)), juce::File()) << path;
    }

    // Each path is refused before the server is asked, not merely before the file is saved.
    EXPECT_EQ (soundRequests (server), 0);
    EXPECT_FALSE (SoundPaths::packFolder (Folders::soundLibrary(), p).getChildFile ("Chorus").existsAsFile());
    EXPECT_FALSE (Folders::soundLibrary().getChildFile ("escape.wav").exists());
    // The two checks cover both heights the climbing paths could reach: one step up from the pack
    // is the library, two steps its parent.
    EXPECT_FALSE (Folders::soundLibrary().getParentDirectory().getChildFile ("escape.wav").exists());
}

TEST_F (Downloads, AFullDiskOrAFolderThatCannotBeWrittenIsToldAsSuchAndNotRetried)
{
    server.on ("GET", "/api.php", [] (const httplib::Request& req, httplib::Response& res)
    {
        res.set_content (bytes (req.get_param_value ("chemin") == "Big.wav" ? 1000000 : 100000), "audio/wav");
    });
    startClient();
    const auto library = Folders::soundLibrary();
    const auto soul = pack ("p9", "Soul");
    const auto folder = SoundPaths::packFolder (library, soul);
    int counted = 0;
    // Gives the sound requests made since its last call and moves the mark forward, so it must be
    // called once per check. Here the first sound gives 1, "Two.wav" gives 0 as nothing was sent,
    // and "Big.wav" gives 1 again.
    const auto requestsBefore = [&] { const auto now = soundRequests (server); return now - std::exchange (counted, now); };
    const auto nothingLeft = [&] { return library.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty(); };

    {
        // A library of 160 KB: the first sound fits, the second no longer does, and one of no
        // listed size finds out as it is written.
        const auto disk = MountedFolder::small (library, 160 * 1024);
        SKIP_UNLESS_MOUNTED (disk);

        // Takes 100000 of the 163840 bytes, which leaves less than 64000 for the sounds that
        // follow.
        EXPECT_TRUE (fetch (soul, sound ("One.wav", 100000)).ok);
        EXPECT_EQ (requestsBefore(), 1);

        // The listed size decides when the lack of space is noticed: with one, it is compared with
        // the free space before asking; with 0 there is nothing to compare, and the fault appears
        // during the write.
        struct Case { const char* path; juce::int64 size; int requests; };
        for (const auto& c : { Case { "Two.wav", 100000, 0 },   // known not to fit: not even asked for
                               Case { "Big.wav", 0, 1 } })      // the write is refused: asked once, never again
        {
            const auto failed = fetch (soul, sound (c.path, c.size));
            EXPECT_FALSE (failed.ok) << c.path;
            EXPECT_EQ (failed.error.kind, ServiceError::Kind::diskFull) << c.path << " " << failed.error;
            EXPECT_EQ (errorText (failed.error), "Not enough space on the disk.") << c.path;
            // Taken for a lost connection, a full disk would put the session offline although the
            // service answers.
            EXPECT_FALSE (Session::meansOffline (failed.error)) << "a full disk is no network fault";
            EXPECT_EQ (requestsBefore(), c.requests) << c.path;
            EXPECT_FALSE (failed.file.exists()) << c.path;
            EXPECT_TRUE (nothingLeft()) << c.path;
            EXPECT_TRUE (readLog().contains (juce::String ("download ") + c.path + " -> Not enough space on the disk.")) << c.path;
        }
        {
            // In a block of its own, so that English is back for the checks after it.
            const Language french (true);
            EXPECT_EQ (errorText (fetch (soul, sound ("Two.wav", 100000)).error), "Pas assez d'espace sur le disque.");
        }
    }

    // A library that cannot be written into: the pack's folder cannot be made in it.
    folder.deleteRecursively();
    const auto readOnly = MountedFolder::readOnly (library);
    SKIP_UNLESS_MOUNTED (readOnly);
    const auto failed = fetch (soul, sound ("Three.wav", 100000));
    EXPECT_EQ (failed.error.kind, ServiceError::Kind::notWritable) << failed.error;
    EXPECT_EQ (errorText (failed.error), "Cannot write into " + library.getFullPathName() + ".");
    // Asked for once: unlike the lack of space, this fault did not stop the request, but it is not
    // retried either.
    EXPECT_EQ (requestsBefore(), 1);
    const Language french (true);
    // The same error object as above, now read in French. The literal is split after the accent
    // because the "c" that follows would be taken as one more hexadecimal digit.
    EXPECT_EQ (errorText (failed.error), juce::String (juce::CharPointer_UTF8 ("Impossible d'\xc3\xa9" "crire dans ")) + library.getFullPathName() + ".");
}

TEST (DownloadQueue, AFullDiskLeavesTheSelectionsOtherSoundsQueued)
{
    TempHome home;
    LocalServer server;
    server.on ("GET", "/api.php", [] (const httplib::Request& req, httplib::Response& res)
    {
        // The session may ask for other things than sounds; those get a plain 404 and do not count
        // here.
        if (req.get_param_value ("r") != "son") { res.status = 404; return; }
        const auto path = req.get_param_value ("chemin");
        if (path == "Big.wav") { res.set_content (bytes (1000000), "audio/wav"); return; }
        // The small ones take a while, so that the last is still queued when the big one fails.
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        res.set_content (bytes (1000), "audio/wav");
    });
    server.start();
    // Set before the Session is built, so that its client talks to the local server from the
    // start.
    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");
    // Too small for the big sound's 1000000 bytes, with ample room for the four of 1000.
    const auto disk = MountedFolder::small (Folders::soundLibrary(), 160 * 1024);
    SKIP_UNLESS_MOUNTED (disk);

    Session session;
    session.api.token = "tok-1";
    // Keeps the last error of each sound by its path, and apart from that the paths that
    // succeeded, so a sound that was dropped from the queue without a word is missing from both.
    struct Heard : SoundFiles::Listener
    {
        std::map<juce::String, ServiceError> ended;
        std::set<juce::String> ok;
        void soundFetched (const SoundFiles::Key& key, bool done, const juce::File&, const ServiceError& error) override
        {
            ended[key.path] = error;
            if (done)
                ok.insert (key.path);
        }
    } heard;
    session.files.addListener (&heard);

    Pack soul;
    soul.id = "p9";
    soul.name = "Soul";
    juce::Array<SoundFiles::Wanted> selection;
    // The big sound comes first and lists no size: it passes the check made before a download and
    // fails while it is being written, with others still waiting behind it.
    for (const auto* path : { "Big.wav", "One.wav", "Two.wav", "Three.wav", "Four.wav" })
        selection.add ({ soul, Downloads::sound (path, juce::String (path) == "Big.wav" ? 0 : 1000) });
    session.files.prefetch (selection);

    EXPECT_TRUE (runUntil ([&] { return session.files.idle(); }, 20000));
    // The listener is a local declared after the session, so it is destroyed first and must be
    // taken off the list before that.
    session.files.removeListener (&heard);
    EXPECT_EQ (heard.ended["Big.wav"].kind, ServiceError::Kind::diskFull) << heard.ended["Big.wav"];
    // A failure that emptied the queue would leave some of these out; comparing the whole set also
    // shows that the big sound was not reported as done.
    EXPECT_EQ (heard.ok, (std::set<juce::String> { "One.wav", "Two.wav", "Three.wav", "Four.wav" }));
}

TEST_F (Downloads, ASoundWithTheLongestNameTheFileSystemTakesDownloads)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content (bytes (1000), "audio/wav"); });
    startClient();
    const auto soul = pack ("p9", "Soul");

    // 255 bytes: legal on ext4 and most others; its part file's name must still fit. One name is
    // all two-byte characters, so that cutting it for the part file keeps whole characters.
    const auto ascii = juce::String::repeatedString ("a", 251) + ".wav";
    // 125 letters of two bytes and the five bytes of "a.wav" make 255, with only 130 characters. A
    // limit counted in characters would let a name that is too long through.
    const auto accents = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 125) + "a.wav";
    for (const auto& name : { ascii, accents })
    {
        // Checks the test's own input: a shorter name would pass without touching the limit.
        ASSERT_EQ (name.getNumBytesAsUTF8(), 255u);
        const auto fetched = fetch (soul, sound ("Verse/" + name, 1000));
        EXPECT_TRUE (fetched.ok) << fetched.error;
        EXPECT_EQ (fetched.file.getFileName(), name);
        EXPECT_EQ (fetched.file.getSize(), 1000);

        // The part name adds to the sound's own, which already fills the limit, so it has to be
        // cut to fit.
        const auto part = SoundPaths::partFileFor (fetched.file);
        EXPECT_LE (part.getFileName().getNumBytesAsUTF8(), 255u);
        // A cut in the middle of a two-byte letter would leave half a character, which some file
        // systems refuse.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (part.getFileName().toRawUTF8(), (int) part.getFileName().getNumBytesAsUTF8()));
        // Even when the name is cut, it keeps the beginning by which a sound's part files can be
        // recognised.
        EXPECT_TRUE (part.getFileName().startsWith (SoundPaths::partPrefixFor (fetched.file)));
        EXPECT_TRUE (part.getFileName().endsWith (".part"));
    }
    EXPECT_EQ (soundRequests (server), 2) << "each arrived at the first attempt";
}

TEST_F (Downloads, ADownloadThatAllButStopsEndsWithAClearError)
{
    // Ends the endless answer below, so that the server's thread does not go on writing after the
    // test.
    std::atomic<bool> stop { false };
    server.on ("GET", "/api.php", [&] (const httplib::Request&, httplib::Response& res)
    {
        // A million bytes announced, coming at 1 KB a second.
        res.set_content_provider (1000000, "audio/wav", [&] (size_t, size_t, httplib::DataSink& sink)
        {
            // 100 bytes every tenth of a second is about 1000 bytes a second: the connection is
            // alive and data keeps coming, so a plain read timeout would not end it.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            return ! stop && sink.write (bytes (100).data(), 100);
        });
    });
    startClient();
    // The floor is about four times what the server sends, and it is judged over the window of 2
    // seconds set next. Both are set before the download starts.
    api->slowestDownloadBytesPerSecond = 4096;
    api->slowDownloadWindowMs = 2000;

    Fetched f;
    const auto started = juce::Time::getMillisecondCounter();
    api->fetchSound (pack ("p9", "Soul"), sound ("Slow.wav", 1000000), [&f] (bool ok, const juce::File& file, const ServiceError& error) { f = { true, ok, file, error }; });
    // At this rate the whole file would take over a quarter of an hour, so an end within 15
    // seconds must come from the client giving up.
    EXPECT_TRUE (runUntil ([&] { return f.done; }, 15000)) << "still trickling after 15 s";
    const auto took = juce::Time::getMillisecondCounter() - started;
    stop = true;
    api.reset();

    ASSERT_TRUE (f.done);
    EXPECT_FALSE (f.ok);
    EXPECT_EQ (f.error.kind, ServiceError::Kind::tooSlow) << f.error;
    EXPECT_EQ (errorText (f.error), "The download all but stopped: check your connection.");
    // Somewhat under the window of 2000 ms, to allow for timing, yet long enough to show that a
    // slow first moment is not judged at once.
    EXPECT_GE (took, 1500u) << "the window was not waited for";
    EXPECT_EQ (soundRequests (server), 1) << "a trickle is not tried again";
    EXPECT_TRUE (Folders::soundLibrary().findChildFiles (juce::File::findFiles, true, "*.part").isEmpty());
}

TEST_F (Downloads, ABodyCutShortWithoutALengthIsTriedAgain)
{
    // A server that announces no length and closes the connection to end the body: twice after
    // 500 of the 1000 bytes listed, then whole.
    juce::StreamingSocket listener;
    // Port 0 lets the system choose a free one, which is read back below for the client's address.
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    std::atomic<int> served { 0 };
    // Written on a bare socket so that the answer carries no length at all. The thread ends after
    // three answers, or when the listener is closed.
    std::thread serving ([&]
    {
        while (served < 3)
        {
            // Returns null once the listener is closed, which is how the thread gets out if the
            // client asks fewer than three times.
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                return;
            std::string request;
            char c = 0;
            // Reads up to the blank line that ends the headers; a GET has no body after it.
            while (request.find ("\r\n\r\n") == std::string::npos && client->read (&c, 1, true) == 1)
                request += c;
            const auto n = ++served;
            // Without a Content-Length the end of the connection is the end of the body, so 500
            // bytes look complete to HTTP. The listed size of 1000 alone tells the client that
            // half is missing.
            const auto answer = "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close\r\n\r\n" + bytes (n < 3 ? 500 : 1000);
            client->write (answer.data(), (int) answer.size());
        }
    });
    startClient();
    api->url = "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/api.php";

    const auto fetched = fetch (pack ("p9", "Soul"), sound ("Cut.wav", 1000));
    // Closed before the join: a thread still waiting for a connection would otherwise keep the
    // test here for good.
    listener.close();
    serving.join();
    EXPECT_TRUE (fetched.ok) << fetched.error;
    EXPECT_EQ (fetched.file.getSize(), 1000);
    EXPECT_EQ (served.load(), 3);
    EXPECT_EQ (readLog().indexOf ("download Cut.wav -> Download failed. (trying again)") >= 0, true) << readLog();
}

TEST_F (Downloads, EveryPackFolderIsAFolderOfTheLibraryWhateverThePackIsCalled)
{
    startClient();
    const auto library = Folders::soundLibrary();

    // Ordinary names keep the folder they always had; a name that would not make a folder of the
    // library gives way to the id, and an id that would not either to "pack" + its hexadecimal.
    struct Case { const char* id; const char* name; const char* folder; };
    // Slashes and colons are dropped before the name is judged, so "../x" becomes the ordinary
    // folder "..x". Names left with nothing but dots and spaces, or starting with "~", which the
    // framework reads as a home folder, give way to the id. The last resort spells out the id's
    // bytes: ".." is 2e 2e, so its folder is "pack 2e2e".
    for (const auto& c : { Case { "p1", "Velours", "Velours" },
                           Case { "p1", "Soul/R&B: Vol. 1", "SoulR&B Vol. 1" },
                           Case { "p1", "../x", "..x" },
                           Case { "p1", "a~b", "a~b" },
                           Case { "p1", " Spaced ", " Spaced " },
                           Case { "p1", "...And Justice", "...And Justice" },
                           Case { "p1", "..", "p1" },
                           Case { "p1", ".", "p1" },
                           Case { "p1", "...", "p1" },
                           Case { "p1", ". . .", "p1" },
                           Case { "p1", "~", "p1" },
                           Case { "p1", "~root", "p1" },
                           Case { "p1", "~/Music", "p1" },
                           Case { "p1", "", "p1" },
                           Case { "p1", "   ", "p1" },
                           Case { "p1", "/", "p1" },
                           Case { "p1", "::", "p1" },
                           Case { "..", "..", "pack 2e2e" },
                           Case { "~", "", "pack 7e" },
                           Case { "", "", "pack" } })
    {
        // Works out the path alone, so no server answer is needed for these.
        const auto file = api->localFileFor (pack (c.id, c.name), sound ("Verse/One.wav", 10));
        EXPECT_EQ (file.getFullPathName(), library.getChildFile (c.folder).getChildFile ("Verse/One.wav").getFullPathName()) << "[" << c.name << "] id [" << c.id << "]";
        // Going up from the file passes Verse and then the pack's folder, so the third parent must
        // be the library. A pack folder that was really ".." or the library itself would miss it.
        EXPECT_EQ (file.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName(), library.getFullPathName()) << "[" << c.name << "]";
    }
}

TEST_F (Downloads, ASoundOfAPackNamedDotDotStaysInItsPackFolder)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content (bytes (1000), "audio/wav"); });
    startClient();

    const auto fetched = fetch (pack ("up", ".."), sound ("Up.wav", 1000));
    ASSERT_TRUE (fetched.ok) << fetched.error;
    // Two dots cannot name a folder of the library, so the id "up" is used.
    EXPECT_EQ (fetched.file.getFullPathName(), Folders::soundLibrary().getChildFile ("up/Up.wav").getFullPathName());
    // Where the sound would have landed had the two dots been followed.
    EXPECT_FALSE (Folders::soundLibrary().getParentDirectory().getChildFile ("Up.wav").exists());
}

TEST_F (Downloads, ExtractsAreCachedAboveOneThousandBytes)
{
    std::atomic<int> served { 0 };
    server.on ("GET", "/extrait.mp3", [&] (const httplib::Request&, httplib::Response& res) { ++served; res.set_content (bytes (1500), "audio/mpeg"); });
    // Exactly 1000 bytes, the largest size that is still refused.
    server.on ("GET", "/small.mp3", [&] (const httplib::Request&, httplib::Response& res) { ++served; res.set_content (bytes (1000), "audio/mpeg"); });
    server.on ("GET", "/cut.mp3", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_chunked_content_provider ("audio/mpeg", [&] (size_t offset, httplib::DataSink& sink)
        {
            // In a chunked answer the missing last chunk is the only sign that the body is
            // incomplete, as no length was announced.
            if (offset > 0)
                return false;   // hangs up after the first 3000 bytes, without the last chunk
            // Well above the limit of 1000, so a refusal can only be due to the cut.
            const auto first = bytes (3000);
            sink.write (first.data(), first.size());
            return true;
        });
    });
    startClient();

    StorePack p;
    p.id = "p/1";
    p.extract = server.base() + "/extrait.mp3";

    // The optional stays empty until the callback comes, which keeps a failure apart from no
    // answer. It reads the pack by reference, so each change of id or address below counts for the
    // next call.
    auto fetchExtract = [&]
    {
        std::optional<bool> ok;
        api->fetchExtract (p, [&] (bool success, const juce::File&) { ok = success; });
        EXPECT_TRUE (runUntil ([&] { return ok.has_value(); }));
        return ok.value_or (false);
    };

    // The name is the id's bytes in hexadecimal after a fixed beginning: "p/1" is 70 2f 31, hence
    // extract-702f31.mp3. The slash never reaches the file system.
    const auto extractFile = [] (const juce::String& id) { return ApiClient::supportFolder ("Caches").getChildFile ("extracts").getChildFile (Folders::hexName ("extract-", id) + ".mp3"); };
    const auto cached = extractFile ("p/1");
    EXPECT_EQ (cached.getFileName(), "extract-702f31.mp3");
    cached.getParentDirectory().createDirectory();
    // A file of this size is treated as no cache at all and is replaced by the download.
    cached.replaceWithText (juce::String::repeatedString ("a", 1000));
    EXPECT_TRUE (fetchExtract());
    EXPECT_EQ (served.load(), 1) << "1000 bytes is not enough: fetched again";
    EXPECT_EQ (cached.getSize(), 1500);

    EXPECT_TRUE (fetchExtract());
    EXPECT_EQ (served.load(), 1) << "1500 bytes are used without a request";
    EXPECT_TRUE (readLog().contains ("extract extract-702f31.mp3 -> 200"));
    // The extract's address comes from the pack's own data, and the session's token is not sent
    // along with it.
    EXPECT_EQ (header (server.recorded()[0], "X-Auth-Token"), "<none>");

    // With the good copy still there, the next call would answer from the cache and never reach
    // the small file.
    cached.deleteFile();
    p.extract = server.base() + "/small.mp3";
    EXPECT_FALSE (fetchExtract());
    EXPECT_FALSE (cached.exists());

    // An address on the disk must not be read as if it were an extract.
    p.extract = "file:///etc/hostname";
    EXPECT_FALSE (fetchExtract());

    // An extract cut short without a length announced is not kept.
    p.extract = server.base() + "/cut.mp3";
    EXPECT_FALSE (fetchExtract());
    EXPECT_FALSE (cached.exists());

    // Ids that a file name would make alike, or that the framework would read as a home folder,
    // each name a file of their own in the cache.
    p.extract = server.base() + "/extrait.mp3";
    // With slashes and colons dropped, as in a pack's folder, three of these would share the name
    // "ab" and one pack would play another's extract.
    for (const auto* id : { "~", "a/b", "ab", "a:b" })
    {
        p.id = id;
        EXPECT_TRUE (fetchExtract()) << id;
    }
    const auto files = ApiClient::supportFolder ("Caches").getChildFile ("extracts").findChildFiles (juce::File::findFiles, false, "*.mp3");
    // Just the four ids: the file of "p/1" was deleted above and the failed attempts since then
    // left none.
    EXPECT_EQ (files.size(), 4) << files.size();
    for (const auto* id : { "~", "a/b", "ab", "a:b" })
        EXPECT_TRUE (extractFile (id).existsAsFile()) << id;
    // The place where an id used as it stands would have ended up. The leading "./" keeps the
    // framework from reading the tilde as a home folder.
    const auto misplaced = juce::File::getCurrentWorkingDirectory().getChildFile ("./~.mp3");
    EXPECT_FALSE (misplaced.exists());
    misplaced.deleteFile();
}

//==============================================================================
struct Uploads : ClientFixture
{
    // Keeps every progress value in the order it came, so that both the number of calls and the
    // last value can be checked.
    struct Result { bool done = false, ok = false; juce::String reference; ServiceError error; std::vector<float> progress; };

    // The limit is a minute, as a case sends up to 20 MB and may wait for retries.
    Result upload (const juce::File& file)
    {
        Result r;
        api->uploadInstrumental (file, [&r] (float p) { r.progress.push_back (p); },
                                 [&r] (bool ok, const juce::String& ref, const ServiceError& error) { r.done = true; r.ok = ok; r.reference = ref; r.error = error; });
        EXPECT_TRUE (runUntil ([&] { return r.done; }, 60000));
        return r;
    }

    // Random content makes parts that are swapped or repeated show up in the comparison, and the
    // fixed seed gives the same file each time.
    juce::File makeFile (const juce::String& name, juce::int64 size)
    {
        const auto f = home.home().getChildFile (name);
        // An output stream on an existing file adds to its end, so an old file would make the new
        // one too long.
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::Random random (1);
        juce::HeapBlock<char> block (65536);
        for (juce::int64 left = size; left > 0; left -= 65536)
        {
            for (int i = 0; i < 65536; ++i) block[i] = (char) random.nextInt (256);
            // The last block is cut to what is left, so the file has the exact size even when it
            // is no multiple of 65536.
            out.write (block.get(), (size_t) juce::jmin<juce::int64> (left, 65536));
        }
        return f;
    }

    // Answers parts, assembling them; `script` may override the answer of a given call.
    std::function<bool (int call, httplib::Response&)> script = [] (int, httplib::Response&) { return false; };
    // Numbers the requests from 0, counting those the script answers itself, so a script can pick
    // the one that is to fail.
    std::atomic<int> calls { 0 };
    std::string assembled;

    void serveUploads()
    {
        server.on ("POST", "/api.php", [this] (const httplib::Request& req, httplib::Response& res)
        {
            const auto call = calls++;
            if (script (call, res))
                return;
            // Joined in the order of arrival, so the result equals the file only if the parts are
            // sent one after the other. An answer given by the script adds nothing.
            assembled += req.body;
            // Parts are numbered from 0, so the last of three is 2, and only its answer carries
            // the reference.
            const auto last = std::stoi (req.get_param_value ("partie")) + 1 == std::stoi (req.get_param_value ("total"));
            res.set_content (last ? R"({"complet":true,"fichier":"f-42"})" : R"({"complet":false})", "application/json");
        });
        startClient();
    }
};

TEST_F (Uploads, FilesGoUpInPartsOfEightMebibytesWithProgress)
{
    serveUploads();

    struct Case { juce::int64 size; std::vector<size_t> parts; };
    // 8388608 is 8 x 1024 x 1024. The first two rows stand on either side of the limit: a full
    // part is not followed by an empty one, and one byte more makes a second part of 1 byte. In
    // the third, 20000000 less two full parts leaves 3222784.
    for (const auto& c : { Case { 8388608, { 8388608 } },
                           Case { 8388609, { 8388608, 1 } },
                           Case { 20000000, { 8388608, 8388608, 3222784 } } })
    {
        // The server keeps its record across the rows, so each one looks only at what came after
        // this point.
        const auto before = server.recorded().size();
        assembled.clear();
        const auto file = makeFile (juce::String (juce::CharPointer_UTF8 ("My Instru \xc3\xa9t\xc3\xa9.wav")), c.size);
        const auto r = upload (file);
        EXPECT_TRUE (r.ok) << r.error;
        EXPECT_EQ (r.reference, "f-42");

        const auto requests = server.recorded();
        ASSERT_EQ (requests.size() - before, c.parts.size());
        for (size_t i = 0; i < c.parts.size(); ++i)
        {
            const auto& req = requests[before + i];
            EXPECT_EQ (req.body.size(), c.parts[i]);
            EXPECT_NE (req.query.find ("partie=" + std::to_string (i)), std::string::npos);
            EXPECT_NE (req.query.find ("total=" + std::to_string (c.parts.size())), std::string::npos);
            EXPECT_NE (req.query.find (juce::CharPointer_UTF8 ("nom=My Instru \xc3\xa9t\xc3\xa9.wav")), std::string::npos) << req.query;
            EXPECT_EQ (header (req, "Content-Type"), "application/octet-stream");
            EXPECT_EQ (header (req, "X-Auth-Token"), "tok-1");
        }
        ASSERT_EQ (r.progress.size(), c.parts.size());
        EXPECT_FLOAT_EQ (r.progress.back(), 1.0f);
        if (c.parts.size() == 3)
        {
            // After the first of three parts the value is a third: progress counts parts, not
            // bytes, which would give about 0.42 here.
            EXPECT_NEAR (r.progress[0], 0.333f, 0.001f);
        }

        // Compared as memory blocks, byte for byte with the file on disk.
        EXPECT_EQ (juce::MemoryBlock (assembled.data(), assembled.size()), [&] { juce::MemoryBlock m; file.loadFileAsData (m); return m; }());
    }
    // 20000000 bytes are 19.07 units of 1024 x 1024, which the log rounds to 19.
    EXPECT_TRUE (readLog().contains ("upload instrumental 19 MB -> ok"));
}

TEST_F (Uploads, RetriesServerErrorsThreeTimesButNeverARefusal)
{
    serveUploads();
    const auto file = makeFile ("beat.wav", 20000000);

    // A 500 on the second part, then its retry succeeds.
    script = [] (int call, httplib::Response& res) { if (call == 1) { res.status = 500; return true; } return false; };
    auto r = upload (file);
    EXPECT_TRUE (r.ok) << r.error;
    EXPECT_EQ (calls.load(), 4);

    // Three 500s in a row end it, after a progress call for that part.
    calls = 0;
    // The first part takes one request and the second uses up its three attempts, four in all, and
    // the third part is never sent. One progress call for each of the two parts gives 2.
    script = [] (int call, httplib::Response& res) { if (call >= 1) { res.status = 500; return true; } return false; };
    r = upload (file);
    EXPECT_EQ (errorText (r.error), "Upload failed: check your connection.");
    EXPECT_EQ (calls.load(), 4);
    EXPECT_EQ (r.progress.size(), 2u);

    struct Case { int status; const char* body; const char* error; };
    // The service's message is shown when there is one, and the client's own words otherwise. A
    // 401 also marks the session as expired, with or without a message.
    for (const auto& c : { Case { 400, R"({"message":"Too big"})", "Too big" },
                           Case { 400, "", "Upload refused." },
                           Case { 401, "", "expired: Upload refused." },
                           Case { 401, R"({"message":"Expired"})", "expired: Expired" } })
    {
        calls = 0;
        // The row is captured by value, so the script holds its own copy while the server's thread
        // runs it.
        script = [c] (int, httplib::Response& res) { res.status = c.status; if (*c.body) res.set_content (c.body, "application/json"); return true; };
        r = upload (file);
        EXPECT_EQ (describe (r.error), c.error);
        EXPECT_EQ (calls.load(), 1) << "a refusal is not retried";
    }

    // Every part accepted, none complete.
    calls = 0;
    // The last part is accepted too, but without the word that the file is complete there is no
    // reference to give back, so the upload counts as failed.
    script = [] (int, httplib::Response& res) { res.set_content (R"({"complet":false})", "application/json"); return true; };
    EXPECT_EQ (errorText (upload (file).error), "Upload failed.");
}

TEST_F (Uploads, AFileThatCannotBeReadSendsNothing)
{
    serveUploads();
    // This file was never created, so opening it fails before the first part can be built.
    const auto r = upload (home.home().getChildFile ("deleted.wav"));
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (errorText (r.error), "Can't read this file.");
    EXPECT_TRUE (server.recorded().empty());
    EXPECT_TRUE (readLog().contains ("upload instrumental 0 MB -> Can't read this file."));
}

//==============================================================================
TEST_F (ClientFixture, VersionFileIsReadNextToTheEndpoint)
{
    std::string content;
    int status = 200;
    // Content and status are captured by reference: each row changes them and the same handler
    // gives the new answer.
    server.on ("GET", "/plugin/version.txt", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.status = status;
        res.set_content (content, "text/plain");
    });
    startClient();
    // The base is the endpoint without its api.php, and the version file is looked for from there.
    EXPECT_EQ (api->siteBase(), server.base() + "/");

    struct Case { std::string content; int status; juce::String expected; };
    // Spaces and line breaks around the number are trimmed. What is not purely a number, such as a
    // leading "v" or an error page sent with status 200, gives an empty string, as does a good
    // number sent with a 404.
    for (const auto& c : { Case { "0.6.1\n", 200, "0.6.1" },
                           Case { " 0.10.0 ", 200, "0.10.0" },
                           Case { "v0.7.0", 200, "" },
                           Case { "<html>oops</html>", 200, "" },
                           Case { "0.7.0", 404, "" } })
    {
        content = c.content;
        status = c.status;
        std::optional<juce::String> got;
        api->fetchLatestVersion ([&] (const juce::String& v) { got = v; });
        ASSERT_TRUE (runUntil ([&] { return got.has_value(); }));
        EXPECT_EQ (*got, c.expected) << c.content;
    }
}

TEST (Version, NumbersCompareNumerically)
{
    struct Case { const char* text; juce::int64 number; };
    // The first number counts millions, the second thousands and the third units: 1.2.3 gives
    // 1002003, and 0.10.0 comes after 0.6.0 as 10000 against 6000. A missing or empty part is 0
    // and a fourth is ignored. In the last row the first part is held at 999999999999, which keeps
    // the sum within 64 bits.
    for (const auto& c : { Case { "0.6.0", 6000 }, Case { "0.6", 6000 }, Case { "1.2.3", 1002003 }, Case { "0.10.0", 10000 },
                           Case { "1", 1000000 }, Case { "1..2", 1000002 }, Case { "1.2.3.4", 1002003 }, Case { "", 0 },
                           // far past what an int holds: still larger, never wrapped round to a small number
                           Case { "4294967296", 4294967296000000 }, Case { "99999999999999999999.1", 999999999999001000 } })
        EXPECT_EQ (ApiClient::versionNumber (c.text), c.number) << c.text;

    EXPECT_EQ (juce::String (ApiClient::runningVersion()), "0.6.0");
    EXPECT_GT (ApiClient::versionNumber ("0.6.1"), ApiClient::versionNumber (ApiClient::runningVersion()));
}

//==============================================================================
TEST (WebOpener, OpensOnlyWebAddressesAndNeverThroughAShell)
{
    TempHome home;
    // A stand-in xdg-open on the PATH records exactly the arguments it receives.
    const auto bin = home.home().getChildFile ("bin");
    bin.createDirectory();
    const auto record = home.home().getChildFile ("args.txt");
    const auto fake = bin.getChildFile ("xdg-open");
    // Writes each argument on a line of its own, so an address split in two would show as two
    // lines.
    fake.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.getFullPathName() + "'; done\n", false, false, "\n");
    fake.setExecutePermission (true);
    // Put in front of the existing path, so this script is found before a real xdg-open.
    home.setEnv ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    const auto marker = home.home().getChildFile ("ran");
    // Holds two kinds of command substitution and a quote. Had a shell read the address, it would
    // have created the marker file.
    const auto hostile = "https://shop.example/pay?x=$(touch " + marker.getFullPathName() + ")&y=`touch " + marker.getFullPathName() + "`\"";

    for (const auto* refused : { "file:///etc/passwd", "javascript:alert(1)", "ftp://x.example/", "/usr/bin/xterm", "https://" })
        EXPECT_FALSE (WebOpener::open (refused)) << refused;

    ASSERT_TRUE (WebOpener::open (hostile));
    // The opener runs as a process of its own, so its record may appear some time after open has
    // returned.
    ASSERT_TRUE (runUntil ([&] { return record.existsAsFile(); }));
    // Leaves time for the record to be written in full, and for the marker to appear if a command
    // had been run.
    juce::Thread::sleep (200);

    // One line equal to the whole address: it arrived as a single argument with its special
    // characters untouched.
    EXPECT_EQ (record.loadFileAsString(), hostile + "\n");
    EXPECT_FALSE (marker.exists()) << "the address was run as a command";
}

//==============================================================================
TEST (Folders, SiblingFoldersCreatedAtOnceUnderAFreshParentAllExist)
{
    // Several downloads of a new pack start together, each creating its own sub-folder under the
    // same missing parents.
    // (Both ways of making them: the downloads' own, which keeps the disk's error, too.)
    juce::TemporaryFile root;
    // A clash between threads shows only now and then, so it is given many rounds.
    for (int round = 0; round < 40; ++round)
    {
        // Two levels are missing for every thread, so they all race to create the same parents
        // before their own folder.
        const auto parent = root.getFile().getChildFile ("round" + juce::String (round)).getChildFile ("Pack");
        std::vector<std::thread> threads;
        std::atomic<int> made { 0 };
        for (int i = 0; i < 8; ++i)
            threads.emplace_back ([&, i]
            {
                const auto folder = parent.getChildFile ("Section" + juce::String (i));
                // Even rounds use the first function and odd rounds the second, which reports an
                // error code, 0 being success. A thread that finds a parent just made by another
                // must count it as made.
                made += (round % 2 == 0 ? Folders::ensureFolder (folder) : DiskFault::makeFolder (folder) == 0) ? 1 : 0;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (made.load(), 8) << round;
    }
    root.getFile().deleteRecursively();
}

TEST (DiskUsage, FiguresMatchTheFilesAndRemovalTouchesOnlyThatPacksDownloadedSounds)
{
    const juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    const auto library = root.getChildFile ("library"), cache = root.getChildFile ("cache"), outside = root.getChildFile ("outside");
    const auto write = [] (const juce::File& file, int size)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String::repeatedString ("x", size));
        return file;
    };
    const auto sound = [] (const char* path) { Sound s; s.path = path; return s; };

    Pack velours, soul;
    velours.id = "1";
    velours.name = "Velours";
    soul.id = "2";
    soul.name = "Soul";
    // 251 letters and ".wav" are 255 bytes, the longest name allowed, so its part file cannot
    // simply add an ending.
    const auto longest = "Verse/" + juce::String::repeatedString ("l", 251) + ".wav";   // its part file's name is cut
    // Besides the two sounds on disk, the list holds one never downloaded, one that points into
    // another pack's folder, one that is a link and one with the longest name.
    const juce::Array<Sound> listed { sound ("Verse/Lead Wet.wav"), sound ("Chorus/Adlib.wav"), sound ("Missing.wav"),
                                      sound ("../Soul/Hook.wav"), sound ("Verse/Linked.wav"), sound (longest.toRawUTF8()) };
    const auto folder = SoundPaths::packFolder (library, velours);

    const auto lead = write (SoundPaths::localFile (library, velours, listed[0]), 100);
    const auto adlib = write (SoundPaths::localFile (library, velours, listed[1]), 250);
    // An unfinished download of a sound that has no complete file: it must go on removal though it
    // is not counted as downloaded.
    const auto part = write (SoundPaths::partFileFor (SoundPaths::localFile (library, velours, listed[2])), 40);
    const auto longPart = SoundPaths::partFileFor (SoundPaths::localFile (library, velours, listed[5]));
    ASSERT_TRUE (juce::FileOutputStream (longPart).writeText ("part", false, false, nullptr));   // in place: a temporary name would be too long
    ASSERT_TRUE (longPart.existsAsFile());
    const auto notes = write (folder.getChildFile ("notes.txt"), 7);   // the user's own file
    const auto hook = write (SoundPaths::localFile (library, soul, sound ("Hook.wav")), 60);
    const auto secret = write (outside.getChildFile ("secret.wav"), 30);
    // A link among the sounds, and one in the cache, to a file elsewhere: never followed.
    ASSERT_TRUE (secret.createSymbolicLink (folder.getChildFile ("Verse/Linked.wav"), true));
    ASSERT_TRUE (cache.getChildFile ("matched/1").createDirectory());
    // A link to a whole folder: following it would count, and later delete, what lies outside the
    // cache.
    ASSERT_TRUE (outside.createSymbolicLink (cache.getChildFile ("matched/1/away"), true));
    const auto copy = write (cache.getChildFile ("matched/1/Verse/a1b2c3d4/Lead Wet 128 BPM Cm.wav"), 500);
    const auto otherCopy = write (cache.getChildFile ("matched/2/Hook 128 BPM.wav"), 80);

    // 100 + 250 = 350 in two files. The part files, the link, the notes and the other pack's sound
    // are left out.
    EXPECT_TRUE (DiskUsage::downloadedSounds (library, velours, listed) == (DiskUsage::Figures { 2, 350 }));
    EXPECT_TRUE (DiskUsage::filesIn (cache.getChildFile ("matched/1")) == (DiskUsage::Figures { 1, 500 }));
    // 500 and 80 from the two packs; the 30 bytes behind the link do not appear.
    EXPECT_TRUE (DiskUsage::filesIn (cache.getChildFile ("matched")) == (DiskUsage::Figures { 2, 580 }));

    const auto freed = DiskUsage::removeDownloadedSounds (library, velours, listed);
    // The same figures as before the removal: the part files go as well, but are not added to what
    // was freed.
    EXPECT_TRUE (freed == (DiskUsage::Figures { 2, 350 })) << freed.files << " " << freed.bytes;
    EXPECT_FALSE (lead.exists());
    EXPECT_FALSE (adlib.exists());
    EXPECT_FALSE (part.exists());
    EXPECT_FALSE (longPart.exists());
    EXPECT_FALSE (adlib.getParentDirectory().exists());   // left empty
    EXPECT_TRUE (folder.isDirectory());                     // the pack stays
    // Three things the removal could have taken by mistake: the user's file in the same folder,
    // the sound the list reached through "..", and the file behind the link.
    for (const auto& kept : { notes, hook, secret })
        EXPECT_TRUE (kept.existsAsFile()) << kept.getFullPathName();
    EXPECT_TRUE (DiskUsage::downloadedSounds (library, velours, listed) == DiskUsage::Figures {});

    // The cache: only inside its root, and the links are not followed.
    EXPECT_TRUE (DiskUsage::clearFolder (cache, outside) == DiskUsage::Figures {});
    EXPECT_TRUE (secret.existsAsFile());
    EXPECT_TRUE (DiskUsage::clearFolder (cache, cache.getChildFile ("matched/1")) == (DiskUsage::Figures { 1, 500 }));
    EXPECT_FALSE (copy.exists());
    EXPECT_TRUE (otherCopy.existsAsFile());
    EXPECT_TRUE (secret.existsAsFile());
    // The copy of the first pack was already cleared, so only the other pack's 80 bytes are left
    // to count.
    EXPECT_TRUE (DiskUsage::clearFolder (cache, cache.getChildFile ("matched")) == (DiskUsage::Figures { 1, 80 }));
    // Clearing empties the folder but leaves it in place.
    EXPECT_TRUE (cache.getChildFile ("matched").isDirectory());
    EXPECT_TRUE (secret.existsAsFile());
}
