/*
 * Checks how a client and its session find their endpoint and token at start, and what they leave
 * behind at sign-out, expiry or destruction. Each test prepares the environment variable, the
 * settings file and the credential store, then builds an ApiClient or Session, because the
 * endpoint and the kept token are picked up at construction. A "restart" is a second client built
 * over the same stored state. Results are read from the client's fields, the store, the settings
 * file, the log and the requests a local server recorded. Work that ends in the background is
 * waited for with runUntil before it is judged.
 */
#include <gtest/gtest.h>

#include "service/ApiClient.h"
#include "service/Session.h"
#include "platform/CredentialStore.h"
#include "support/LocalServer.h"
#include "support/TestSupport.h"

#include <mutex>
#include <set>

using namespace testing_support;

namespace
{
    juce::File settingsFile()
    {
        return ApiClient::supportFolder ("Application Support").getChildFile ("library.settings");
    }

    // Writes a settings file as an earlier run (or version) would have left it.
    void writeSettings (const juce::StringPairArray& values)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "library";
        options.filenameSuffix = ".settings";
        settingsFile().getParentDirectory().createDirectory();
        // Opening the file loads what it already holds, so the values are merged into it: a key
        // that is not in the new set survives. Tests that need a clean start delete the file
        // first.
        juce::PropertiesFile file (settingsFile(), options);
        for (const auto& key : values.getAllKeys())
            file.setValue (key, values[key]);
        // A failed assertion returns from this helper alone. The calling test is marked failed but
        // carries on with its next line.
        ASSERT_TRUE (file.save());
    }

    // The log's start lines, one per client made.
    juce::StringArray startLines() { return logLinesWith ("  start, API = "); }

    // The trailing newline is trimmed first, or the last line would be an empty one. With an empty
    // log the index falls outside the array or on an empty line, and JUCE gives back an empty
    // string.
    juce::String lastLogLine()
    {
        juce::StringArray lines;
        lines.addLines (readLog().trimEnd());
        return lines[lines.size() - 1];
    }

    struct SessionTest : ::testing::Test
    {
        // As a member of the fixture it exists before SetUp and outlives TearDown, so both
        // clearings of the store run with the test's home in place.
        TempHome home;

        void SetUp() override { CredentialStore().save ({}); }
        void TearDown() override { CredentialStore().save ({}); }
    };
}

TEST_F (SessionTest, EndpointComesFromEnvironmentThenSettingsThenBuiltIn)
{
    // A null env means the variable is unset, and an empty one means it is set to nothing. Both
    // must fall through to the setting.
    struct Case { const char* env; const char* setting; juce::String expected; bool refusedNoted; };
    const juce::String builtIn = Endpoint::builtIn();

    for (const auto& c : { Case { "https://env.example/api.php", "https://file.example/api.php", "https://env.example/api.php", false },
                           Case { "", "https://file.example/api.php", "https://file.example/api.php", false },
                           Case { nullptr, "https://file.example/api.php", "https://file.example/api.php", false },
                           Case { "", "", builtIn, false },
                           Case { "http://127.0.0.1:8080/api.php", "", "http://127.0.0.1:8080/api.php", false },
                           Case { "http://localhost:9/api.php", "", "http://localhost:9/api.php", false },
                           Case { "http://[::1]:9/api.php", "", "http://[::1]:9/api.php", false },
                           Case { "http://shop.example/api.php", "https://file.example/api.php", builtIn, true },
                           Case { "", "http://192.168.1.4/api.php", builtIn, true },
                           Case { "http://127.0.0.1.evil.example/api.php", "", builtIn, true },
                           Case { "http://127.0.0.1@evil.example/api.php", "", builtIn, true },
                           Case { "ftp://127.0.0.1/api.php", "", builtIn, true } })
    {
        if (c.env == nullptr)
            home.unsetEnv ("DIVOVA_TOVEL_API");
        else
            home.setEnv ("DIVOVA_TOVEL_API", c.env);

        // The key is written even when the row's setting is empty, because the file still holds
        // the address of the row before and would otherwise supply it.
        juce::StringPairArray values;
        values.set ("api_url", c.setting);
        writeSettings (values);

        ApiClient api;
        EXPECT_EQ (api.url, c.expected) << (c.env ? c.env : "(unset)") << " / " << c.setting;

        const auto line = lastLogLine();
        EXPECT_TRUE (line.contains ("  start, API = " + c.expected + ", settings = " + settingsFile().getFullPathName() + " (no session)")) << line;
        // A refusal is noted on the start line itself, so the last log line is enough to check
        // both the endpoint chosen and the reason.
        EXPECT_EQ (line.contains ("refused endpoint"), c.refusedNoted) << line;
    }
}

