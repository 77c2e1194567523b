/*
 * Runs the service client against a local HTTP server and compares two views of the same exchange:
 * the requests the server recorded and the outcome the caller heard. In the fixture tests the
 * handlers are registered first, then the client is started, then calls are sent and waited for,
 * and after that the recording is read, so its indexes follow the order of sending. The client's
 * token and address are plain fields that a test may change between finished calls. The remaining
 * tests need no server: they feed fixed input to the address resolver, the device name and the
 * readers that turn JSON answers into records.
 */
#include "support/ClientFixture.h"
#include "service/HttpRequest.h"
#include "service/Uri.h"
#include "service/Language.h"

#include <set>
#include <thread>

using namespace testing_support;

namespace
{
    // An empty body leaves the response without content and without a content type, which the 204
    // and the bare 500 answers below depend on.
    void answer (httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
    {
        res.status = status;
        if (! body.empty())
            res.set_content (body, type);
    }
}

// Three calls, one after another: a GET with a token, a POST with the same token, and a GET after
// the token was cleared.
TEST_F (ClientFixture, SessionHeadersGoWithATokenOnlyAndGetsCarryNoBody)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, R"({"packs":[]})"); });
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, "{}"); });
    startClient ("tok-7");

    callAndWait ("catalogue");
    // Passing a body is what turns the call into a POST; the same call with a null body goes out
    // as a GET.
    const juce::var body (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("email", "a b@example.com");
    callAndWait ("auth/code", {}, &body);
    // Both earlier calls have finished by now, so the cleared token affects the third request
    // alone.
    api->token = {};
    callAndWait ("moi");

    const auto requests = server.recorded();
    ASSERT_EQ (requests.size(), 3u);

    EXPECT_EQ (requests[0].method, "GET");
    // The route given to the call travels as the query parameter r of one fixed path.
    EXPECT_EQ (requests[0].query, "r=catalogue");
    EXPECT_EQ (header (requests[0], "Accept"), "application/json");
    EXPECT_EQ (header (requests[0], "Authorization"), "Bearer tok-7");
    EXPECT_EQ (header (requests[0], "X-Auth-Token"), "tok-7");
    EXPECT_EQ (header (requests[0], "Content-Type"), "<none>");
    EXPECT_TRUE (requests[0].body.empty());

    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (header (requests[1], "Content-Type"), "application/json");
    EXPECT_EQ (requests[1].body, R"({"email": "a b@example.com"})");   // the framework's one-line form

    // Without a token the two headers are left out altogether, not sent with an empty value.
    EXPECT_EQ (header (requests[2], "Authorization"), "<none>");
    EXPECT_EQ (header (requests[2], "X-Auth-Token"), "<none>");
    EXPECT_TRUE (readLog().contains ("catalogue -> 200"));
}

