// The client against the stand-in service over real sockets: the demo data, the flows, and the
// faults the stand-in can script per route.
#include "service/ApiClient.h"
#include "service/HttpRequest.h"
#include "platform/CredentialStore.h"
#include "support/ClientFixture.h"
#include "StandInService.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <set>

using namespace testing_support;

namespace
{
    // The set-up shared by the tests below: a temporary home, a service listening on a real port,
    // and a client pointed at it. A test scripts the service directly through `service`, calls it
    // through `api`, and waits for the answer in a helper that turns the callback style into a
    // returned value.
    struct StandInFixture : ::testing::Test
    {
        TempHome home;
        std::vector<std::string> console;
        std::mutex consoleLock;
        // Declared after `console` and `consoleLock`, because the service holds a callback that
        // writes to both: members are destroyed in reverse order, so the service goes first.
        std::unique_ptr<StandInService> service;
        std::unique_ptr<ApiClient> api;

        void SetUp() override
        {
            StandInService::Options options;
            options.console = [this] (const std::string& line)
            {
                // Guards the vector against lines logged from more than one thread at once.
                const std::lock_guard<std::mutex> lock (consoleLock);
                console.push_back (line);
            };
            service = std::make_unique<StandInService> (options);
            // The service has to be listening before its endpoint is read on the next line. A
            // failure here ends SetUp and googletest skips the test body, but TearDown still runs,
            // where resetting a null pointer does nothing.
            ASSERT_GT (service->start(), 0);
            home.setEnv ("DIVOVA_TOVEL_API", service->endpoint());
            // Empties the saved credentials before the client exists, so that a test starts signed
            // out. TearDown does the same, to leave nothing for the next one.
            CredentialStore().save ({});
            api = std::make_unique<ApiClient>();
        }

        void TearDown() override
        {
            // The client goes before the service, so that transfers still running end while the
            // other side is there.
            api.reset();
            service.reset();
            CredentialStore().save ({});
        }

        void signIn (const std::string& email = "me@example.com")
        {
            // Takes the token from the service in-process and writes it into the client, skipping
            // the exchange of an emailed code. The test that covers the exchange itself calls
            // `auth/code` and `verifyCode` instead.
            api->token = service->signIn (email);
            api->email = email;
        }

        using Outcome = CallOutcome;

        Outcome call (const juce::String& route, const juce::String& query = {}, const juce::var* body = nullptr)
        {
            return callAndWait (*api, route, query, body);
        }

        // `Record` has to be named by the caller, while `Start` is deduced. `start` receives the
        // completion callback and hands it to the client method under test. The callback fills
        // `result`, which is empty until then, so has_value() tells an answer with an empty list
        // from no answer yet.
        template <typename Record, typename Start>
        std::pair<Outcome, juce::Array<Record>> fetch (Start start)
        {
            std::optional<std::pair<Outcome, juce::Array<Record>>> result;
            start ([&] (bool ok, const juce::Array<Record>& list, const ServiceError& error) { result = { Outcome { ok, {}, error }, list }; });
            // Not fatal: after 20 s without an answer the failure is recorded and the caller gets
            // a default pair, so the test goes on to its own checks.
            EXPECT_TRUE (runUntil ([&] { return result.has_value(); }, 20000));
            return result.value_or (std::pair<Outcome, juce::Array<Record>> {});
        }

        juce::Array<StorePack> catalogue()
        {
            // Drops the outcome and keeps the list. A test that has to tell a failed call from an
            // empty catalogue should use `fetch` itself.
            return fetch<StorePack> ([this] (auto cb) { api->fetchCatalogue (cb); }).second;
        }

        std::tuple<bool, juce::File, ServiceError> download (const Pack& pack, const Sound& sound)
        {
            std::optional<std::tuple<bool, juce::File, ServiceError>> result;
            api->fetchSound (pack, sound, [&] (bool ok, const juce::File& f, const ServiceError& e) { result = std::make_tuple (ok, f, e); });
            EXPECT_TRUE (runUntil ([&] { return result.has_value(); }, 30000));
            return result.value_or (std::make_tuple (false, juce::File(), ServiceError()));
        }

        static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            // The raw pointer is not leaked: the `juce::var` made on return holds it by reference
            // count and frees it with the last copy.
            auto* o = new juce::DynamicObject();
            for (const auto& [k, v] : properties)
                o->setProperty (k, v);
            return o;
        }
    };

    // Returns by value, so the pack stays usable after the catalogue list it was picked from is
    // gone.
    Pack packOf (const StorePack& p) { return p; }
}