TEST_F (SessionTest, SessionSurvivesARestartAndSignOutForgetsOnlyTheToken)
{
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");   // nothing listens there
    {
        ApiClient api;
        EXPECT_TRUE (api.token.isEmpty());
        api.token = "tok-123";
        api.email = "ana@example.com";
        api.saveSession();
    }

    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("tok-123")) << "the token must never reach the settings file";
    const auto entry = CredentialStore().load();
    // Looks for the two strings and not for a layout, so the entry's format may change without
    // touching this test.
    EXPECT_TRUE (entry.contains ("tok-123") && entry.contains ("ana@example.com")) << "the token is kept with its e-mail: " << entry;

    {
        ApiClient api;
        // A client made directly has its token as soon as the constructor returns. A Session gets
        // it later, which is why the Session tests wait on isRestoring.
        EXPECT_EQ (api.token, "tok-123");
        EXPECT_EQ (api.email, "ana@example.com");
        EXPECT_TRUE (lastLogLine().endsWith (" (session found)"));

        // Signed out: the (unreachable) service is told, then the token is gone.
        api.signOut();
        // The token must be gone as soon as signOut returns, without waiting for a service that
        // cannot answer here. The e-mail stays, in memory and in the settings.
        EXPECT_TRUE (api.token.isEmpty());
        EXPECT_EQ (api.email, "ana@example.com");
    }

    EXPECT_EQ (CredentialStore().load(), "");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("ana@example.com"));

    ApiClient api;
    EXPECT_TRUE (api.token.isEmpty());
    EXPECT_TRUE (lastLogLine().endsWith (" (no session)"));
}

TEST_F (SessionTest, TheKeptTokenArrivesInTheBackgroundAndANewerSessionWins)
{
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");   // nothing listens there

    struct Heard : Session::Listener
    {
        std::vector<Session::Change> changes;
        void sessionChanged (Session::Change change) override { changes.push_back (change); }
    };
    // The meanwhile step runs after the session is made and before its restore is waited for. That
    // is the window in which a late answer from the store could overwrite a newer state.
    struct Case { const char* name; std::function<void (Session&)> meanwhile; const char* token; bool restored; };

    for (const auto& c : { Case { "nothing meanwhile", [] (Session&) {}, "kept-tok", true },
                           Case { "a sign-in meanwhile", [] (Session& s) { s.api.token = "newer-tok"; s.api.saveSession(); s.signedIn(); }, "newer-tok", false },
                           Case { "a sign-out meanwhile", [] (Session& s) { s.signOut(); }, "", false } })
    {
        SCOPED_TRACE (c.name);
        // Removes what the row before wrote to the settings, so that each row depends on the bare
        // token alone.
        settingsFile().deleteFile();
        // As an earlier version kept it: the bare token, its e-mail in the settings.
        CredentialStore().save ("kept-tok");
        Heard heard;
        // The log grows across rows: each adds a line for its session and another for the
        // ApiClient made at the end. Counting afresh makes startsBefore the index of this
        // session's line.
        const auto startsBefore = startLines().size();
        {
            Session session;
            session.addListener (&heard);
            EXPECT_TRUE (session.isRestoring());
            EXPECT_FALSE (session.isSignedIn()) << "the token was read on the thread that made the session";

            c.meanwhile (session);
            ASSERT_TRUE (runUntil ([&] { return ! session.isRestoring(); }));
            EXPECT_EQ (session.api.token, c.token);
            // The restored change is announced once when the kept token is taken, and not at all
            // when a sign-in or sign-out came first.
            EXPECT_EQ (std::count (heard.changes.begin(), heard.changes.end(), Session::Change::restored), c.restored ? 1 : 0);

            // One start line, written once the store answered, in its promised form.
            const auto starts = startLines();
            ASSERT_EQ (starts.size(), startsBefore + 1);
            // This holds in the sign-out row too: the line reports what the store answered, not
            // whether the session is still signed in.
            EXPECT_TRUE (starts[startsBefore].endsWith (" (session found)")) << starts[startsBefore];
            // The listener is declared outside this block, so it outlives the session it was added
            // to.
            session.removeListener (&heard);
        }
        // The session's last write reached the store before it was gone.
        EXPECT_EQ (ApiClient().token, c.token);
    }
}

