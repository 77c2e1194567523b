// What the library keeps on this computer, the favourites file and the search across packs, without
// any service.
#include <gtest/gtest.h>
#include "platform/Folders.h"
#include <atomic>
#include <thread>

#include "service/Favourites.h"
#include "service/KeptLibrary.h"
#include "service/SoundSearch.h"
#include "support/TestSupport.h"

using namespace testing_support;

// Some letters fold to two, as \xc5\x92 to "oe" and \xc3\x9f to "ss", so a folded text can be
// longer than its source and positions in one don't carry over to the other.
TEST (SoundSearchTest, FoldsCaseAndAccents)
{
    // A literal is split where a hex digit follows an escape: without the break, "\x9f" "e" would
    // be read as the single escape \x9fe, which doesn't fit in a char.
    const std::pair<const char*, const char*> cases[] = {
        { "\xc3\x89t\xc3\xa9", "ete" },                   // Été
        { "\xc5\x92UVRE", "oeuvre" },                     // ŒUVRE
        { "Stra\xc3\x9f" "e", "strasse" },
        { "\xc3\x85ngstr\xc3\xb6m", "angstrom" },         // Ångström
        { "Fran\xc3\xa7oise \xc5\x81\xc3\xb3" "d\xc5\xba", "francoise lodz" },
        { "C# minor 128", "c# minor 128" },
#if ! JUCE_MAC
        // Every script, whatever the locale the host runs in.
        { "\xd0\x96\xd0\x90\xd0\x9d\xd0\x9d\xd0\x90", "\xd0\xb6\xd0\xb0\xd0\xbd\xd0\xbd\xd0\xb0" },   // ЖАННА -> жанна
        { "E\xcc\x81te\xcc\x81", "ete" },                      // Été, decomposed
        { "\xce\x86\xce\xbb\xcf\x86\xce\xb1", "\xce\xb1\xce\xbb\xcf\x86\xce\xb1" },   // Άλφα -> αλφα
        { "\xce\xa3\xce\x8c\xce\xa6\xce\x99\xce\x91", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1" },   // ΣΌΦΙΑ -> σοφια
        { "\xc4\xb0stanbul \xc4\xb1\xc5\x9f\xc4\xb1k", "istanbul isik" },   // İstanbul ışık
        { "GR\xc3\x9c\xc3\x9f" "E", "grusse" },                // GRÜßE
#endif
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ (SoundSearch::fold (juce::String::fromUTF8 (text)), folded) << text;
}

TEST (SoundSearchTest, EveryWordMustMatchSomewhereInTheSoundOrItsPack)
{
    Pack a, b;
    a.id = "a";
    a.name = juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 Vocals");
    b.id = "b";
    b.name = "Night Drive";
    // The path is built from the name, so the expected lists below can tell the sounds apart by
    // path alone.
    auto sound = [] (const char* name, const char* layer, const char* section, const char* key, int bpm)
    {
        Sound s;
        s.name = name;
        s.path = juce::String (name) + ".wav";
        s.layer = layer;
        s.section = section;
        s.key = key;
        s.bpm = bpm;
        return s;
    };
    // The function given here adds search words to a sound. "harmony" stands in no field of Harm
    // Dry, so the query "c# high harmony" can match only through it.
    SoundSearch search ([] (const Sound& s) { return s.layer == "HarmHigh" ? "High harmony" : ""; });
    search.setPack (a, { sound ("Lead Wet", "Lead", "Hook", "A minor", 124), sound ("Harm Dry", "HarmHigh", "Verse", "C# minor", 0) });
    search.setPack (b, { sound ("Lead Dry", "Lead", "Verse", "F minor", 98) });

    struct Case { const char* query; juce::StringArray paths; };
    // Order counts in the comparison: pack a's sounds come before pack b's, in the order of their
    // lists. "lead harm" finds nothing because one sound has to hold both words; Lead Wet has the
    // first and Harm Dry the second, though they share a pack.
    const Case cases[] = {
        { "", { "Lead Wet.wav", "Harm Dry.wav", "Lead Dry.wav" } },
        { "lead", { "Lead Wet.wav", "Lead Dry.wav" } },
        { "  LEAD   verse ", { "Lead Dry.wav" } },       // both words, in any field
        { "ete hook", { "Lead Wet.wav" } },              // the pack's name, without its accents
        { "night 98", { "Lead Dry.wav" } },              // the tempo
        { "c# high harmony", { "Harm Dry.wav" } },       // the key, and the caller's words
        { "lead harm", {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray paths;
        for (const auto& hit : search.find (c.query))
            paths.add (hit.sound->path);
        EXPECT_EQ (paths, c.paths) << c.query;
    }

    // A pack's new list replaces its old one; a pack no longer owned goes.
    search.setPack (a, { sound ("Chant", "Lead", "Hook", "A minor", 124) });
    // Chant matches through its layer and Lead Dry through its name. Had the old list of pack a
    // stayed, Lead Wet would make it three.
    EXPECT_EQ (search.find ("lead").size(), 2u);
    search.retainPacks ({ "a" });
    // An empty query matches every sound, so this counts what is left in the index: Chant, with
    // pack b's Lead Dry gone.
    EXPECT_EQ (search.find ("").size(), 1u);
    EXPECT_EQ (search.find ("")[0].pack->id, "a");
}

TEST (KeptLibraryTest, KeepsPacksAndSoundsWholeAndOnlyForTheirAccount)
{
    TempHome home;
    KeptLibrary kept;
    Pack pack;
    pack.id = "p/1 \xc3\xa9";   // an id that is no file name
    pack.name = "Pack One";
    pack.bpm = "120-128";
    pack.key = "A minor";
    pack.version = "3";
    Sound s;
    s.path = "Verse/Lead Wet.wav";
    s.name = "Lead Wet";
    s.section = "Verse";
    s.bpm = 124;
    s.bars = 4;
    s.duration = 7.75;
    s.size = 1234567890123;

    juce::Array<Pack> packs;
    EXPECT_FALSE (kept.readPacks ("me@example.com", packs));
    ASSERT_TRUE (kept.keepPacks ("me@example.com", { pack }));
    ASSERT_TRUE (kept.keepSounds (pack.id, { s }));

    ASSERT_TRUE (kept.readPacks ("me@example.com", packs));
    ASSERT_EQ (packs.size(), 1);
    EXPECT_EQ (packs[0].id, pack.id);
    EXPECT_EQ (packs[0].bpm, pack.bpm);
    EXPECT_EQ (packs[0].version, pack.version);
    EXPECT_FALSE (kept.readPacks ("someone@else.com", packs));

    juce::Array<Sound> sounds;
    ASSERT_TRUE (kept.readSounds (pack.id, sounds));
    ASSERT_EQ (sounds.size(), 1);
    EXPECT_EQ (sounds[0].path, s.path);
    EXPECT_EQ (sounds[0].bars, 4);
    EXPECT_EQ (sounds[0].duration, 7.75);
    EXPECT_EQ (sounds[0].size, s.size);
    EXPECT_FALSE (kept.readSounds ("another", sounds));

    // Everything it wrote is inside its folder, and nothing is left beside the files.
    for (const auto& f : kept.folder.findChildFiles (juce::File::findFiles, true))
        EXPECT_TRUE (f.hasFileExtension ("json")) << f.getFullPathName();

    // A damaged file reads as none, rather than as an empty library; so does one whose list is
    // no array, or one nested a megabyte deep (the framework's parser overflowed its stack).
    for (const auto& damaged : { juce::String ("{\"packs\": ["), juce::String ("{\"email\":\"me@example.com\",\"packs\":{\"0\":{\"id\":\"a\"}}}"),
                                 "{\"email\":\"me@example.com\",\"packs\":" + juce::String::repeatedString ("[", 1 << 20) })
    {
        ASSERT_TRUE (kept.folder.getChildFile ("packs.json").replaceWithText (damaged));
        EXPECT_FALSE (kept.readPacks ("me@example.com", packs)) << damaged.substring (0, 40);
    }

    kept.forget();
    EXPECT_FALSE (kept.folder.exists());
}

TEST (KeptLibraryTest, AReplacementIsAllOrNothing)
{
    TempHome home;
    const auto file = KeptLibrary::defaultFolder().getChildFile ("packs.json");
    ASSERT_TRUE (KeptLibrary::replaceAtomically (file, "first"));

    // Replaced: no half of the old text, and no temporary left.
    ASSERT_TRUE (KeptLibrary::replaceAtomically (file, "second"));
    EXPECT_EQ (file.loadFileAsString(), "second");

    // A folder with files in the way: the write fails, and what was there is whole.
    const auto blocked = file.getSiblingFile ("blocked.json");
    // create() also makes the parent folders, which turns blocked.json into a folder that isn't
    // empty.
    ASSERT_TRUE (blocked.getChildFile ("inside").create());
    EXPECT_FALSE (KeptLibrary::replaceAtomically (blocked, "second"));
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), "second");
    // Covers the failed write as well as the two that succeeded: it too has to clear its temporary
    // away.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

// One thread reads the target without pause while this one replaces it 300 times, first through
// replaceAtomically, then through a .part file and Folders::replaceFile.
TEST (KeptLibraryTest, AReaderNeverMeetsAMissingOrPartialFileWhileItIsReplaced)
{
    TempHome home;
    const auto folder = KeptLibrary::defaultFolder();
    ASSERT_TRUE (folder.createDirectory());
    // One digit repeated 4096 times: round 7 gives all sevens, round 8 all eights. A short read
    // shows by its length, and a mix of two neighbouring rounds by its second digit.
    const auto texts = [] (int round) { return juce::String::repeatedString (juce::String (round % 10), 4096); };

    // The kept lists, and downloaded files moved over the ones before them.
    const auto kept = folder.getChildFile ("packs.json"), sound = folder.getChildFile ("Lead.wav");
    const std::function<bool (int)> replacements[] {
        [&] (int round) { return KeptLibrary::replaceAtomically (kept, texts (round)); },
        [&] (int round)
        {
            // The new file is written in full beside its target under a name of its own for the
            // round, and is moved over it only if that write succeeded.
            const auto part = sound.getSiblingFile ("Lead.wav." + juce::String (round) + ".part");
            return part.replaceWithText (texts (round)) && Folders::replaceFile (part, sound);
        },
    };
    const juce::File targets[] { kept, sound };

    for (int which = 0; which < 2; ++which)
    {
        const auto& target = targets[which];
        // The target has to exist before the reader starts, or its first reads would count as
        // missing.
        ASSERT_TRUE (replacements[which] (0));

        std::atomic<bool> done { false };
        std::atomic<int> missing { 0 }, partial { 0 }, reads { 0 };
        std::thread reader ([&]
        {
            while (! done)
            {
                const auto text = target.loadFileAsString();
                ++reads;
                // loadFileAsString gives an empty string for a file it can't open, and no round
                // writes an empty text.
                if (text.isEmpty())
                    ++missing;
                else if (text.length() != 4096 || text.containsOnly (text.substring (0, 1)) == false)
                    ++partial;
            }
        });

        // Failures are counted rather than asserted in the loop: ASSERT_TRUE would return from the
        // test with the reader still joinable, and destroying such a thread ends the process.
        int failed = 0;
        for (int round = 1; round <= 300; ++round)
            failed += replacements[which] (round) ? 0 : 1;
        // Set before join(), which would otherwise wait forever on the reader's loop. After the
        // join the counters no longer change.
        done = true;
        reader.join();

        EXPECT_EQ (failed, 0) << target.getFileName();
        // Without a single read, the two zero counts below would prove nothing.
        EXPECT_GT (reads.load(), 0) << target.getFileName();
        EXPECT_EQ (missing.load(), 0) << target.getFileName() << ": missing in " << missing.load() << " of " << reads.load() << " reads";
        EXPECT_EQ (partial.load(), 0) << target.getFileName();
        EXPECT_EQ (target.loadFileAsString(), texts (300));
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part;*.tmp").size(), 0);
}

TEST (FavouritesTest, StarsAreSavedAtOnceAndReadBack)
{
    TempHome home;
    {
        Favourites favourites;
        EXPECT_TRUE (favourites.set ("a", "Verse/Lead.wav", true));
        // toggle returns true both when it sets the star and when it takes it away, so its result
        // is not the star's new state.
        EXPECT_TRUE (favourites.toggle ("b", "Hook/Harm.wav"));
        EXPECT_TRUE (favourites.toggle ("b", "Hook/Harm.wav"));
        EXPECT_TRUE (favourites.set ("a", "Verse/Lead.wav", true));
    }
    // A new object, made once the first is destroyed, so the stars can reach it only through the
    // file.
    Favourites again;
    EXPECT_TRUE (again.contains ("a", "Verse/Lead.wav"));
    EXPECT_FALSE (again.contains ("b", "Hook/Harm.wav"));
    EXPECT_FALSE (again.contains ("b", "Verse/Lead.wav"));   // a star is for one pack's sound
    // Setting the same star twice counts once, and the pair of toggles on b leaves none.
    EXPECT_EQ (again.size(), 1u);

    // An unreadable file is no favourites, not a crash.
    Favourites::defaultFile().replaceWithText ("not json");
    EXPECT_EQ (Favourites().size(), 0u);
}
