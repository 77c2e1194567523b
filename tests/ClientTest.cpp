#include "support/ClientFixture.h"

using namespace testing_support;

namespace
{
    void answer (httplib::Response& res, int status, const std::string& body, const char* type = "application/json")
    {
        res.status = status;
        if (! body.empty())
            res.set_content (body, type);
    }
}

TEST_F (ClientFixture, SessionHeadersGoWithATokenOnlyAndGetsCarryNoBody)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, R"({"packs":[]})"); });
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res) { answer (res, 200, "{}"); });
    startClient ("tok-7");

    callAndWait ("catalogue");
    const juce::var body (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("email", "a b@example.com");
    callAndWait ("auth/code", {}, &body);
    api->token = {};
    callAndWait ("moi");

    const auto requests = server.recorded();
    ASSERT_EQ (requests.size(), 3u);

    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].query, "r=catalogue");
    EXPECT_EQ (header (requests[0], "Accept"), "application/json");
    EXPECT_EQ (header (requests[0], "Authorization"), "Bearer tok-7");
    EXPECT_EQ (header (requests[0], "X-Auth-Token"), "tok-7");
    EXPECT_EQ (header (requests[0], "Content-Type"), "<none>");
    EXPECT_TRUE (requests[0].body.empty());

    EXPECT_EQ (requests[1].method, "POST");
    EXPECT_EQ (header (requests[1], "Content-Type"), "application/json");
    EXPECT_EQ (requests[1].body, R"({"email": "a b@example.com"})");   // the framework's one-line form

    EXPECT_EQ (header (requests[2], "Authorization"), "<none>");
    EXPECT_EQ (header (requests[2], "X-Auth-Token"), "<none>");
    EXPECT_TRUE (readLog().contains ("catalogue -> 200"));
}

TEST_F (ClientFixture, ErrorsAreClassifiedFromStatusAndMessage)
{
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

    struct Case { const char* route; bool ok; juce::String error; };
    for (const auto& c : { Case { "401msg", false, "session:Expired" },
                           Case { "401html", false, "session:Error 401" },
                           Case { "500msg", false, "Down for maintenance" },
                           Case { "500", false, "Error 500" },
                           Case { "204", true, "" },
                           Case { "200bad", true, "" },
                           Case { "200msg", true, "" } })
    {
        const auto outcome = callAndWait (c.route);
        EXPECT_EQ (outcome.ok, c.ok) << c.route;
        EXPECT_EQ (outcome.error, c.error) << c.route;
    }

    api->url = "http://127.0.0.1:1/api.php";   // nothing listens on port 1
    const auto offline = callAndWait ("catalogue");
    EXPECT_FALSE (offline.ok);
    EXPECT_EQ (offline.error, juce::String (juce::CharPointer_UTF8 ("No connection to divova.tov\xc3\xa9l.")));
    EXPECT_TRUE (readLog().contains ("catalogue -> 0"));
}

TEST_F (ClientFixture, QueryValuesAreEscapedAndSoundsParsed)
{
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res)
    {
        answer (res, 200, R"({"sons":[{"chemin":"Chorus/Lead Dry.wav","bpm":92.7,"section":"null","taille":"1234"},{"mesure":null},"junk"]})");
    });
    startClient();

    EXPECT_EQ (ApiClient::escape (juce::String (juce::CharPointer_UTF8 ("a b&c=d/\xc3\xa9-_.~()"))), "a%20b%26c%3Dd%2F%C3%A9-_.~()");

    std::optional<juce::Array<Sound>> sounds;
    api->fetchSounds ("p 1&x", [&] (bool ok, const juce::Array<Sound>& list, const juce::String&) { EXPECT_TRUE (ok); sounds = list; });
    ASSERT_TRUE (runUntil ([&] { return sounds.has_value(); }));

    const auto requests = server.recorded();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].query, "id=p 1&x&r=pack");   // decoded by the server: the value survived whole
    ASSERT_EQ (sounds->size(), 3);
    EXPECT_EQ ((*sounds)[0].path, "Chorus/Lead Dry.wav");
    EXPECT_EQ ((*sounds)[0].bpm, 92);
    EXPECT_EQ ((*sounds)[0].section, "");
    EXPECT_EQ ((*sounds)[0].size, 1234);
    EXPECT_EQ ((*sounds)[0].bars, 1);
    EXPECT_EQ ((*sounds)[1].bars, 0);
    EXPECT_EQ ((*sounds)[2].bars, 1);
}