TEST_F (SessionTest, ATokenTheStoreStillHoldsAfterASignOutIsNotTakenBackAtTheNextStart)
{
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");
    juce::String entry;
    {
        ApiClient api;
        api.token = "tok-out";
        api.email = "ana@example.com";
        api.saveSession();
        // Copied before the sign-out so that exactly the same entry can be put back. The store's
        // content then looks like that of a live session, and the refusal has to come from
        // something the sign-out recorded elsewhere.
        entry = CredentialStore().load();
        api.signOut();
    }
    // As when the store did not answer the removal before the plug-in closed.
    CredentialStore().save (entry);

    ApiClient api;
    EXPECT_TRUE (api.token.isEmpty());
    EXPECT_EQ (CredentialStore().load(), "") << "the removal is made again";

    // The next sign-in is kept as usual.
    api.token = "tok-next";
    api.saveSession();
    EXPECT_EQ (ApiClient().token, "tok-next");
}

TEST_F (SessionTest, ABareTokenAnEarlierVersionKeptStillOpensAndIsKeptTheNewWay)
{
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");
    struct Case { const char* signedOut; bool opens; };
    for (const auto c : { Case { nullptr, true }, Case { "1", false } })
    {
        SCOPED_TRACE (c.signedOut == nullptr ? "signed in" : "signed out, the removal lost");
        juce::StringPairArray values;
        values.set ("email", "old@example.com");
        if (c.signedOut != nullptr)
            values.set ("signed_out", c.signedOut);
        // The file is deleted because writeSettings merges into it. Otherwise keys from an earlier
        // row, such as signed_out, could decide this one.
        settingsFile().deleteFile();
        writeSettings (values);
        CredentialStore().save ("bare-tok");

        {
            ApiClient api;
            EXPECT_EQ (api.token, c.opens ? "bare-tok" : "");
            EXPECT_EQ (api.email, "old@example.com");
        }
        // Opening a bare token rewrites the entry with its e-mail, while a token marked as signed
        // out is removed from the store. Either way the next start no longer meets the bare form.
        const auto entry = CredentialStore().load();
        if (c.opens)
            EXPECT_TRUE (entry.contains ("bare-tok") && entry.contains ("old@example.com")) << entry;
        else
            EXPECT_EQ (entry, "");

        // And so at every next start.
        EXPECT_EQ (ApiClient().token, c.opens ? "bare-tok" : "");
    }
}

TEST_F (SessionTest, TokenLeftInSettingsByAnEarlierVersionMovesToTheCredentialStore)
{
    juce::StringPairArray values;
    values.set ("token", "legacy-tok");
    values.set ("email", "old@example.com");
    writeSettings (values);

    {
        ApiClient api;
        EXPECT_EQ (api.token, "legacy-tok");
        EXPECT_TRUE (lastLogLine().endsWith (" (session found)"));
    }

    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("legacy-tok"));
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("old@example.com"));
    EXPECT_TRUE (CredentialStore().load().contains ("legacy-tok"));

    // A token already in the store wins over a stale one in the file, which is still removed.
    values.set ("token", "stale");
    // Puts a token back into the file while the store still holds "legacy-tok", so the two places
    // disagree.
    writeSettings (values);
    ApiClient api;
    EXPECT_EQ (api.token, "legacy-tok");
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("stale"));
}

TEST_F (SessionTest, SignOutTellsTheServiceWithTheTokenOnlyWhenSignedIn)
{
    LocalServer server;
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("{}", "application/json"); });
    server.start();
    // Set once the server has started, as its base address is needed, and before the client is
    // built, as the endpoint is chosen then.
    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");

    ApiClient api;
    api.signOut();                       // already signed out: nothing is sent
    api.token = "tok-9";
    api.email = "b@example.com";
    api.signOut();
    EXPECT_TRUE (api.token.isEmpty());

    // signOut returns before the service has answered, so the log line with the status marks the
    // moment when the request can be examined.
    ASSERT_TRUE (runUntil ([&] { return readLog().contains ("auth/deconnexion -> 200"); }));
    const auto requests = server.recorded();
    // Two sign-outs were made but one request arrived: the call made without a token stayed
    // silent.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].query, "r=auth/deconnexion");
    EXPECT_EQ (requests[0].body, "{}");
    // The client's own token was already empty at this point, so the request must carry the value
    // it had when signOut was called.
    EXPECT_EQ (requests[0].headers.find ("Authorization")->second, "Bearer tok-9");
    EXPECT_EQ (requests[0].headers.find ("X-Auth-Token")->second, "tok-9");
    // saveSession was not called in this test, so it is signOut itself that wrote the e-mail.
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("b@example.com"));
}

