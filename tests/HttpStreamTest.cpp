#include "service/JuceWebStream.h"
#if ! JUCE_MAC
 #include "service/CurlStream.h"
#endif
#include "service/HttpRequest.h"
#include "support/ConnectProxy.h"
#include "support/LocalServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;

// Both network layers answer the same way: libcurl's (Linux and the rest) and the framework's
// (macOS; here it runs on the framework's own curl backend).
namespace
{
    using Factory = std::unique_ptr<HttpStream> (*) (HttpStream::Options);

   #if ! JUCE_MAC
    std::unique_ptr<HttpStream> curlStream (HttpStream::Options o) { return std::make_unique<CurlStream> (std::move (o)); }
   #endif
    std::unique_ptr<HttpStream> juceStream (HttpStream::Options o) { return std::make_unique<JuceWebStream> (std::move (o)); }

    std::string pattern (size_t n)
    {
        std::string text (n, ' ');
        for (size_t i = 0; i < n; ++i)
            text[i] = (char) ('a' + (i * 7 + i / 1000) % 26);
        return text;
    }

    std::string readAll (HttpStream& stream)
    {
        std::string text;
        char block[65536];
        for (;;)
        {
            const auto n = stream.read (block, (int) sizeof (block));
            if (n <= 0)
                return text;
            text.append (block, (size_t) n);
        }
    }
}

struct HttpStreams : ::testing::TestWithParam<Factory>
{
    LocalServer server;
    const std::string big = pattern (5 * 1000 * 1000 + 7);

    void SetUp() override
    {
        server.on ("GET", "/big", [this] (const httplib::Request& req, httplib::Response& res)
        {
            res.set_header ("X-Reply", req.get_header_value ("X-Ask") + " back");
            res.set_content (big, "application/octet-stream");
        });
        server.on ("POST", "/echo", [] (const httplib::Request& req, httplib::Response& res)
        {
            res.set_content (req.get_header_value ("Content-Type") + "|" + req.body, "text/plain");
        });
        server.on ("GET", "/moved", [] (const httplib::Request&, httplib::Response& res)
        {
            res.status = 302;
            res.set_header ("Location", "/big");
        });
        server.on ("GET", "/stall", [] (const httplib::Request&, httplib::Response& res)
        {
            res.set_content_provider (1000, "text/plain", [] (size_t offset, size_t, httplib::DataSink& sink)
            {
                if (offset == 0)
                    return sink.write (std::string (500, 's').data(), 500);
                std::this_thread::sleep_for (std::chrono::milliseconds (3000));
                return false;
            });
        });
        server.on ("GET", "/trickle", [] (const httplib::Request&, httplib::Response& res)
        {
            res.set_chunked_content_provider ("application/json", trickle);
        });
        server.start();
    }

    // 100 bytes every 50 ms (2 kB/s, well above any low-speed limit) for 4 s.
    static bool trickle (size_t offset, httplib::DataSink& sink)
    {
        if (offset >= 8000)
        {
            sink.done();
            return true;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return sink.write (std::string (100, ' ').data(), 100);
    }

    std::unique_ptr<HttpStream> open (const std::string& path, juce::StringArray headers = {}, const juce::MemoryBlock* body = nullptr,
                                      std::function<bool()> stop = {})
    {
        HttpStream::Options options;
        options.address = server.base() + juce::String (path);
        options.headers = std::move (headers);
        options.body = body;
        options.timeoutMs = 10000;
        options.stopRequested = std::move (stop);
        return GetParam() (std::move (options));
    }
};

TEST_P (HttpStreams, AnswersStatusHeadersAndWholeBodiesAndFollowNoRedirect)
{
    auto get = open ("/big", { "X-Ask: question" });
    ASSERT_TRUE (get->connect());
    EXPECT_EQ (get->getStatusCode(), 200);
    EXPECT_EQ (get->getResponseHeader ("x-reply"), "question back");
    EXPECT_EQ (get->getTotalLength(), (juce::int64) big.size());
    EXPECT_EQ (readAll (*get), big);
    EXPECT_TRUE (get->isExhausted());
    EXPECT_FALSE (get->failed());

    const auto sent = pattern (300000);
    const juce::MemoryBlock body (sent.data(), sent.size());
    auto post = open ("/echo", { "Content-Type: application/x-test" }, &body);
    ASSERT_TRUE (post->connect());
    EXPECT_EQ (post->getStatusCode(), 200);
    EXPECT_EQ (readAll (*post), "application/x-test|" + sent);

    auto moved = open ("/moved");
    ASSERT_TRUE (moved->connect());
    EXPECT_EQ (moved->getStatusCode(), 302);
    EXPECT_EQ (moved->getResponseHeader ("Location"), "/big");

    HttpStream::Options nowhere;
    nowhere.address = "http://127.0.0.1:1/";
    nowhere.timeoutMs = 2000;
    auto refused = GetParam() (std::move (nowhere));
    EXPECT_FALSE (refused->connect());
    EXPECT_EQ (refused->getStatusCode(), 0);
}

TEST_P (HttpStreams, AStopAskedFromAnotherThreadEndsAStalledReadAtOnce)
{
   #if defined (__SANITIZE_THREAD__)
    // The framework's curl backend reads its handle unlocked while cancel() clears it.
    if (GetParam() == &juceStream)
        GTEST_SKIP() << "the framework's own stream is cancelled racily on Linux";
   #endif

    std::atomic<bool> stop { false };
    auto stream = open ("/stall", {}, nullptr, [&stop] { return stop.load(); });
    ASSERT_TRUE (stream->connect());

    char block[2000];
    EXPECT_EQ (stream->read (block, 500), 500);

    std::atomic<juce::uint32> wokenAt { 0 };
    std::thread stopper ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stop = true;
        wokenAt = juce::Time::getMillisecondCounter();
        stream->wake();
    });

    EXPECT_EQ (stream->read (block, 500), 0);
    const auto returnedAt = juce::Time::getMillisecondCounter();
    stopper.join();

    // Without the wake the reader would only see the stop when its wait for the network ends,
    // up to a second later; the answer itself stalls for 3 s. The framework's stream on Linux
    // (here only to be compared) waits in a select() of up to a second that nothing interrupts.
   #if ! JUCE_MAC
    const auto bound = GetParam() == &juceStream ? 1500u : 500u;
   #else
    const auto bound = 500u;
   #endif
    EXPECT_LT (returnedAt - wokenAt, bound);
    EXPECT_TRUE (stream->failed());
}