// The outcome depends on the status first and on the body second. A 401 means an expired session
// whatever its body holds, another failing status is an http error, and a 200 can still fail when
// its body is not JSON.
TEST_F (ClientFixture, ErrorsAreClassifiedFromStatusAndMessage)
{
    // One handler plays all the answers: the route name picks the status and the body, and the
    // names are distinct, so one branch at most applies.
    server.on ("GET", "/api.php", [] (const httplib::Request& req, httplib::Response& res)
    {
        const auto r = req.get_param_value ("r");
        if (r == "401msg")  answer (res, 401, R"({"message":"Expired"})");
        if (r == "401html") answer (res, 401, "<html>no</html>", "text/html");
        if (r == "500msg")  answer (res, 500, R"({"message":"Down for maintenance"})");
        if (r == "500")     answer (res, 500, "");
        if (r == "204")     answer (res, 204, "");
        if (r == "200bad")  answer (res, 200, "not json", "text/plain");
        if (r == "200msg")  answer (res, 200, R"({"message":"ignored"})");
    });
    startClient();

    using Kind = ServiceError::Kind;
    // For a success the expected status is 0 and the message is empty, although the server sent
    // 200 or 204: the error record stays at its defaults.
    struct Case { const char* route; bool ok; Kind kind; int status; juce::String message; };
    // The text shown is the answer's own message when its JSON has one, else it is built from the
    // status: the HTML 401 gives "Error 401". An empty 204 is a success with nothing to parse. A
    // message inside a 200 is not an error and is dropped.
    for (const auto& c : { Case { "401msg", false, Kind::sessionExpired, 401, "Expired" },
                           Case { "401html", false, Kind::sessionExpired, 401, "Error 401" },
                           Case { "500msg", false, Kind::http, 500, "Down for maintenance" },
                           Case { "500", false, Kind::http, 500, "Error 500" },
                           Case { "204", true, Kind::none, 0, "" },
                           Case { "200bad", false, Kind::unreadable, 200, "Unreadable answer (200)." },
                           Case { "200msg", true, Kind::none, 0, "" } })
    {
        const auto outcome = callAndWait (c.route);
        EXPECT_EQ (outcome.ok, c.ok) << c.route;
        EXPECT_EQ (outcome.error.kind, c.kind) << c.route;
        EXPECT_EQ (outcome.error.status, c.status) << c.route;
        EXPECT_EQ (errorText (outcome.error), c.message) << c.route;
    }

    // This comes after the table because every later call of this client goes to the dead address.
    api->url = "http://127.0.0.1:1/api.php";   // nothing listens on port 1
    const auto offline = callAndWait ("catalogue");
    EXPECT_FALSE (offline.ok);
    EXPECT_EQ (offline.error.kind, ServiceError::Kind::network);
    EXPECT_EQ (errorText (offline.error), juce::String (juce::CharPointer_UTF8 ("No connection to divova.tov\xc3\xa9l.")));
    // No status line ever arrived, so the log shows 0 in its place.
    EXPECT_TRUE (readLog().contains ("catalogue -> 0"));
}

TEST_F (ClientFixture, QueryValuesAreEscapedAndSoundsParsed)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res)
    {
        // The first entry has a fractional tempo, the word null as text and a size in quotes; the
        // second has an explicit null; the third is not an object at all.
        answer (res, 200, R"({"sons":[{"chemin":"Chorus/Lead Dry.wav","bpm":92.7,"section":"null","taille":"1234"},{"mesure":null},"junk"]})");
    });
    startClient();

    // The text is escaped byte by byte in UTF-8, so the accented letter becomes two escapes,
    // %C3%A9. A space becomes %20, not a plus sign, and the parentheses stay as they are.
    EXPECT_EQ (Endpoint::escape (juce::String (juce::CharPointer_UTF8 ("a b&c=d/\xc3\xa9-_.~()"))), "a%20b%26c%3Dd%2F%C3%A9-_.~()");

    // Empty until the callback runs, which tells a call still under way from one that delivered an
    // empty list.
    std::optional<juce::Array<Sound>> sounds;
    api->fetchSounds ("p 1&x", [&] (bool ok, const juce::Array<Sound>& list, const ServiceError&) { EXPECT_TRUE (ok); sounds = list; });
    ASSERT_TRUE (runUntil ([&] { return sounds.has_value(); }));

    const auto requests = server.recorded();
    ASSERT_EQ (requests.size(), 1u);
    // Had the ampersand gone out bare, the server would have split the value into an id of "p 1"
    // and a second parameter x.
    EXPECT_EQ (requests[0].query, "id=p 1&x&r=pack");   // decoded by the server: the value survived whole
    // The entry that is not an object still takes its place, as a sound with default fields, so
    // positions match the answer's.
    ASSERT_EQ (sounds->size(), 3);
    EXPECT_EQ ((*sounds)[0].path, "Chorus/Lead Dry.wav");
    // The fraction is cut, not rounded: 92.7 gives 92.
    EXPECT_EQ ((*sounds)[0].bpm, 92);
    EXPECT_EQ ((*sounds)[0].section, "");
    EXPECT_EQ ((*sounds)[0].size, 1234);
    // A missing "mesure" counts as one bar, while an explicit null reads as 0. The junk entry has
    // no such key either, so it gets 1 again.
    EXPECT_EQ ((*sounds)[0].bars, 1);
    EXPECT_EQ ((*sounds)[1].bars, 0);
    EXPECT_EQ ((*sounds)[2].bars, 1);
}