TEST_F (SessionTest, DestroyingTheClientWithARequestInFlightDropsItsCallback)
{
    LocalServer server;
    std::atomic<int> received { 0 };
    server.on ("GET", "/api.php", [&] (const httplib::Request&, httplib::Response& res)
    {
        ++received;
        // Keeps the answer back long enough for the client to be destroyed while its request is
        // open.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        res.set_content (R"({"packs":[]})", "application/json");
    });
    server.start();
    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");

    bool called = false;
    {
        ApiClient api;
        for (int i = 0; i < 8; ++i)   // more than the pool runs at once: some are still queued
            api.call ("catalogue", {}, nullptr, [&] (bool, const juce::var&, const ServiceError&) { called = true; });
        // At least one request must have reached the server, or the client might be destroyed
        // before anything was in flight.
        ASSERT_TRUE (runUntil ([&] { return received.load() >= 1; }));
    }

    // Longer than the 300 ms the server holds an answer, so a callback that survived its client
    // would have had time to run.
    runFor (800);
    EXPECT_FALSE (called);
    EXPECT_LE (received.load(), 4) << "jobs that had not started must be dropped";
}

TEST_F (SessionTest, AnExpiryEndsOnlyItsOwnSessionNotANewerOneAnotherProcessSignedIn)
{
    // The service: a sign-out ends its token; a token it ended (or let expire) is refused.
    LocalServer server;
    // The set is used by the server's handlers and by the test itself, which run on different
    // threads.
    std::mutex endedLock;
    std::set<std::string> ended;
    const auto tokenOf = [] (const httplib::Request& req) { return req.get_header_value ("X-Auth-Token"); };
    const auto answer = [&] (const httplib::Request& req, httplib::Response& res)
    {
        const std::scoped_lock sl (endedLock);
        // The token is added before the check below, so a sign-out request is itself answered with
        // 401, like every later request with that token.
        if (req.get_param_value ("r") == "auth/deconnexion")
            ended.insert (tokenOf (req));
        if (ended.count (tokenOf (req)) > 0)
            res.status = 401;
        res.set_content (R"({"packs":[]})", "application/json");
    };
    server.on ("GET", "/api.php", answer);
    server.on ("POST", "/api.php", answer);
    server.start();
    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");

    const auto restored = [] (Session& s) { return runUntil ([&] { return ! s.isRestoring(); }) && s.isSignedIn(); };
    // Reading the catalogue sends the session's token. If the service has ended it, the 401 is
    // what signs the session out.
    const auto expired = [] (Session& s) { s.readCatalogue(); return runUntil ([&] { return ! s.isSignedIn(); }); };

    struct Case { const char* name; std::function<void (Session& host)> meanwhile; };
    for (const auto& c : {
             Case { "the command-line client signs out and in again", [&] (Session&)
             {
                 // A separate program built next to the test binary, so that it shares stored
                 // state with the host and nothing in memory.
                 const auto writer = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("divova_shared_writer");
                 juce::ChildProcess cli;
                 ASSERT_TRUE (cli.start (juce::StringArray { writer.getFullPathName(), "--sign-in-again", "ana@example.com", "tok-2" }, 0));
                 ASSERT_TRUE (cli.waitForProcessToFinish (20000));
                 ASSERT_EQ (cli.getExitCode(), 0u);
             } },
             Case { "the service ends the session and another host signs in again first", [&] (Session&)
             {
                 Session other;
                 ASSERT_TRUE (restored (other));
                 {
                     // Held in a block of its own: the handler takes the same lock, so keeping it
                     // during the wait below would block the very answer being waited for.
                     const std::scoped_lock sl (endedLock);
                     ended.insert ("tok-1");
                 }
                 ASSERT_TRUE (expired (other));
                 other.api.token = "tok-2";
                 other.api.email = "ana@example.com";
                 other.api.saveSession();
                 other.signedIn();
             } } })
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();
        // Every row starts from tok-1 again, which would be refused at once if the row before had
        // left it in the set.
        ended.clear();
        keepSession ("tok-1", "ana@example.com");
        {
            Session host;
            // The host must hold tok-1 before the other side signs in again. Restored later, it
            // would simply pick up tok-2 and there would be no stale session to expire.
            ASSERT_TRUE (restored (host));
            c.meanwhile (host);
            // The host's next request meets the ended session.
            ASSERT_TRUE (expired (host));
        }

        // The newer session is what every next start opens.
        ApiClient next;
        EXPECT_EQ (next.token, "tok-2");
        EXPECT_EQ (next.email, "ana@example.com");
    }
}