TEST_P (HttpStreams, ATotalTimeLimitEndsAnAnswerThatKeepsTrickling)
{
   #if defined (__SANITIZE_THREAD__)
    if (GetParam() == &juceStream)
        GTEST_SKIP() << "the framework's own stream is cancelled racily on Linux";
   #endif

    HttpStream::Options options;
    options.address = server.base() + "/trickle";
    options.timeoutMs = 10000;
    options.totalTimeoutMs = 700;
    auto stream = GetParam() (std::move (options));

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (stream->connect());
    const auto received = readAll (*stream);
    const auto took = juce::Time::getMillisecondCounter() - started;

    EXPECT_LT (took, 3000u) << "the answer trickles for 4 s";
    EXPECT_LT (received.size(), 8000u);
    EXPECT_TRUE (stream->failed());
}

TEST_P (HttpStreams, AnAnswerSlowerThanTheSlowestSpeedEndsAsTooSlow)
{
   #if ! JUCE_MAC
    if (GetParam() != &curlStream)
   #endif
        GTEST_SKIP() << "the framework's own stream has no speed limit of its own";

    // The trickle comes at 2 kB/s for 4 s; the big answer at once.
    const auto openAt = [this] (const char* path, int slowest)
    {
        HttpStream::Options options;
        options.address = server.base() + path;
        options.timeoutMs = 10000;
        options.slowestBytesPerSecond = slowest;
        options.slowWindowMs = 1000;
        return GetParam() (std::move (options));
    };

    auto tooSlow = openAt ("/trickle", 8000);
    ASSERT_TRUE (tooSlow->connect());
    EXPECT_LT (readAll (*tooSlow).size(), 8000u);
    EXPECT_TRUE (tooSlow->failed());
    EXPECT_TRUE (tooSlow->timedOut());

    auto fastEnough = openAt ("/big", 8000);
    ASSERT_TRUE (fastEnough->connect());
    EXPECT_EQ (readAll (*fastEnough), big);
    EXPECT_FALSE (fastEnough->failed());
    EXPECT_FALSE (fastEnough->timedOut());
}

#if JUCE_MAC
INSTANTIATE_TEST_SUITE_P (NetworkLayers, HttpStreams, ::testing::Values (&juceStream),
                          [] (const ::testing::TestParamInfo<Factory>&) { return std::string ("Framework"); });
#else
INSTANTIATE_TEST_SUITE_P (NetworkLayers, HttpStreams, ::testing::Values (&curlStream, &juceStream),
                          [] (const ::testing::TestParamInfo<Factory>& layer) { return layer.param == &curlStream ? std::string ("Curl") : std::string ("Framework"); });
#endif