// The client follows redirects itself and decides at each hop whether the session headers may go
// along: they stay within the endpoint's origin and are dropped when the redirect leaves it.
TEST_F (ClientFixture, RedirectsKeepTheTokenOnTheEndpointsOrigin)
{
    // A second server with an address of its own, so a redirect to it changes the origin although
    // the path is the same.
    LocalServer elsewhere;
    elsewhere.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, R"({"packs":[]})"); });
    elsewhere.start();

    server.on ("GET", "/api.php", [&] (const httplib::Request& req, httplib::Response& res)
    {
        if (req.get_param_value ("r") == "hop")
            res.set_redirect (("/api.php?r=landed"), 302);
        else if (req.get_param_value ("r") == "away")
            res.set_redirect ((elsewhere.base() + "/api.php?r=catalogue").toStdString(), 302);
        else
            answer (res, 200, R"({"packs":[]})");
    });
    startClient ("secret-token");

    // The caller hears of the final answer, not of the 302 before it.
    EXPECT_TRUE (callAndWait ("hop").ok);
    EXPECT_TRUE (callAndWait ("away").ok);

    const auto sameOrigin = server.recorded();
    // Three requests reach the first server: hop, the landing that follows it, and away. The
    // landing of the last one is recorded by the other server.
    ASSERT_EQ (sameOrigin.size(), 3u);
    EXPECT_EQ (header (sameOrigin[1], "X-Auth-Token"), "secret-token") << "same origin keeps the session";

    const auto other = elsewhere.recorded();
    ASSERT_EQ (other.size(), 1u);
    EXPECT_EQ (header (other[0], "X-Auth-Token"), "<none>");
    EXPECT_EQ (header (other[0], "Authorization"), "<none>");
    // The ordinary headers still cross over; the session's two are what is removed.
    EXPECT_EQ (header (other[0], "Accept"), "application/json");
}

// Opening a connection costs time on each request, so a thread keeps its own and sends the next
// request over it. The test counts connections by the client ports the server saw.
TEST_F (ClientFixture, ConnectionsAreKeptAndReusedByEachThread)
{
    // The server closes a connection once it has served its maximum number of requests. The limit
    // is raised well above what this test sends, so that a new port can't come from the server
    // hanging up.
    server.server.set_keep_alive_max_count (1000);
    server.on ("GET", "/api.php", [] (const httplib::Request& req, httplib::Response& res)
    {
        if (req.get_param_value ("r") == "go")
        {
            res.status = 302;
            res.set_header ("Location", "/api.php?r=landed");
        }
        else
        {
            answer (res, 200, R"({"packs":[]})");
        }
    });
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, "{}"); });
    startClient();

    // A connection keeps the same client port for its whole life, so the number of distinct ports
    // tells how many connections carried these requests.
    auto portsOf = [] (const std::vector<LocalServer::Recorded>& requests)
    {
        std::set<int> ports;
        for (const auto& r : requests)
            ports.insert (r.remotePort);
        return ports;
    };

    // One worker thread, one exchange after another: GETs, a POST and a redirect all go over one
    // connection.
    std::vector<int> statuses;
    // The requests are made directly here, without the client, because its calls go to a pool and
    // could not be pinned to one thread.
    std::thread worker ([&]
    {
        const juce::var body (new juce::DynamicObject());
        for (int i = 0; i < 5; ++i)
            statuses.push_back (HttpRequest::json (server.base() + "/api.php?r=catalogue", "tok", nullptr).fetchText().status);
        statuses.push_back (HttpRequest::json (server.base() + "/api.php?r=auth", "tok", &body).fetchText().status);
        statuses.push_back (HttpRequest::get (server.base() + "/api.php?r=go", "tok", 5000).fetchText().status);
        statuses.push_back (HttpRequest::json (server.base() + "/api.php?r=catalogue", "tok", nullptr).fetchText().status);
    });
    // The worker fills the list of statuses without a lock, so it may be read only after the join.
    worker.join();
    // Five GETs, a POST, the redirect and a last GET make 8. The redirect also counts as 200,
    // since the fetch returns the answer it landed on.
    EXPECT_EQ (statuses, std::vector<int> (8, 200));

    auto requests = server.recorded();
    // One more than the statuses: following the redirect took a second request.
    ASSERT_EQ (requests.size(), 9u);
    EXPECT_EQ (portsOf (requests).size(), 1u);

    // The client's pool: forty requests at once use at most one connection per pool thread.
    std::atomic<int> answered { 0 };
    // A failed call adds nothing, so the wait below ends early only when all forty succeed.
    for (int i = 0; i < 40; ++i)
        api->call ("catalogue", {}, nullptr, [&] (bool ok, const juce::var&, const ServiceError&) { answered += ok ? 1 : 0; });
    ASSERT_TRUE (runUntil ([&] { return answered == 40; }, 20000));

    requests = server.recorded();
    // The first nine came over the worker's connection; removing them leaves the pool's requests
    // alone to be counted.
    requests.erase (requests.begin(), requests.begin() + 9);
    ASSERT_EQ (requests.size(), 40u);
    // An upper bound, not an exact number: quick threads may answer several requests while others
    // get none.
    EXPECT_LE (portsOf (requests).size(), (size_t) ApiClient::poolThreads);
}