TEST_F (ClientFixture, RedirectsKeepTheTokenOnTheEndpointsOrigin)
{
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

    EXPECT_TRUE (callAndWait ("hop").ok);
    EXPECT_TRUE (callAndWait ("away").ok);

    const auto sameOrigin = server.recorded();
    ASSERT_EQ (sameOrigin.size(), 3u);
    EXPECT_EQ (header (sameOrigin[1], "X-Auth-Token"), "secret-token") << "same origin keeps the session";

    const auto other = elsewhere.recorded();
    ASSERT_EQ (other.size(), 1u);
    EXPECT_EQ (header (other[0], "X-Auth-Token"), "<none>");
    EXPECT_EQ (header (other[0], "Authorization"), "<none>");
    EXPECT_EQ (header (other[0], "Accept"), "application/json");
}

TEST_F (ClientFixture, SignInOpensTheSessionBeforeTheCallerHearsOfIt)
{
    server.on ("POST", "/api.php", [] (const httplib::Request&, httplib::Response& res)
    {
        answer (res, 200, R"({"jeton":"new-token","email":"ana@example.com"})");
    });
    startClient ({});

    juce::String tokenSeenByCaller;
    bool done = false;
    api->verifyCode ("  ana@example.com ", " 123456 ", [&] (bool ok, const juce::var&, const juce::String&)
    {
        EXPECT_TRUE (ok);
        tokenSeenByCaller = api->token;
        done = true;
    });
    ASSERT_TRUE (runUntil ([&] { return done; }));

    EXPECT_EQ (tokenSeenByCaller, "new-token");
    EXPECT_EQ (CredentialStore().load(), "new-token");
    const auto body = juce::JSON::parse (juce::String (server.recorded()[0].body));
    EXPECT_EQ (body["email"].toString(), "ana@example.com");
    EXPECT_EQ (body["code"].toString(), "123456");
    EXPECT_EQ (body["appareil"].toString(), ApiClient::deviceName());
}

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

TEST (Records, CatalogueEntriesReadEveryFieldTolerantly)
{
    const auto answer = juce::JSON::parse (R"({"packs":[
        {"id":"p1","bpm":124,"image":"null","extrait":null,"gratuit":1,"possede":"true","prix":"9.90","nouveau":"yes","version":"2"},
        {"id":"p2","en_lancement":false,"prix_actuel":4.5,"gratuit":"0","possede":"no"}]})");
    const auto packs = storePacksFromAnswer (answer);
    ASSERT_EQ (packs.size(), 2);
    EXPECT_EQ (packs[0].bpm, "124");
    EXPECT_EQ (packs[0].image, "");
    EXPECT_EQ (packs[0].extract, "");
    EXPECT_TRUE (packs[0].free);
    EXPECT_TRUE (packs[0].owned);
    EXPECT_TRUE (packs[0].isNew);
    EXPECT_DOUBLE_EQ (packs[0].price, 9.9);
    EXPECT_EQ (packs[0].version, "") << "the catalogue has no version";
    EXPECT_FALSE (packs[1].free);
    EXPECT_FALSE (packs[1].owned);
    EXPECT_DOUBLE_EQ (packs[1].currentPrice, 4.5);

    const auto owned = packsFromAnswer (juce::JSON::parse (R"({"packs":[{"id":"p1","bpm":124,"version":"2"}]})"));
    ASSERT_EQ (owned.size(), 1);
    EXPECT_EQ (owned[0].version, "2");
    EXPECT_EQ (owned[0].name, "");

    EXPECT_TRUE (soundsFromAnswer (juce::JSON::parse (R"({"sons":{}})")).isEmpty());
    EXPECT_TRUE (packsFromAnswer (juce::JSON::parse ("[1,2]")).isEmpty());
}
