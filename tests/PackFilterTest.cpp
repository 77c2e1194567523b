// The pack grid's filters and sort orders, and the choices the filter bar offers, with no view.
#include "ui/PackFilter.h"
#include "service/Language.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a pack from only the fields a case cares about. The tempo is text because it may be
    // one number ("120"), a range ("124-128"), empty or a word, and without a name the pack is
    // called after its id, as in "Pack a".
    StorePack pack (const char* id, const char* bpm, const char* genre = "house", const char* key = "A minor",
                    double price = 10.0, const char* name = nullptr, const char* tagline = "", const char* language = "en")
    {
        StorePack p;
        p.id = id;
        p.name = name != nullptr ? juce::String (name) : juce::String ("Pack ") + id;
        p.bpm = bpm;
        p.genre = genre;
        p.key = key;
        p.language = language;
        p.tagline = tagline;
        // Both prices are set alike, so the expected price order holds whichever of the two the
        // sort reads.
        p.price = p.currentPrice = price;
        return p;
    }

    // Reduces a list to its ids in order, so one comparison checks both which packs were kept and
    // how they were sorted.
    juce::StringArray idsOf (const juce::Array<StorePack>& packs)
    {
        juce::StringArray ids;
        for (const auto& p : packs)
            ids.add (p.id);
        return ids;
    }
}

TEST (PackFilter, ChoicesListWhatThePacksOfferAndTheTempoTheyCover)
{
    Lang::fr = false;
    // Pack c has neither tempo nor key and d has no genre: an empty field must not become a
    // choice, and "house" and "A minor", each given twice, must be listed once. The low end comes
    // from d's 90, the high end from b's 128.
    const auto choices = PackFilter::choicesFor ({ pack ("a", "120", "house", "A minor"), pack ("b", "124-128", "techno", "C major"),
                                                   pack ("c", "", "house", ""), pack ("d", "90", "", "A minor") });
    EXPECT_EQ (choices.genres, juce::StringArray ({ "house", "techno" }));
    EXPECT_EQ (choices.keys, juce::StringArray ({ "A minor", "C major" }));
    EXPECT_EQ (choices.low, 90);
    EXPECT_EQ (choices.high, 128);   // the top of a range, not its start

    // With no tempo anywhere the bar offers the usual range.
    for (const auto& packs : { juce::Array<StorePack>(), juce::Array<StorePack> ({ pack ("x", ""), pack ("y", "fast") }) })
    {
        // "fast" is text without a number, so it must count as no tempo, just like the empty
        // string or an empty list.
        const auto none = PackFilter::choicesFor (packs);
        EXPECT_EQ (none.low, 60) << packs.size();
        EXPECT_EQ (none.high, 180) << packs.size();
    }

    // The summary tells apart lists that offer other choices, and only those.
    const auto summaryOf = [] (juce::Array<StorePack> packs) { return PackFilter::choicesFor (packs).summary(); };
    const auto base = summaryOf ({ pack ("a", "120"), pack ("b", "128", "techno") });
    // Both lists meet techno first, then house, and span 120 to 128; the extra pack at 124 lies
    // inside that span and adds no choice.
    EXPECT_EQ (summaryOf ({ pack ("z", "128", "techno"), pack ("a", "120"), pack ("q", "124") }), summaryOf ({ pack ("a", "128", "techno"), pack ("b", "120") }));
    // Here 128 is only the top of a range, yet the span is still 120 to 128.
    EXPECT_EQ (summaryOf ({ pack ("c", "120"), pack ("d", "124-128", "techno") }), base);
    EXPECT_NE (summaryOf ({ pack ("a", "120"), pack ("b", "130", "techno") }), base);
    EXPECT_NE (summaryOf ({ pack ("a", "120"), pack ("b", "128", "techno", "C major") }), base);
    EXPECT_NE (summaryOf ({ pack ("a", "120"), pack ("b", "128", "trance") }), base);
}