#if ! JUCE_MAC
// curl takes its proxy from the environment, as the plug-in does inside a host. It asks a proxy
// for a tunnel (CONNECT) for every https address; plain http goes through it as a forwarded
// request unless a tunnel is asked for. The local peers here speak plain http (a TLS peer would
// need a certificate the system trusts), so the stream asks for the tunnel: curl then goes
// through the same CONNECT exchange, and hands the proxy's answer to the same header callback,
// as for the service's https address behind an https_proxy.
TEST (HttpStreamThroughProxy, TheServiceAnswersThroughATunnelAndARefusedTunnelIsNoAnswer)
{
    LocalServer server;
    server.on ("GET", "/hello", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_header ("X-Reply", "through");
        res.set_content ("hello", "text/plain");
    });
    server.start();

    struct Case { const char* proxyReply; bool answered; };
    for (const auto& [proxyReply, answered] : { Case { "HTTP/1.1 200 Connection established", true },
                                                Case { "HTTP/1.0 200 OK", true },
                                                Case { "HTTP/1.1 403 Forbidden", false } })
    {
        SCOPED_TRACE (proxyReply);
        ConnectProxy proxy (proxyReply);
        TempHome environment;
        environment.setEnv ("http_proxy", proxy.address());
        environment.unsetEnv ("no_proxy");
        environment.unsetEnv ("NO_PROXY");

        HttpStream::Options options;
        options.address = server.base() + "/hello";
        options.timeoutMs = 5000;
        CurlStream stream (std::move (options), CurlStream::Tunnel::always);

        EXPECT_EQ (stream.connect(), answered);
        EXPECT_EQ (proxy.targets(), std::vector<std::string> { "127.0.0.1:" + std::to_string (server.port) });

        if (answered)
        {
            EXPECT_EQ (stream.getStatusCode(), 200);
            EXPECT_EQ (stream.getResponseHeader ("X-Reply"), "through");
            EXPECT_EQ (readAll (stream), "hello");
            EXPECT_FALSE (stream.failed());
        }
        else
        {
            // The proxy's refusal is not the service's answer.
            EXPECT_EQ (stream.getStatusCode(), 0);
        }
    }
}
#endif

//==============================================================================
TEST (HttpRequests, ServiceAnswersEndAtTheirTimeAndSizeLimits)
{
    constexpr juce::int64 cap = 100000;
    LocalServer server;
    server.on ("GET", "/trickle", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_chunked_content_provider ("application/json", HttpStreams::trickle);
    });
    server.on ("GET", "/sized", [] (const httplib::Request& req, httplib::Response& res)
    {
        res.set_content (std::string ((size_t) std::stoll (req.get_param_value ("n")), ' '), "application/json");
    });
    server.on ("GET", "/unsized", [] (const httplib::Request& req, httplib::Response& res)
    {
        const auto n = (size_t) std::stoll (req.get_param_value ("n"));
        res.set_chunked_content_provider ("application/json", [n] (size_t offset, httplib::DataSink& sink)
        {
            if (offset < n)
                return sink.write (std::string (std::min<size_t> (n - offset, 16384), ' ').data(), std::min<size_t> (n - offset, 16384));
            sink.done();
            return true;
        });
    });
    server.start();

    struct Case { std::string path; int status; };
    for (const auto& [path, status] : { Case { "/trickle", 0 },
                                        Case { "/sized?n=" + std::to_string (cap + 1), 0 },
                                        Case { "/unsized?n=" + std::to_string (cap + 1), 0 },
                                        Case { "/unsized?n=" + std::to_string (cap), 200 } })
    {
        SCOPED_TRACE (path);
        auto request = HttpRequest::json (server.base() + juce::String (path), "tok", nullptr);
        request.totalTimeoutMs = 700;   // a service answer's own limit is far longer than a test
        request.maxTextBytes = cap;

        const auto started = juce::Time::getMillisecondCounter();
        const auto response = request.fetchText();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3000u) << "the trickle lasts 4 s";
        EXPECT_EQ (response.status, status);
        EXPECT_EQ (response.text.length(), status == 200 ? (int) cap : 0);
    }
}