TEST_F (StandInFixture, DemoCatalogueCoversEveryGenreAndEveryKindOfPack)
{
    const auto packs = catalogue();
    ASSERT_GE (packs.size(), 24);

    std::set<juce::String> genres, languages;
    int free = 0, paid = 0, launch = 0, fresh = 0, noCover = 0, noExtract = 0, ranges = 0;
    for (const auto& p : packs)
    {
        genres.insert (p.genre);
        languages.insert (p.language);
        (p.free ? free : paid)++;
        // Counts a launch offer when the flag is backed by a lower price: a pack flagged as
        // launching at 30 whose normal price is 30 adds 0.
        launch += p.launching && p.currentPrice < p.price;
        fresh += p.isNew;
        noCover += p.image.isEmpty();
        noExtract += p.extract.isEmpty();
        // The tempo is text here, so a hyphen marks a range: "120-128" counts, "124" does not.
        ranges += p.bpm.contains ("-");
        // Catalogue entries carry no version. The version appears on owned packs, as the sign-in
        // test checks with "1.0".
        EXPECT_TRUE (p.version.isEmpty());
    }

    // Comparing whole sets fails in both directions, on a genre that is missing and on one that is
    // not expected.
    EXPECT_EQ (genres, (std::set<juce::String> { "house", "techno", "melodic_techno", "afro_house", "progressive_house", "trance",
                                                 "dubstep", "drum_and_bass", "future_bass", "hardstyle", "electro_pop", "pop", "autre" }));
    EXPECT_EQ (languages, (std::set<juce::String> { "fr", "en", "fr_en" }));
    EXPECT_GT (free, 0);
    EXPECT_GT (paid, 0);
    EXPECT_GT (launch, 0);
    EXPECT_GT (fresh, 0);
    // Exact counts, unlike the minimums around them: one pack without a cover and one without an
    // extract keep those two cases in the demo data.
    EXPECT_EQ (noCover, 1);
    EXPECT_EQ (noExtract, 1);
    EXPECT_GT (ranges, 0);
}

TEST_F (StandInFixture, CoversAreRealPngAndJpegImages)
{
    std::set<juce::String> formats;
    for (const auto& p : catalogue())
    {
        // Fetches one cover per file extension: "a.png" gives "png", and a later ".png" cover is
        // skipped. Packs without a cover are passed over, since they have nothing to fetch.
        if (p.image.isEmpty() || formats.count (p.image.fromLastOccurrenceOf (".", false, false)) > 0)
            continue;

        const auto response = HttpRequest::get (p.image, {}, 10000);
        int status = 0;
        auto stream = response.open (status);
        ASSERT_NE (stream, nullptr);
        EXPECT_EQ (status, 200);
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);
        // The decoder is chosen from the bytes, not from the address. Bytes that are no known
        // image give a null image whose width is 0, so the width check also catches a failed
        // decode.
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        EXPECT_EQ (image.getWidth(), 480) << p.image;
        formats.insert (p.image.fromLastOccurrenceOf (".", false, false));
    }
    EXPECT_EQ (formats, (std::set<juce::String> { "png", "jpg" }));
}