TEST (Redirects, LocationsResolveAsReferencesAgainstTheAddressThatAnswered)
{
    // The expected column is RFC 3986's reference resolution, checked against where curl 7.88
    // (`curl -Ls -w '%{url_effective}'`, a local server answering 302 with each Location) ends up.
    // curl agrees on every row except three, marked: it drops an empty query, resolves a lone
    // fragment against the folder, and writes lower-case hexadecimal digits.
    const juce::String base = "http://h.example/a/b/api.php?r=son&id=1";
    // The base is part of the row because the last two rows need another one: a base without a
    // path, and an https base whose scheme the location must inherit.
    struct Case { juce::String base, location, expected; };
    // A relative path starts from the base's folder, /a/b/, once api.php is dropped. So "../x"
    // removes b and gives /a/x, and surplus ".." at the root are ignored. In "x//y/.." only y
    // goes, which leaves the empty segment and the path /a/b/x//. Dots after a # are part of the
    // fragment and stay. A lone query replaces the base's query and keeps its path.
    const Case cases[] = {
        { base, "http://h.example/abs?x=1", "http://h.example/abs?x=1" },
        { base, "HTTP://h.example/up", "http://h.example/up" },
        { base, "https://other.example:8443/x,y?q=1,2#top", "https://other.example:8443/x,y?q=1,2#top" },
        { base, "//h.example/x", "http://h.example/x" },
        { base, "//h.example", "http://h.example/" },
        { base, "/root?q", "http://h.example/root?q" },
        { base, "/a/./b/../c", "http://h.example/a/c" },
        { base, "/x/../../y", "http://h.example/y" },
        { base, "c", "http://h.example/a/b/c" },
        { base, "c/d?e", "http://h.example/a/b/c/d?e" },
        { base, "./x", "http://h.example/a/b/x" },
        { base, "../x", "http://h.example/a/x" },
        { base, "../../../../x", "http://h.example/x" },
        { base, ".", "http://h.example/a/b/" },
        { base, "..", "http://h.example/a/" },
        { base, "x/../..", "http://h.example/a/" },
        { base, "x//y/..", "http://h.example/a/b/x//" },
        { base, "a/b/.", "http://h.example/a/b/a/b/" },
        { base, "..?q", "http://h.example/a/?q" },
        { base, "?a", "http://h.example/a/b/api.php?a" },
        { base, "?a#f", "http://h.example/a/b/api.php?a#f" },
        { base, "?", "http://h.example/a/b/api.php?" },                          // curl: .../api.php
        { base, "#f", "http://h.example/a/b/api.php?r=son&id=1#f" },             // curl: http://h.example/a/b/#f
        { base, "g;x=1,2", "http://h.example/a/b/g;x=1,2" },
        { base, "x?a=1,2", "http://h.example/a/b/x?a=1,2" },
        { base, ",", "http://h.example/a/b/," },
        { base, "g#s/../x", "http://h.example/a/b/g#s/../x" },
        { base, "c d", "http://h.example/a/b/c%20d" },
        { base, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), "http://h.example/a/b/%C3%A9" },  // curl: %c3%a9
        { "http://h.example", "c", "http://h.example/c" },
        { "https://h.example/api.php", "//x.example:81", "https://x.example:81/" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Uri::resolveLocation (c.base, c.location), c.expected) << c.base << " + [" << c.location << "]";
}