TEST (HttpRequests, ABodyIsNeverSentToAnotherOrigin)
{
    LocalServer origin, other;
    origin.on ("POST", R"(/go/(\d+)/(here|there))", [&other] (const httplib::Request& req, httplib::Response& res)
    {
        res.status = std::stoi (req.matches[1]);
        res.set_header ("Location", req.matches[2] == "here" ? std::string ("/land") : (other.base() + "/land").toStdString());
    });

    for (auto* server : { &other, &origin })
    {
        server->on ("POST", "/land", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("{}", "application/json"); });
        server->on ("GET", "/land", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("{}", "application/json"); });
        server->start();
    }

    const juce::var body (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("email", "someone@example.com");

    // Where each redirect leads the sign-in, and what reaches its target: a 307 or 308 to another
    // origin is not followed (its answer is the redirect itself).
    struct Case { const char* path; int status; LocalServer* lands; const char* method; };
    for (const auto& c : { Case { "/go/307/there", 307, nullptr, "" },
                           Case { "/go/308/there", 308, nullptr, "" },
                           Case { "/go/307/here", 200, &origin, "POST" },
                           Case { "/go/308/here", 200, &origin, "POST" },
                           Case { "/go/302/there", 200, &other, "GET" },
                           Case { "/go/303/there", 200, &other, "GET" } })
    {
        SCOPED_TRACE (c.path);
        const auto before = std::pair { origin.recorded().size(), other.recorded().size() };

        const auto response = HttpRequest::json (origin.base() + c.path, "tok", &body).fetchText();
        EXPECT_EQ (response.status, c.status);

        const auto landed = [] (LocalServer& s, size_t from) { auto r = s.recorded(); return std::vector (r.begin() + (long) from, r.end()); };
        const auto atOrigin = landed (origin, before.first + 1);   // after the redirecting request itself
        const auto atOther = landed (other, before.second);

        EXPECT_EQ (atOrigin.size() + atOther.size(), c.lands != nullptr ? 1u : 0u);
        EXPECT_EQ (atOther.size(), c.lands == &other ? 1u : 0u);

        for (const auto& r : atOrigin)
        {
            EXPECT_EQ (r.method, c.method);
            EXPECT_NE (r.body.find ("someone@example.com"), std::string::npos);
        }
        for (const auto& r : atOther)
        {
            EXPECT_EQ (r.method, c.method);
            EXPECT_EQ (r.body, "");
        }
    }
}

//==============================================================================
// A request is stopped by its owner (the client going away) while the name of its host is being
// looked up, while its connection is being made, and while its answer is being read: each time
// the request's thread must be free within moments. Run by the test below, in a child process
// whose name look-ups for *.unanswered.test never answer.
TEST (HttpRequestPhases, DISABLED_ACancelledRequestEndsAtOnceInEveryPhase)
{
    // Looking up: the preloaded resolver holds this name for 30 s.
    const juce::String unanswered = "http://service.unanswered.test/api.php";

    // Connecting: a listener that never accepts, whose queue is already full, lets the
    // handshake's first packet go unanswered.
    sockaddr_in address {};
    const auto listener = listenOnLoopback (0, address);
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i)
    {
        queued.push_back (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect (queued.back(), reinterpret_cast<sockaddr*> (&address), sizeof (address));
    }
    const auto full = "http://127.0.0.1:" + juce::String (ntohs (address.sin_port)) + "/api.php";

    // Reading: the answer's first bytes come, the rest never does.
    std::atomic<bool> released { false };
    LocalServer server;
    server.on ("GET", "/stall", [&released] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content_provider (1000, "application/json", [&released] (size_t offset, size_t, httplib::DataSink& sink)
        {
            if (offset == 0)
                return sink.write ("[", 1);
            while (! released)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            return false;
        });
    });
    server.start();

    for (const auto& [phase, target] : { std::pair { "looking up", unanswered },
                                         std::pair { "connecting", full },
                                         std::pair { "reading", server.base() + "/stall" } })
    {
        SCOPED_TRACE (phase);
        auto request = HttpRequest::json (target, "tok", nullptr);
        request.cancellation = std::make_shared<Cancellation>();
        std::atomic<bool> finished { false };
        std::thread worker ([&] { request.fetchText(); finished = true; });

        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ASSERT_FALSE (finished) << "the request ended by itself before it was stopped";

        const auto stoppedAt = juce::Time::getMillisecondCounter();
        request.cancellation->cancelAll();
        while (! finished && juce::Time::getMillisecondCounter() - stoppedAt < 3000)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        EXPECT_TRUE (finished) << "still busy 3 s after it was stopped";
        worker.join();
    }

    released = true;
    for (auto fd : queued)
        ::close (fd);
    ::close (listener);
}

TEST (HttpRequests, ACancelledRequestEndsAtOnceInEveryPhase)
{
    testing_support::ChildTest child;
    {
        TempHome environment;   // the child inherits this environment, with the resolver preloaded
        environment.setEnv ("LD_PRELOAD", DIVOVA_UNANSWERED_RESOLVER);
       #if defined (__SANITIZE_ADDRESS__)
        // The sanitizer's runtime would refuse to start behind a preloaded library.
        environment.setEnv ("ASAN_OPTIONS", juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {}) + ":verify_asan_link_order=0");
       #endif
        // The child's test bounds each phase; this bound catches a child stuck in the 30 s look-up.
        child = runTestInChild ("HttpRequestPhases.DISABLED_ACancelledRequestEndsAtOnceInEveryPhase", 20000);
    }
    ASSERT_TRUE (child.started);

    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.")) << child.output;
}
