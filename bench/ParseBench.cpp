// Reading service answers.
//  - First, whole answers through the client from a server on 127.0.0.1, as the service would
//    send them, each under the 64 MB cap: the longest time the message thread was held while the
//    answer came in, and the process's peak memory above what it used before. A catalogue of 60 MB
//    of empty records (twenty million of them), one of 60 MB of real ones, then the purchase
//    poll's reading with 20,000 owned packs.
//  - Then a 10,000-pack catalogue: the framework's parser alone, ours alone, and ours with the
//    store-pack records built as the client does; and the search across a library of 50 packs
//    of 2,000 sounds each: building its index once, and one keystroke's search.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include "ProcessMemory.h"
#include "Smoke.h"
#include "service/ApiClient.h"
#include "service/Json.h"
#include "service/Records.h"
#include "service/Session.h"
#include "service/SoundSearch.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <thread>

namespace
{
    // Built on the first call and kept in a function-local static. Both JSON benchmarks fetch it
    // before their timing loop, so generating the catalogue is never timed and the two parse the
    // same bytes.
    const juce::String& catalogueText()
    {
        static const auto text = []
        {
            juce::Array<juce::var> packs;
            for (int i = 0; i < 10000; ++i)
            {
                // Reference counted: adding p to the array at the end of the loop body wraps it in
                // a var that keeps it alive, so there is no delete here.
                auto* p = new juce::DynamicObject();
                p->setProperty ("id", "pack-" + juce::String (i));
                p->setProperty ("nom", "Pack number " + juce::String (i));
                // Two shapes of one field: every third pack carries a text range, the others a
                // whole number from 120 to 159. Pack 0 gets "120-128", pack 1 gets 121, pack 41
                // gets 121 again.
                p->setProperty ("bpm", i % 3 == 0 ? juce::var ("120-128") : juce::var (120 + i % 40));
                p->setProperty ("tonalite", "A minor");
                p->setProperty ("langue", "fr_en");
                p->setProperty ("genre", "melodic_techno");
                p->setProperty ("image", "https://shop.example/covers/pack-" + juce::String (i) + ".png");
                p->setProperty ("accroche", "Airy toplines that float over a rolling bassline.");
                p->setProperty ("description", "Recorded, comped and mixed; every phrase comes wet and dry.");
                p->setProperty ("contenu", "40 sounds: lead, harmonies, full stacks and ad-libs.");
                p->setProperty ("url", "https://shop.example/pack.php?id=pack-" + juce::String (i));
                // Every tenth pack carries the four-letter text "null", a string and not a JSON
                // null.
                p->setProperty ("extrait", i % 10 == 0 ? juce::var ("null") : juce::var ("https://shop.example/x/" + juce::String (i) + ".mp3"));
                p->setProperty ("prix", 24.9);
                p->setProperty ("prix_actuel", 19.9);
                p->setProperty ("gratuit", i % 7 == 0);
                p->setProperty ("en_lancement", i % 5 == 0);
                p->setProperty ("possede", "0");
                p->setProperty ("nouveau", 1);
                packs.add (p);
            }
            auto* root = new juce::DynamicObject();
            root->setProperty ("packs", packs);
            // The second argument puts everything on one line, so the throughput figures are not
            // padded with indentation.
            return juce::JSON::toString (juce::var (root), true);
        }();
        return text;
    }