// The same rules seen from the server: what is checked is the path and query that the followed
// request really asked for.
TEST_F (ClientFixture, RedirectsLandWhereTheirLocationLeads)
{
    // The handler reads this by reference on the server's side. It is changed only between
    // fetches, and a fetch returns after its last answer.
    std::string location;
    server.on ("GET", "/dir/api.php", [&] (const httplib::Request& req, httplib::Response& res)
    {
        // The branch on r is needed because the location "?r=landed" leads back to this same path;
        // redirecting again would loop.
        if (req.get_param_value ("r") == "go")
        {
            res.status = 302;
            res.set_header ("Location", location);
        }
        else
        {
            answer (res, 200, "{}");
        }
    });
    // The catch-all takes the landings on other paths. It is registered second because the server
    // tries its handlers in order, and it would otherwise match the redirecting path too.
    server.on ("GET", R"(/.*)", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, "{}"); });
    startClient();

    struct Case { std::string location, path, query; };
    // Paths are compared as the server decoded them: "c d" has to travel as c%20d and arrives with
    // its space back.
    for (const auto& c : { Case { "?r=landed", "/dir/api.php", "r=landed" },
                           Case { "/dir/x,y?r=1,2", "/dir/x,y", "r=1,2" },
                           Case { "x,y", "/dir/x,y", "" },
                           Case { "../up?a=b", "/up", "a=b" },
                           Case { "sub/./z/../w", "/dir/sub/w", "" },
                           Case { "c d", "/dir/c d", "" } })
    {
        location = c.location;
        // The recording grows over the whole test, so each round measures from here: one request
        // for the redirect and one for its landing.
        const auto before = server.recorded().size();
        const auto response = HttpRequest::get (server.base() + "/dir/api.php?r=go", "tok", 5000).fetchText();
        EXPECT_EQ (response.status, 200) << c.location;

        const auto requests = server.recorded();
        ASSERT_EQ (requests.size(), before + 2) << c.location;
        EXPECT_EQ (requests.back().path, c.path) << c.location;
        EXPECT_EQ (requests.back().query, c.query) << c.location;
        EXPECT_EQ (header (requests.back(), "X-Auth-Token"), "tok") << "same origin: " << c.location;
    }

    // An empty Location is not followed (as curl does): the redirect itself is the answer.
    location.clear();
    const auto before = server.recorded().size();
    EXPECT_EQ (HttpRequest::get (server.base() + "/dir/api.php?r=go", "tok", 5000).fetchText().status, 302);
    // One request and no second: the empty location was not taken as a reference to the same
    // address.
    EXPECT_EQ (server.recorded().size(), before + 1);
}