TEST_F (StandInFixture, SignInWithThePrintedCodeThenOwnedSoundsDownloadAtTheirListedSize)
{
    const auto body = object ({ { "email", " Me@Example.com " } });
    ASSERT_TRUE (call ("auth/code", {}, &body).ok);
    const auto code = service->lastCode ("me@example.com");
    ASSERT_EQ (code.size(), 6u);
    EXPECT_EQ (console.back(), "sign-in code for me@example.com: " + code);

    std::optional<Outcome> verified;
    api->verifyCode ("me@example.com", code, [&] (bool ok, const juce::var& j, const ServiceError& e) { verified = Outcome { ok, j, e }; });
    ASSERT_TRUE (runUntil ([&] { return verified.has_value(); }));
    ASSERT_TRUE (verified->ok) << verified->error;
    EXPECT_TRUE (api->token.isNotEmpty());

    const auto [packsOutcome, packs] = fetch<Pack> ([this] (auto cb) { api->fetchPacks (cb); });
    ASSERT_TRUE (packsOutcome.ok);
    // Points into `packs`, so that list has to stay alive until the download below has used it.
    const auto* velours = std::find_if (packs.begin(), packs.end(), [] (const Pack& p) { return p.id == "velours"; });
    ASSERT_NE (velours, packs.end());
    EXPECT_EQ (velours->version, "1.0");

    const auto [soundsOutcome, sounds] = fetch<Sound> ([&] (auto cb) { api->fetchSounds ("velours", cb); });
    ASSERT_TRUE (soundsOutcome.ok);
    std::set<juce::String> layers, categories, versions;
    for (const auto& s : sounds)
    {
        layers.insert (s.layer);
        categories.insert (s.category);
        versions.insert (s.version);
    }
    EXPECT_EQ (categories, (std::set<juce::String> { "Loops", "One-Shots", "Preview" }));
    EXPECT_EQ (layers, (std::set<juce::String> { "Lead", "HarmHigh", "HarmLow", "FullStack", "Adlibs", "OneShot Adlibs" }));
    EXPECT_EQ (versions, (std::set<juce::String> { "Wet", "Dry" }));

    const auto lead = *std::find_if (sounds.begin(), sounds.end(), [] (const Sound& s) { return s.path == "Chorus/Lead Dry.wav"; });
    const auto [ok, file, error] = download (*velours, lead);
    ASSERT_TRUE (ok) << error;
    EXPECT_EQ (file.getSize(), lead.size);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // Length in samples divided by the rate gives seconds. The tolerance of 1 ms is about 44
    // samples at 44.1 kHz.
    EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, lead.duration, 0.001);
    juce::Range<float> levels[2];
    // Writes one range per channel, so the count passed must not exceed the size of `levels`.
    reader->readMaxLevels (0, reader->lengthInSamples, levels, 2);
    EXPECT_GT (levels[0].getEnd(), 0.05f);   // a voice, not silence

    // Five exchanges over kept connections: no more than one per pool thread.
    EXPECT_EQ (service->requests().size(), 5u);
    // The five are the code, its check, the packs, the sounds and the download. How many
    // connections they share depends on which pool threads ran them, so the test sets bounds and
    // not an exact number.
    EXPECT_LE (service->connections(), (size_t) ApiClient::poolThreads);
    EXPECT_GE (service->connections(), 1u);
}

TEST_F (StandInFixture, ExtractsAreRealMp3sAndThePackWithoutOneHasNoAddress)
{
    const auto packs = catalogue();
    const auto* withExtract = std::find_if (packs.begin(), packs.end(), [] (const StorePack& p) { return p.extract.isNotEmpty(); });
    ASSERT_NE (withExtract, packs.end());

    std::optional<std::pair<bool, juce::File>> result;
    api->fetchExtract (*withExtract, [&] (bool ok, const juce::File& f) { result = { ok, f }; });
    ASSERT_TRUE (runUntil ([&] { return result.has_value(); }, 60000));
    ASSERT_TRUE (result->first);
    EXPECT_GT (result->second.getSize(), 1000);

    juce::AudioFormatManager formats;
    // The manager takes ownership of the format. As MP3 is the sole format registered, a file in
    // another format gets no reader and fails the next check.
    formats.registerFormat (new juce::MP3AudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (result->second));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT ((double) reader->lengthInSamples / reader->sampleRate, 5.0);
}

TEST_F (StandInFixture, TheTokenMustComeOnBothHeadersAndMatch)
{
    const auto token = service->signIn ("me@example.com");
    // A plain HTTP client, because the test has to leave out or alter single headers.
    httplib::Client client ("127.0.0.1", service->listeningPort());

    struct Case { const char* name; httplib::Headers headers; int status; };
    // "different" pairs a valid bearer token with one that has an extra character, so checking one
    // header alone would let it through. "unknown" has two headers that agree on a token the
    // service did not issue, so comparing them with each other is not enough either.
    const Case cases[] = {
        { "both", { { "Authorization", "Bearer " + token }, { "X-Auth-Token", token } }, 200 },
        { "none", {}, 401 },
        { "bearer only", { { "Authorization", "Bearer " + token } }, 401 },
        { "x-auth only", { { "X-Auth-Token", token } }, 401 },
        { "different", { { "Authorization", "Bearer " + token }, { "X-Auth-Token", token + "0" } }, 401 },
        { "unknown", { { "Authorization", "Bearer abc" }, { "X-Auth-Token", "abc" } }, 401 },
        { "not bearer", { { "Authorization", "Basic " + token }, { "X-Auth-Token", token } }, 401 },
    };

    for (const auto& c : cases)
    {
        const auto res = client.Get ("/api.php?r=moi", c.headers);
        // The result is false when no answer came at all. Stopping here keeps the next lines from
        // reading through an empty result.
        ASSERT_TRUE (res) << c.name;
        EXPECT_EQ (res->status, c.status) << c.name;
        if (c.status == 401)
        {
            EXPECT_TRUE (juce::JSON::parse (res->body)["message"].toString().isNotEmpty()) << c.name;
        }
    }
}

