// Reading a 10,000-pack catalogue: juce::JSON::parse of the text alone, against parsing it and
// building the store-pack records as the client does. Then the search across a library of 50
// packs of 2,000 sounds each: building its index once, and one keystroke's search.
#include <benchmark/benchmark.h>

#include "service/Records.h"
#include "service/SoundSearch.h"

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

    void jsonParseOnly (benchmark::State& state)
    {
        const auto& text = catalogueText();
        for (auto _ : state)
            benchmark::DoNotOptimize (juce::JSON::parse (text));
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void parseAndBuildRecords (benchmark::State& state)
    {
        const auto& text = catalogueText();
        for (auto _ : state)
        {
            // The parse stays inside the timed loop, so this figure minus jsonParseOnly's is what
            // building the records costs.
            const auto packs = storePacksFromAnswer (juce::JSON::parse (text));
            // Dropped records would make the reader look faster, so any other count marks the run
            // as an error.
            if (packs.size() != 10000)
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
// One run per entry of the queries array, with the argument as its index: adding or removing a
// query means changing the upper bound here.
BENCHMARK (searchKeystroke)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
BENCHMARK (jsonParseOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (parseAndBuildRecords)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