// The callback may start further calls at once, so the new token has to be in place by the time it
// runs.
TEST_F (ClientFixture, SignInOpensTheSessionBeforeTheCallerHearsOfIt)
{
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res)
    {
        answer (res, 200, R"({"jeton":"new-token","email":"ana@example.com"})");
    });
    // The client starts signed out, so a token seen later can only have come from the answer.
    startClient ({});

    juce::String tokenSeenByCaller;
    bool done = false;
    api->verifyCode ("  ana@example.com ", " 123456 ", [&] (bool ok, const juce::var&, const ServiceError&)
    {
        EXPECT_TRUE (ok);
        // Taken inside the callback: reading the token after the wait would also pass if it were
        // set just after the caller was told.
        tokenSeenByCaller = api->token;
        done = true;
    });
    ASSERT_TRUE (runUntil ([&] { return done; }));

    EXPECT_EQ (tokenSeenByCaller, "new-token");
    // A newly made client finds the token too, so the session was stored and not merely set on
    // this one object.
    EXPECT_EQ (ApiClient().token, "new-token");
    const auto body = juce::JSON::parse (juce::String (server.recorded()[0].body));
    // The email and the code were passed with spaces around them and are sent trimmed.
    EXPECT_EQ (body["email"].toString(), "ana@example.com");
    EXPECT_EQ (body["code"].toString(), "123456");
    EXPECT_EQ (body["appareil"].toString(), ApiClient::deviceName());
}

// Only an ending is cut, in either case and just once: "a.local.b.local" keeps its first ".local".
// An empty host name leaves the suffix alone, with its leading space.
TEST (DeviceName, CutsTheLastLocalEnding)
{
    struct Case { const char* host; const char* expected; };
    for (const auto& c : { Case { "Studio-Mac.local", "Studio-Mac (plugin)" },
                           Case { "studio.LOCAL", "studio (plugin)" },
                           Case { "a.local.b.local", "a.local.b (plugin)" },
                           Case { "workstation", "workstation (plugin)" },
                           Case { "", " (plugin)" } })
        EXPECT_EQ (ApiClient::deviceNameFrom (c.host), c.expected);
}

// The service may send a number, a flag or a missing value in several forms, and the readers must
// give the same field for each of them. One odd field must not cost the whole entry.
TEST (Records, CatalogueEntriesReadEveryFieldTolerantly)
{
    const auto answer = juce::JSON::parse (R"({"packs":[
        {"id":"p1","bpm":124,"image":"null","extrait":null,"gratuit":1,"possede":"true","prix":"9.90","nouveau":"yes","version":"2"},
        {"id":"p2","en_lancement":false,"prix_actuel":4.5,"gratuit":"0","possede":"no"}]})");
    const auto read = storePacksFromAnswer (answer);
    ASSERT_TRUE (read.has_value());
    const auto& packs = *read;
    ASSERT_EQ (packs.size(), 2);
    // A pack's tempo is kept as text, unlike a sound's, so the number 124 becomes "124".
    EXPECT_EQ (packs[0].bpm, "124");
    // The word null in quotes and a real null both end as empty text.
    EXPECT_EQ (packs[0].image, "");
    EXPECT_EQ (packs[0].extract, "");
    // The number 1, "true" and "yes" count as true; in the second entry "0" and "no" count as
    // false.
    EXPECT_TRUE (packs[0].free);
    EXPECT_TRUE (packs[0].owned);
    EXPECT_TRUE (packs[0].isNew);
    EXPECT_DOUBLE_EQ (packs[0].price, 9.9);
    EXPECT_EQ (packs[0].version, "") << "the catalogue has no version";
    EXPECT_FALSE (packs[1].free);
    EXPECT_FALSE (packs[1].owned);
    EXPECT_DOUBLE_EQ (packs[1].currentPrice, 4.5);

    // The same shape of answer through the other reader, which does take the version that the
    // catalogue's reader leaves empty.
    const auto owned = packsFromAnswer (juce::JSON::parse (R"({"packs":[{"id":"p1","bpm":124,"version":"2"}]})"));
    ASSERT_TRUE (owned.has_value());
    ASSERT_EQ (owned->size(), 1);
    EXPECT_EQ ((*owned)[0].version, "2");
    EXPECT_EQ ((*owned)[0].name, "");
}