TEST_F (StandInFixture, ScriptedFaultsReachTheCallerAsTheClientReportsThem)
{
    signIn();
    using Fault = StandInService::Fault;

    using Kind = ServiceError::Kind;
    struct Case { const char* route; Fault fault; bool ok; Kind kind; const char* message; };
    // An empty message makes the client fall back to "Error" and the status, as with 503. A cut
    // answer and a dropped connection are both reported as a network error, while a delay of 300
    // ms is still a success. The small lambdas set one named field and leave the rest at their
    // defaults.
    const Case cases[] = {
        { "catalogue", { 500, "Down for maintenance" }, false, Kind::http, "Down for maintenance" },
        { "moi", { 503, "" }, false, Kind::http, "Error 503" },
        { "moi", { 401, "", true }, false, Kind::sessionExpired, "Error 401" },
        { "offres", [] { Fault f; f.expireSession = true; return f; }(), false, Kind::sessionExpired, "Your session has expired: sign in again." },
        { "lien-site", [] { Fault f; f.delayMs = 300; return f; }(), true, Kind::none, "" },
        { "catalogue", [] { Fault f; f.truncate = true; return f; }(), false, Kind::network, "No connection to divova.tov\xc3\xa9l." },
        { "catalogue", [] { Fault f; f.drop = true; return f; }(), false, Kind::network, "No connection to divova.tov\xc3\xa9l." },
    };

    for (const auto& c : cases)
    {
        // Cleared on each pass, so that a fault set for an earlier route cannot affect the case
        // being checked.
        service->clearFaults();
        service->setFault (c.route, c.fault);
        const auto outcome = call (c.route);
        EXPECT_EQ (outcome.ok, c.ok) << c.route;
        EXPECT_EQ (outcome.error.kind, c.kind) << c.route;
        // The expected texts hold UTF-8 bytes, such as \xc3\xa9 for an accented e, so they are
        // decoded explicitly before comparing.
        EXPECT_EQ (errorText (outcome.error), juce::String::fromUTF8 (c.message)) << c.route;
    }

    // A session the service has revoked: every signed-in route says so.
    service->clearFaults();
    // Revokes the sessions in the service itself. With the faults cleared, the refusal that
    // follows comes from the token check and not from a scripted answer.
    service->expireSessions();
    EXPECT_TRUE (call ("moi").error.isSessionExpired());
}

TEST_F (StandInFixture, AnAnswerSlowerThanTheTimeOutCountsAsNoAnswer)
{
    StandInService::Fault slow;
    slow.delayMs = 4000;
    service->setFault ("catalogue", slow);

    auto request = HttpRequest::json (service->endpoint() + "?r=catalogue", {}, nullptr);
    // The scripted answer takes 4 s, so a limit of 1 s runs out well before it.
    request.timeoutMs = 1000;
    const auto response = request.fetchText();

    // The answer does come, later: only the time-out can have ended the request this way.
    EXPECT_EQ (response.status, 0);
    EXPECT_TRUE (response.text.isEmpty());
}