    void frameworkParseOnly (benchmark::State& state)
    {
        const auto& text = catalogueText();
        for (auto _ : state)
            benchmark::DoNotOptimize (juce::JSON::parse (text));
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void jsonParseOnly (benchmark::State& state)
    {
        const auto& text = catalogueText();
        for (auto _ : state)
            benchmark::DoNotOptimize (Json::parse (text));
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void parseAndBuildRecords (benchmark::State& state)
    {
        const auto& text = catalogueText();
        for (auto _ : state)
        {
            const auto packs = storePacksFromAnswer (Json::parse (text));
            if (! packs || packs->size() != 10000)
                state.SkipWithError ("wrong record count");
            benchmark::DoNotOptimize (packs);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }
}

namespace
{
    // 50 packs of 2,000 sounds, named like the shop's.
    std::vector<std::pair<Pack, juce::Array<Sound>>> bigLibrary()
    {
        const char* layers[] = { "Lead", "HarmHigh", "HarmLow", "Adlibs", "FullStack", "Double" };
        const char* sections[] = { "Verse", "Hook", "Pre-Chorus", "Bridge", "Intro", "Outro" };
        const char* keys[] = { "A minor", "C# minor", "Eb major", "F minor", "G major" };
        std::vector<std::pair<Pack, juce::Array<Sound>>> library;
        for (int p = 0; p < 50; ++p)
        {
            Pack pack;
            pack.id = "pack-" + juce::String (p);
            // The accented literal has to be decoded as UTF-8 explicitly, since a juce::String
            // made straight from a char pointer expects plain ASCII. Even-numbered packs get the
            // accented name, 25 of the 50.
            pack.name = juce::String::fromUTF8 (p % 2 == 0 ? "Été Vocals " : "Night Drive ") + juce::String (p);
            juce::Array<Sound> sounds;
            for (int i = 0; i < 2000; ++i)
            {
                Sound s;
                s.layer = layers[i % 6];
                // The layer changes with each sound and the section every six, giving 36 pairs
                // before they repeat. Sound 13 has layer 13 % 6 = 1 and section (13 / 6) % 6 = 2,
                // and being odd it is "Pre-Chorus HarmHigh 13 Dry".
                s.section = sections[(i / 6) % 6];
                s.version = i % 2 == 0 ? "Wet" : "Dry";
                s.name = s.section + " " + s.layer + " " + juce::String (i) + " " + s.version;
                s.path = s.section + "/" + s.name + ".wav";
                s.key = keys[(p + i) % 5];
                // Tempos run from 90 to 149, shifted by one from pack to pack: the last sound of
                // the last pack gets 90 + 2048 % 60 = 98.
                s.bpm = 90 + (p + i) % 60;
                sounds.add (s);
            }
            library.push_back ({ pack, sounds });
        }
        return library;
    }

    void searchIndexBuild (benchmark::State& state)
    {
        const auto library = bigLibrary();
        for (auto _ : state)
        {
            // A fresh index for each iteration, so nothing is reused from the one before; its
            // destruction at the end of the body is timed too.
            SoundSearch search;
            for (const auto& [pack, sounds] : library)
                search.setPack (pack, sounds);
            benchmark::DoNotOptimize (search);
        }
    }

    // One keystroke: the whole query searched again over the 100,000 sounds.
    void searchKeystroke (benchmark::State& state)
    {
        // From broad to empty. The fourth query is typed without accents and in another case than
        // the data: sound 1999 is a HarmHigh (1999 % 6 = 1), and the accented packs are the
        // even-numbered ones.
        const juce::String queries[] = { "h", "hook", "hook lead wet", juce::String::fromUTF8 ("ETE harmhigh 1999"), "nothing matches this" };
        const auto& query = queries[state.range (0)];
        SoundSearch search;
        for (const auto& [pack, sounds] : bigLibrary())
            search.setPack (pack, sounds);

        // Kept outside the loop so that the label can show it; the query does not change, so the
        // last iteration's count stands for the run.
        size_t hits = 0;
        for (auto _ : state)
        {
            const auto found = search.find (query);
            hits = found.size();
            benchmark::DoNotOptimize (found);
        }
        state.SetLabel ("\"" + query.toStdString() + "\": " + std::to_string (hits) + " of 100000");
    }
}

BENCHMARK (searchIndexBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (searchKeystroke)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (frameworkParseOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (jsonParseOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (parseAndBuildRecords)->Unit (benchmark::kMillisecond);

namespace
{
    constexpr double mb = 1000.0 * 1000.0;


    // What the message thread went through while an answer was awaited: the longest time between
    // two turns of its loop, and the process's peak memory above its resident memory before (the
    // server's copy of the answer, and the client's, included).
    struct Held
    {
        double longestMs = 0, totalMs = 0;
        double peakAboveMb = 0;
    };

    Held whileAwaited (const std::function<void()>& start, const std::function<bool()>& done)
    {
        // What earlier cases freed goes back to the system first, so that it is not counted as in use.
        ::malloc_trim (0);
        std::ofstream ("/proc/self/clear_refs") << "5";
        const auto before = ProcessMemory::status ("VmRSS:");
        Held held;
        const auto began = juce::Time::getMillisecondCounterHiRes();
        auto last = began;

        // A timer of a millisecond: each of its turns tells how long the thread was away.
        struct Beat : juce::Timer
        {
            std::function<void()> onBeat;
            void timerCallback() override { onBeat(); }
        } beat;
        beat.onBeat = [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            held.longestMs = std::max (held.longestMs, now - last);
            last = now;
        };
        beat.startTimer (1);

        start();
        while (! done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        // The turns after the answer's: what the answer held up is counted.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        beat.stopTimer();

        held.totalMs = juce::Time::getMillisecondCounterHiRes() - began;
        held.peakAboveMb = (double) (ProcessMemory::status ("VmHWM:") - before) / mb;
        return held;
    }

    juce::String storePackJson (int i, bool owned)
    {
        return "{\"id\":\"pack-" + juce::String (i) + "\",\"nom\":\"Pack number " + juce::String (i)
             + "\",\"bpm\":124,\"tonalite\":\"A minor\",\"langue\":\"fr_en\",\"genre\":\"melodic_techno\","
               "\"image\":\"https://shop.example/covers/pack-" + juce::String (i) + ".png\","
               "\"accroche\":\"Airy toplines that float over a rolling bassline.\","
               "\"description\":\"Recorded, comped and mixed; every phrase comes wet and dry, in every key of the pack.\","
               "\"contenu\":\"40 sounds: lead, harmonies, full stacks and ad-libs.\","
               "\"url\":\"https://shop.example/pack.php?id=pack-" + juce::String (i) + "\","
               "\"extrait\":\"https://shop.example/x/" + juce::String (i) + ".mp3\",\"prix\":24.9,\"prix_actuel\":19.9,"
               "\"gratuit\":false,\"en_lancement\":false,\"possede\":" + (owned ? "true" : "false") + ",\"nouveau\":1}";
    }

    std::string catalogueOf (size_t bytes, const std::function<juce::String (int)>& record)
    {
        std::string text = "{\"packs\":[";
        text.reserve (bytes + 4096);
        for (int i = 0; text.size() < bytes; ++i)
            text += (i == 0 ? "" : ",") + record (i).toStdString();
        return text + "]}";
    }

    void answersThroughTheClient()
    {
        // A home of its own: the client's settings, the kept library.
        juce::TemporaryFile tempFolder;
        const auto folder = tempFolder.getFile();
        folder.createDirectory();
        for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_CACHE_HOME", "/.cache" },
                                  { "XDG_STATE_HOME", "/.state" }, { "XDG_DATA_HOME", "/.data" } })
            ::setenv (name, (folder.getFullPathName() + sub).toRawUTF8(), 1);

        std::shared_ptr<const std::string> body;
        std::mutex lock;
        httplib::Server server;
        server.Get ("/api.php", [&] (const httplib::Request&, httplib::Response& res)
        {
            std::shared_ptr<const std::string> answer;
            {
                const std::scoped_lock locked (lock);
                answer = body;
            }
            res.set_content (*answer, "application/json");
        });
        const auto port = server.bind_to_any_port ("127.0.0.1");
        std::thread serving ([&] { server.listen_after_bind(); });
        while (! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ::setenv ("DIVOVA_TOVEL_API", ("http://127.0.0.1:" + std::to_string (port) + "/api.php").c_str(), 1);

        const auto serve = [&] (std::string text)
        {
            const std::scoped_lock locked (lock);
            body = std::make_shared<const std::string> (std::move (text));
        };

        {
            ApiClient api (ApiClient::TokenRead::inBackground);
            const auto size = sized<size_t> (60'000'000, 1'000'000);
            struct Case { const char* what; std::function<juce::String (int)> record; };
            for (const auto& c : { Case { "empty records", [] (int) { return juce::String ("{}"); } },
                                   Case { "real records", [] (int i) { return storePackJson (i, false); } } })
            {
                serve (catalogueOf (size, c.record));
                bool answered = false, ok = false;
                int records = 0;
                const auto held = whileAwaited ([&]
                {
                    api.fetchCatalogue ([&] (bool o, const juce::Array<StorePack>& list, const ServiceError&)
                    {
                        ok = o;
                        records = list.size();
                        answered = true;
                    });
                }, [&] { return answered; });

                std::printf ("catalogue of %.0f MB of %s: %s, %d records; message thread held at most %.1f ms (%.0f ms in all); "
                             "peak memory %.0f MB above before (%.1f times the answer)\n",
                             (double) size / mb, c.what, ok ? "read" : "unreadable", records, held.longestMs, held.totalMs,
                             held.peakAboveMb, held.peakAboveMb * mb / (double) size);
                serve ({});
            }
        }

        // The purchase poll: a reading of the catalogue while a purchase is awaited, with every one
        // of 20,000 owned packs seen in the reading before.
        {
            const auto owned = sized (20000, 200);
            std::string text = "{\"packs\":[";
            for (int i = 0; i < owned; ++i)
                text += (i == 0 ? "" : ",") + storePackJson (i, true).toStdString();
            serve (text + "]}");

            Session session;
            while (session.isRestoring())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            session.readCatalogue();
            while (session.isReading())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            session.awaitPurchase();
            const auto held = whileAwaited ([&] { session.readCatalogue(); }, [&] { return ! session.isReading(); });
            session.stopAwaitingPurchase();
            std::printf ("purchase poll's reading with %d owned packs: message thread held at most %.1f ms (%.0f ms in all)\n",
                         session.catalogue().size(), held.longestMs, held.totalMs);

            // What an offline start reads on the message thread: the kept copy of as many owned packs.
            juce::Array<Pack> ownedPacks;
            for (const auto& p : session.catalogue())
                ownedPacks.add (p);
            session.kept.keepPacks ("me@example.com", ownedPacks);
            juce::Array<Pack> read;
            const auto began = juce::Time::getMillisecondCounterHiRes();
            session.kept.readPacks ("me@example.com", read);
            std::printf ("the kept copy of %d owned packs read in %.1f ms\n", read.size(), juce::Time::getMillisecondCounterHiRes() - began);
        }

        server.stop();
        serving.join();
        std::fflush (stdout);
    }

    // The smallest of Json::Limits::bytesPerByte with which the 10,000-pack catalogue still reads
    // (no allowance): how much room the bound leaves real records.
    void budgetOfRealRecords()
    {
        Json::Limits limits;
        limits.allowance = 0;
        for (limits.bytesPerByte = 1; limits.bytesPerByte <= Json::Limits().bytesPerByte; ++limits.bytesPerByte)
            if (! Json::parse (catalogueText(), limits).isVoid())
                break;
        std::printf ("the 10,000-pack catalogue reads within %d bytes of values per byte of text (the bound: %d)\n",
                     (int) limits.bytesPerByte, (int) Json::Limits().bytesPerByte);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    budgetOfRealRecords();
    answersThroughTheClient();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