TEST_F (SessionTest, TheKeptLibraryIsReplacedOnlyByAListTheServiceGave)
{
    LocalServer server;
    std::mutex lock;
    std::string library;
    server.on ("GET", "/api.php", [&] (const httplib::Request& req, httplib::Response& res)
    {
        const std::scoped_lock locked (lock);
        res.set_content (req.get_param_value ("r") == "moi" ? library : R"({"packs":[]})", "application/json");
    });
    server.start();

    const auto signedIn = [&] (Session& session)
    {
        // The token is set after the restore has finished, so the store's answer cannot interfere
        // with it.
        EXPECT_TRUE (runUntil ([&] { return ! session.isRestoring(); }));
        session.api.token = "tok-kept";
        session.api.email = "me@example.com";
    };
    // The library read once with that answer, to its end.
    const auto readWith = [&] (Session& session, const std::string& answer)
    {
        {
            const std::scoped_lock locked (lock);
            library = answer;
        }
        session.readLibrary();
        // Until nothing is queued or running (the kept copy is read on a thread of its own).
        const auto idle = [&] { return ! session.api.hasPendingWork() && ! session.isReadingDisk(); };
        // Delivering messages can start new work, such as handling an answer that has just
        // arrived. The state is therefore checked again after each flush, for at most ten rounds.
        for (int round = 0; round < 10; ++round)
        {
            EXPECT_TRUE (runUntil (idle, 20000));
            EXPECT_TRUE (flushMessages());
            if (idle())
                break;
        }
    };
    const auto ids = [] (const juce::Array<Pack>& packs)
    {
        juce::StringArray list;
        for (const auto& p : packs)
            list.add (p.id);
        return list.joinIntoString (",").toStdString();
    };
    const auto keptIds = [&]
    {
        juce::Array<Pack> packs;
        // Tells a missing copy from an empty one: no kept library gives "(none)", a kept list
        // without packs gives "".
        return KeptLibrary().readPacks ("me@example.com", packs) ? ids (packs) : "(none)";
    };

    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");
    {
        Session session;
        signedIn (session);
        readWith (session, R"({"packs":[{"id":"a"},{"id":"b"}]})");
        ASSERT_EQ (ids (session.library()), "a,b");
        ASSERT_EQ (keptIds(), "a,b");

        // Successes that give no list: the library and its kept copy stay as they were.
        for (const std::string answer : std::vector<std::string> { "{}", R"({"packs":{}})", R"({"packs":{"0":{"id":"c"}}})", R"({"packs":null})",
                                          R"({"sons":[]})", std::string (1 << 20, '[') })
        {
            readWith (session, answer);
            EXPECT_EQ (ids (session.library()), "a,b") << answer.substr (0, 40);
            EXPECT_EQ (keptIds(), "a,b") << answer.substr (0, 40);
            // The service did answer, so an unusable list does not count as being offline.
            EXPECT_FALSE (session.isOffline()) << answer.substr (0, 40);
        }
    }

    // The next run, with the service out of reach: the kept copy shows.
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");
    {
        Session session;
        signedIn (session);
        // The answer passed here is never served, since the endpoint points at a port where
        // nothing listens. This new session can get "a,b" from the kept copy alone.
        readWith (session, {});
        EXPECT_TRUE (session.isOffline());
        EXPECT_EQ (ids (session.library()), "a,b");
    }

    // An explicit empty list empties both.
    home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");
    Session session;
    signedIn (session);
    readWith (session, R"({"packs":[]})");
    EXPECT_EQ (ids (session.library()), "");
    // Expects "" and not "(none)": the kept copy is still there and now holds an empty list.
    EXPECT_EQ (keptIds(), "");
}