// Texts that exist in two languages are read whole and chosen when they are shown, so a change of
// language needs no new answer from the service.
TEST (Records, OffersOrdersAndBriefsReadTheirFieldsInEitherLanguage)
{
    const auto answer = juce::JSON::parse (R"({"cgv":"https://x/cgv","appel":"https://x/call","formules":[
        {"cle":"cover","nom":"Reprise","nom_en":"Cover","prix":"290","exclusif":{"prix":490},
         "express":{"delai":5,"prix":40,"prix_exclusif":60},"contenu":["Un","Deux"],"contenu_en":["One"]},
        {"cle":"solo","nom":"Solo","prix":100,"exclusif":null,"contenu":["Seul"]}, 7]})");
    const auto offers = offersFromAnswer (answer);
    // The bare 7 is kept as an offer without a key, so the count matches the answer's.
    ASSERT_EQ (offers.offers.size(), 3);
    EXPECT_TRUE (offers.received);
    EXPECT_EQ (offers.terms, "https://x/cgv");
    EXPECT_EQ (offers.call, "https://x/call");

    const auto& cover = offers.offers.getReference (0);
    EXPECT_EQ (cover.price, 290.0);
    EXPECT_TRUE (cover.hasExclusive);
    EXPECT_EQ (cover.exclusivePrice, 490.0);
    EXPECT_EQ (cover.expressDays, "5");
    EXPECT_EQ (cover.expressExclusivePrice, 60.0);
    const auto& solo = offers.offers.getReference (1);
    // A null under "exclusif" means the offer has no exclusive form, as opposed to one at a price
    // of zero.
    EXPECT_FALSE (solo.hasExclusive);
    EXPECT_TRUE (offers.offers.getReference (2).key.isEmpty());   // not an object: an empty offer

    struct Case { bool french; const char* coverName; juce::StringArray coverLines, soloLines; };
    const Case cases[] = { { false, "Cover", { "One" }, { "Seul" } },          // English, else the French
                           { true, "Reprise", { "Un", "Deux" }, { "Seul" } } };
    for (const auto& c : cases)
    {
        // The offers were parsed once, before this loop; only the flag changes, so the texts must
        // be picked at the time of the call.
        Lang::fr = c.french;
        EXPECT_EQ (cover.name.text(), c.coverName);
        EXPECT_EQ (cover.contents.lines(), c.coverLines);
        EXPECT_EQ (solo.contents.lines(), c.soloLines);
    }
    // The flag is shared by the whole program: the order's English name below depends on it, and
    // so may tests that run later.
    Lang::fr = false;

    const auto orders = ordersFromAnswer (juce::JSON::parse (R"({"briefs":[{"reference":"B-1","formule":"Topline",
        "formule_en":"Custom topline","etape":"validation","lien":"https://x/b1"},{"lien":null,"titre":"T"}]})"));
    ASSERT_EQ (orders.size(), 2);
    EXPECT_EQ (orders[0].offer.text(), "Custom topline");
    EXPECT_EQ (orders[0].link, "https://x/b1");
    EXPECT_TRUE (orders[1].link.isEmpty());   // null is no link

    // A brief file's fields, trimmed, in the service's sixteen keys and order.
    const auto brief = Brief::fromJson (juce::JSON::parse (R"({"formule":"cover","exclusif":true,"nom":"  Nova ","bpm":124,
        "unknown":"dropped"})"));
    // The output has the full set of keys although the input named four of them, and the unknown
    // one is gone.
    const auto body = brief.toJson();
    juce::StringArray keys;
    // The object keeps its properties in the order they were added, so comparing the lists checks
    // the order as well as the names.
    for (const auto& p : body.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "formule", "exclusif", "express", "conditions", "nom", "titre_reprise", "artiste_reprise", "genre",
                                          "langue_voix", "bpm", "tonalite", "echeance", "lien_prod", "message", "a_eviter", "fichier_instru" }));
    EXPECT_EQ (body["nom"], juce::var ("Nova"));
    // The number is sent as text, and a flag that was not given is sent as false.
    EXPECT_EQ (body["bpm"], juce::var ("124"));
    EXPECT_TRUE ((bool) body["exclusif"]);
    EXPECT_FALSE ((bool) body["conditions"]);
}