TEST (PackFilter, APackPassesEveryFilterSetAndTheQuery)
{
    // One query below matches the genre's English label, and this flag is shared between tests, so
    // it is set here instead of relying on what ran before.
    Lang::fr = false;
    const auto ranged = pack ("r", "124-128", "drum_and_bass", "A minor", 10.0, "Liquid Rollers", "Warm pop toplines", "fr_en");
    const auto noTempo = pack ("n", "", "house");
    const auto single = pack ("s", "120");

    // The filters are filled by position: genre, key, language, lowest tempo, highest tempo, with
    // an empty string for no filter. The first three are all strings, so swapping those fields
    // would still compile but change what the cases test.
    struct Case { const StorePack& pack; Filters filters; const char* query; bool passes; const char* why; };
    const Case cases[] = {
        { noTempo, { {}, {}, {}, 125, 126 }, "", true, "a pack without tempo passes any range" },
        { ranged, { {}, {}, {}, 128, 200 }, "", true, "the range's top on the lower bound" },
        { ranged, { {}, {}, {}, 60, 124 }, "", true, "the range's start on the upper bound" },
        { ranged, { {}, {}, {}, 129, 200 }, "", false, "just above the range" },
        { ranged, { {}, {}, {}, 60, 123 }, "", false, "just below the range" },
        { single, { {}, {}, {}, 120, 120 }, "", true, "one tempo on both bounds" },
        { single, { {}, {}, {}, 121, 180 }, "", false, "one tempo below the range" },
        { ranged, {}, "rollers", true, "the name, whatever the case" },
        { ranged, {}, "  pop ", true, "the tagline, the query trimmed" },
        { ranged, {}, "bass", true, "the genre's label, Drum & Bass" },
        { ranged, {}, "drum_and", false, "the genre's key is not searched" },
        { ranged, {}, "minor", false, "nor the musical key" },
        { ranged, { "drum_and_bass" }, "", true, "its genre" },
        { ranged, { "house" }, "", false, "another genre" },
        { ranged, { {}, "C major" }, "", false, "another key" },
        { ranged, { {}, {}, "fr" }, "", true, "a French and English pack for French" },
        { single, { {}, {}, "fr" }, "", false, "an English pack for French" },
        { ranged, { "drum_and_bass", "A minor", "en", 100, 124 }, "liquid", true, "every filter at once" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PackFilter::passes (c.pack, c.filters, c.query), c.passes) << c.why;
}

TEST (PackFilter, SortOrdersKeepEqualPacksInTheirOrder)
{
    // The list has ties on purpose: p3 and p4 both start at 120, and p1 and p4 both cost 9.9. An
    // unstable sort could swap them.
    const juce::Array<StorePack> packs { pack ("p1", "128", "house", "", 9.9, "Pack 10"), pack ("p2", "", "house", "", 4.9, "pack 2"),
                                         pack ("p3", "120", "house", "", 0.0, "Alpha"), pack ("p4", "120-130", "house", "", 9.9, "Beta") };
    struct Case { int sort; juce::StringArray ids; };
    const Case cases[] = {
        { 0, { "p1", "p2", "p3", "p4" } },   // newest: as the catalogue gives them
        { 1, { "p2", "p3", "p4", "p1" } },   // tempo: none first, a range by its start
        { 2, { "p3", "p2", "p1", "p4" } },   // price: equal prices keep their order
        { 3, { "p3", "p4", "p2", "p1" } },   // name: natural and caseless, "pack 2" before "Pack 10"
    };
    for (const auto& c : cases)
    {
        // Only the order is set; the other defaults must let all four packs through, the one
        // without a tempo included.
        Filters f;
        f.sort = c.sort;
        EXPECT_EQ (idsOf (PackFilter::apply (packs, f, {})), c.ids) << c.sort;
    }

    // Filtering and sorting together, and a query that keeps nothing.
    Filters byTempo;
    byTempo.sort = 1;
    byTempo.bpmMin = 125;
    // p3 at 120 drops out. p4 stays because its range reaches 130, but it still sorts by its
    // start, 120, ahead of p1 at 128. p2 has no tempo, so it passes the bound and comes first.
    EXPECT_EQ (idsOf (PackFilter::apply (packs, byTempo, {})), juce::StringArray ({ "p2", "p4", "p1" }));
    EXPECT_TRUE (PackFilter::apply (packs, byTempo, "no such pack").isEmpty());
}
