// Reading a 10,000-pack catalogue: juce::JSON::parse of the text alone, against parsing it and
// building the store-pack records as the client does.
#include <benchmark/benchmark.h>

#include "service/Records.h"

namespace
{
    const juce::String& catalogueText()
    {
        static const auto text = []
        {
            juce::Array<juce::var> packs;
            for (int i = 0; i < 10000; ++i)
            {
                auto* p = new juce::DynamicObject();
                p->setProperty ("id", "pack-" + juce::String (i));
                p->setProperty ("nom", "Pack number " + juce::String (i));
                p->setProperty ("bpm", i % 3 == 0 ? juce::var ("120-128") : juce::var (120 + i % 40));
                p->setProperty ("tonalite", "A minor");
                p->setProperty ("langue", "fr_en");
                p->setProperty ("genre", "melodic_techno");
                p->setProperty ("image", "https://shop.example/covers/pack-" + juce::String (i) + ".png");
                p->setProperty ("accroche", "Airy toplines that float over a rolling bassline.");
                p->setProperty ("description", "Recorded, comped and mixed; every phrase comes wet and dry.");
                p->setProperty ("contenu", "40 sounds: lead, harmonies, full stacks and ad-libs.");
                p->setProperty ("url", "https://shop.example/pack.php?id=pack-" + juce::String (i));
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
            const auto packs = storePacksFromAnswer (juce::JSON::parse (text));
            if (packs.size() != 10000)
                state.SkipWithError ("wrong record count");
            benchmark::DoNotOptimize (packs);
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }
}

BENCHMARK (jsonParseOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (parseAndBuildRecords)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