// An answer without a proper list must not pass for an empty one, or the user would seem to own
// nothing. All four list calls are held to this rule.
TEST_F (ClientFixture, AListMissingFromASuccessIsUnreadableAndOnlyAnExplicitEmptyOneIsEmpty)
{
    std::string body;
    int status = 200;
    server.on ("GET", "/api.php", [&] (const httplib::Request&, httplib::Response& res) { answer (res, status, body); });
    startClient();

    using Kind = ServiceError::Kind;
    // One record is written here and the loop adds the maximum, which makes the list one too long.
    // It has no "sons", so the two sound calls refuse it for the missing list.
    std::string tooMany = "{\"packs\":[1";
    for (int i = 0; i < maxRecords; ++i)
        tooMany += ",1";
    tooMany += "]}";

    struct Case { const char* what; int status; std::string body; Kind kind; int records; };
    // Most bodies hold both lists so that one answer serves the pack calls and the sound calls
    // alike. The nested row is 1,048,576 opening brackets, which must end as an unreadable answer
    // and not as an overflowing stack. An empty 204 passes as a plain call, but a list call
    // refuses it because no list came.
    const Case cases[] = {
        { "an empty object", 200, "{}", Kind::unreadable, 0 },
        { "an object for the list", 200, R"({"packs":{},"sons":{}})", Kind::unreadable, 0 },
        { "PHP's array with holes", 200, R"({"packs":{"0":{"id":"a"}},"sons":{"0":{"chemin":"a.wav"}}})", Kind::unreadable, 0 },
        { "null for the list", 200, R"({"packs":null,"sons":null})", Kind::unreadable, 0 },
        { "a text for the list", 200, R"({"packs":"[]","sons":"[]"})", Kind::unreadable, 0 },
        { "an array for the answer", 200, R"([{"packs":[]}])", Kind::unreadable, 0 },
        { "no content", 204, "", Kind::unreadable, 0 },
        { "nested a megabyte deep", 200, std::string (1 << 20, '['), Kind::unreadable, 0 },
        { "more records than a list holds", 200, tooMany, Kind::unreadable, 0 },
        { "explicitly empty", 200, R"({"packs":[],"sons":[]})", Kind::none, 0 },
        { "one of each", 200, R"({"packs":[{"id":"a"}],"sons":[{"chemin":"a.wav"}]})", Kind::none, 1 },
        { "refused", 500, R"({"packs":[{"id":"a"}],"sons":[{"chemin":"a.wav"}]})", Kind::http, 0 },
    };

    for (const auto& c : cases)
    {
        status = c.status;
        body = c.body;
        struct Heard { bool ok = true; int records = -1; ServiceError error; };
        std::optional<Heard> packs, store, sounds, storeSounds;
        // Packs and sounds come in different list types, hence the generic parameter. The callback
        // writes through a reference to this round's variables.
        const auto hear = [] (std::optional<Heard>& into)
        {
            return [&into] (bool ok, const auto& list, const ServiceError& error) { into = Heard { ok, list.size(), error }; };
        };
        api->fetchPacks (hear (packs));
        api->fetchCatalogue (hear (store));
        api->fetchSounds ("a", hear (sounds));
        api->fetchStoreSounds ("a", hear (storeSounds));
        // The four calls are under way together and may finish in any order, so the round goes on
        // once all have answered, and the next may then change the shared body and status.
        ASSERT_TRUE (runUntil ([&] { return packs && store && sounds && storeSounds; }, 20000)) << c.what;

        for (const auto* heard : { &*packs, &*store, &*sounds, &*storeSounds })
        {
            EXPECT_EQ (heard->ok, c.kind == Kind::none) << c.what;
            EXPECT_EQ (heard->error.kind, c.kind) << c.what;
            // An unreadable answer keeps the status it came with, 200 or 204, so it can be told
            // from a refusal such as the 500.
            EXPECT_EQ (heard->error.status, c.kind == Kind::none ? 0 : c.status) << c.what;
            // The refused answer carries a record of each kind in its body, and still none of them
            // is handed to the caller.
            EXPECT_EQ (heard->records, c.records) << c.what;
        }
    }
}