TEST_F (StandInFixture, CutDownloadsAreRefusedAndLeaveNoPartFile)
{
    signIn();
    const auto packs = catalogue();
    const auto velours = packOf (*std::find_if (packs.begin(), packs.end(), [] (const StorePack& p) { return p.id == "velours"; }));
    const auto sounds = fetch<Sound> ([&] (auto cb) { api->fetchSounds ("velours", cb); }).second;
    const auto sound = sounds[0];

    for (const bool drop : { false, true })
    {
        // A new fault on each pass, so that just one way of cutting is set. The conditional below
        // picks the field to assign: `truncate` on the first pass, `drop` on the second.
        StandInService::Fault cut;
        (drop ? cut.drop : cut.truncate) = true;
        service->setFault ("son", cut);

        const auto [ok, file, error] = download (velours, sound);
        EXPECT_FALSE (ok) << drop;
        EXPECT_TRUE (errorText (error).startsWith ("Download failed")) << errorText (error);
        EXPECT_FALSE (file.existsAsFile()) << drop;
        EXPECT_TRUE (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.part").isEmpty()) << drop;
    }

    service->clearFaults();
    // The same sound downloads once the fault is gone, which shows that the refused attempts left
    // nothing behind that blocks a later one.
    EXPECT_TRUE (std::get<0> (download (velours, sound)));
}

TEST_F (StandInFixture, UploadRetriesAFailedPartAndTheServiceAssemblesTheFile)
{
    signIn();
    juce::TemporaryFile temp (".wav");
    juce::MemoryBlock bytes (20 * 1000 * 1000);
    // A fixed seed gives the same bytes on every run. Random content makes parts that were
    // swapped, repeated or lost show up in the final comparison, which a constant fill would hide.
    juce::Random random (7);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    StandInService::Fault once;
    once.status = 500;
    // The fault applies to one request and then wears off, so the retry of that part succeeds.
    once.times = 1;
    service->setFault ("brief/fichier", once);

    std::vector<float> progress;
    std::optional<std::tuple<bool, juce::String, ServiceError>> done;
    api->uploadInstrumental (temp.getFile(), [&] (float p) { progress.push_back (p); },
                             [&] (bool ok, const juce::String& ref, const ServiceError& e) { done = std::make_tuple (ok, ref, e); });
    ASSERT_TRUE (runUntil ([&] { return done.has_value(); }, 60000));
    ASSERT_TRUE (std::get<0> (*done)) << std::get<2> (*done);
    // One report per part that got through: the failed attempt adds none.
    EXPECT_EQ (progress.size(), 3u);

    const auto parts = service->requests();
    // Three parts and one retry make four requests.
    EXPECT_EQ (std::count_if (parts.begin(), parts.end(), [] (auto& r) { return r.route == "brief/fichier"; }), 4);

    const auto assembled = service->uploadedFile (std::get<1> (*done).toStdString());
    ASSERT_TRUE (assembled.existsAsFile());
    juce::MemoryBlock received;
    assembled.loadFileAsData (received);
    EXPECT_TRUE (received == bytes);
}

TEST_F (StandInFixture, PurchaseClaimAndBriefFlows)
{
    signIn();

    // A paid pack: the payment page's button marks it owned.
    const auto buy = object ({ { "id", "horizon-hooks" } });
    const auto bought = call ("acheter", {}, &buy);
    ASSERT_TRUE (bought.ok) << bought.error;
    const auto address = bought.json["url"].toString() + "&l=fr";
    ASSERT_TRUE (address.startsWith (service->base() + "payer.php?"));

    httplib::Client web ("127.0.0.1", service->listeningPort());
    // The client wants a path and not a full address, so the base is cut off and a slash put in
    // front: "payer.php?..." becomes "/payer.php?...".
    const auto pageAnswer = web.Get ("/" + address.fromFirstOccurrenceOf (service->base().c_str(), false, false).toStdString());
    ASSERT_TRUE (pageAnswer);
    EXPECT_NE (pageAnswer->body.find ("Payer 29.90"), std::string::npos);
    // Opening the payment page must not grant the pack. Ownership comes with the post below, which
    // is what the page's button sends.
    EXPECT_FALSE (service->owns ("me@example.com", "horizon-hooks"));
    // Takes the value between "paiement=" and the next "&": "paiement=abc&l=fr" gives "abc".
    const auto paymentId = address.fromFirstOccurrenceOf ("paiement=", false, false).upToFirstOccurrenceOf ("&", false, false).toStdString();
    ASSERT_TRUE (web.Post ("/payer.php", httplib::Params { { "paiement", paymentId } }));

    // Fetched after the payment, because the `owned` flag belongs to the list as it was when it
    // was answered.
    const auto packs = catalogue();
    EXPECT_TRUE (std::find_if (packs.begin(), packs.end(), [] (const StorePack& p) { return p.id == "horizon-hooks"; })->owned);

    // A free pack needs both consents.
    const auto half = object ({ { "id", "acier" }, { "licence", true }, { "inscription", false } });
    EXPECT_FALSE (call ("obtenir", {}, &half).ok);
    const auto both = object ({ { "id", "acier" }, { "licence", true }, { "inscription", true } });
    EXPECT_TRUE (call ("obtenir", {}, &both).ok);
    EXPECT_TRUE (service->owns ("me@example.com", "acier"));

    // A brief is stored and listed first.
    const auto brief = object ({ { "formule", "cover" }, { "exclusif", false }, { "express", true }, { "conditions", true },
                                 { "nom", "Nova" }, { "titre_reprise", "La Mer" }, { "fichier_instru", "" } });
    const auto sent = call ("brief", {}, &brief);
    ASSERT_TRUE (sent.ok) << sent.error;
    const auto orders = call ("mes-briefs");
    // Refers into `orders`, which has to outlive the checks below.
    const auto& first = orders.json["briefs"][0];
    EXPECT_EQ (first["reference"], sent.json["reference"]);
    EXPECT_EQ (first["titre"].toString(), "La Mer");
    EXPECT_EQ (first["etape"].toString(), "attente_express");
    EXPECT_TRUE (first["lien"].isString());

    const auto unknownFile = object ({ { "formule", "cover" }, { "conditions", true }, { "nom", "Nova" }, { "fichier_instru", "instru-nothere" } });
    // An empty file reference was accepted in the brief above, so the refusal here is about a
    // reference that names no upload.
    EXPECT_EQ (errorText (call ("brief", {}, &unknownFile).error), "This instrumental file is unknown.");
}

TEST_F (StandInFixture, DestroyingTheClientStopsItsTransfersAtOnceAndLeavesNothingHalfDone)
{
    using Clock = std::chrono::steady_clock;
    const auto millisecondsSince = [] (Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
    };
    // Asks the service and not the client, so it still works once the client has been destroyed.
    const auto requestsOf = [this] (const char* route)
    {
        const auto all = service->requests();
        return std::count_if (all.begin(), all.end(), [route] (auto& r) { return r.route == route; });
    };

    // A download whose answer stalls halfway: its ".part" holds the first half when the owner goes.
    signIn();
    const auto sounds = fetch<Sound> ([&] (auto cb) { api->fetchSounds ("velours", cb); }).second;
    ASSERT_FALSE (sounds.isEmpty());
    Pack velours;
    velours.id = "velours";
    velours.name = "Velours";
    const auto target = api->localFileFor (velours, sounds[0]);
    // The wildcard sits between the target's name and ".part", so part files of other sounds in
    // the same folder are not counted.
    const auto partFiles = [&] { return target.getParentDirectory().findChildFiles (juce::File::findFiles, false, target.getFileName() + ".*.part"); };

    StandInService::Fault stall;
    stall.stallMs = 8000;
    service->setFault ("son", stall);
    bool called = false;
    api->fetchSound (velours, sounds[0], [&] (bool, const juce::File&, const ServiceError&) { called = true; });
    // Waits until bytes are on disk. Destroying the client sooner could pass without having
    // interrupted a transfer.
    ASSERT_TRUE (runUntil ([&] { const auto parts = partFiles(); return parts.size() == 1 && parts[0].getSize() > 0; }, 20000));

    auto start = Clock::now();
    api.reset();
    // The stall lasts 8 s, so a destructor that waited for the answer would run well past this
    // limit.
    EXPECT_LT (millisecondsSince (start), 2000) << "the download held the client's destruction";
    EXPECT_TRUE (partFiles().isEmpty());
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (readLog().contains ("download " + target.getFileName() + " -> cancelled"));

    // An upload of three parts whose first answer is slow: nothing after it is sent.
    api = std::make_unique<ApiClient>();
    // The token was held by the client just destroyed, so the new one has to be given its own.
    signIn();
    juce::TemporaryFile temp (".wav");
    // The contents do not matter here, just the size, which is enough for three parts.
    juce::MemoryBlock bytes (20 * 1000 * 1000);
    ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    StandInService::Fault slow;
    slow.delayMs = 8000;
    service->setFault ("brief/fichier", slow);
    api->uploadInstrumental (temp.getFile(), [&] (float) { called = true; },
                             [&] (bool, const juce::String&, const ServiceError&) { called = true; });
    // The first part has to have reached the service before the client goes, so that there is an
    // upload to interrupt.
    ASSERT_TRUE (runUntil ([&] { return requestsOf ("brief/fichier") == 1; }, 20000));
    runFor (100);

    start = Clock::now();
    api.reset();
    EXPECT_LT (millisecondsSince (start), 2000) << "the upload held the client's destruction";

    // Leaves time for a stray part to arrive or a late callback to run before the checks.
    runFor (500);
    EXPECT_EQ (requestsOf ("brief/fichier"), 1) << "parts were sent after the client was gone";
    // Shared by the download and the upload above, so this covers the callbacks of both, progress
    // included.
    EXPECT_FALSE (called);
    // 20,000,000 bytes divided by 1,048,576 is 19.07, hence 19 MB in the log.
    EXPECT_TRUE (readLog().contains ("upload instrumental 19 MB -> cancelled"));
}
