/*
 * Builds the demo shop's contents in memory. A fixed table of rows becomes packs, each pack gets a
 * list of sound specs, and two further functions assemble the offers and past orders as var trees.
 * No audio is made here: a SoundSpec carries the length, key, tempo, layer and seed from which
 * SoundSynth later computes samples. makeCatalogue walks the table in order and passes each pack
 * with its position to makeSounds, which derives the section count and the seeds from that
 * position. No mutable state is shared, so equal arguments give equal results.
 */
#include "DemoCatalogue.h"

#include <cmath>

namespace demo
{
namespace
{
    constexpr double sampleRate = 44100.0;

    // One line of the table below, filled by position, so the field order here must match the
    // initialisers. A row's place in the table matters too: it becomes the packIndex of
    // makeSounds, so inserting a row in the middle changes the seeds, and possibly the sections,
    // of the packs after it. Appending leaves the others as they were.
    struct Row
    {
        const char* id;
        const char* name;
        const char* genre;
        // Text rather than a number because some packs span a range such as "120-128".
        const char* bpm;
        const char* key;
        const char* language;
        // The two prices are equal unless the row is launching, in which case currentPrice is the
        // lower one. Free rows hold 0.0 in both.
        double price, currentPrice;
        bool free, launching, isNew;
        Cover cover;
        bool hasExtract;
        const char* tagline;
    };

    // Every genre key the shop uses appears at least once; prices in euros.
    const Row rows[] = {
        { "aurora-toplines", "Aurora Toplines", "melodic_techno", "124", "A minor", "en", 24.9, 19.9, false, true, true, Cover::png, true, "Airy female toplines that float over a rolling bassline." },
        { "sable-chants", "Sable Chants", "afro_house", "122", "F# minor", "fr", 19.9, 19.9, false, false, false, Cover::jpeg, true, "Call-and-response chants with warm percussion breaths." },
        { "horizon-hooks", "Horizon Hooks", "progressive_house", "126", "D major", "en", 29.9, 29.9, false, false, false, Cover::png, true, "Big sing-along hooks for the last breakdown of the night." },
        { "velours", "Velours", "house", "120-128", "G minor", "fr", 14.9, 14.9, false, false, false, Cover::jpeg, true, "Velvet French vocals, from deep to jackin' tempos." },
        { "acier", "Acier", "techno", "130", "E minor", "fr_en", 0.0, 0.0, true, false, false, Cover::png, true, "Spoken, whispered and shouted lines for warehouse techno." },
        { "lumen", "Lumen Trance Vocals", "trance", "138", "B minor", "en", 24.9, 24.9, false, false, true, Cover::png, true, "Soaring uplifting leads with stacked harmonies." },
        { "fracture", "Fracture", "dubstep", "140", "C minor", "en", 19.9, 14.9, false, true, false, Cover::jpeg, true, "Gritty hooks and chopped phrases built for heavy drops." },
        { "jungle-whispers", "Jungle Whispers", "drum_and_bass", "174", "A minor", "en", 22.0, 22.0, false, false, false, Cover::png, true, "Liquid vocals and rollers at 174." },
        { "prisme", "Prisme", "future_bass", "150", "C# major", "fr", 19.9, 19.9, false, false, false, Cover::jpeg, true, "Bright chopped vocals and pitched chords." },
        { "impact", "Impact Shouts", "hardstyle", "150", "F minor", "en", 17.5, 17.5, false, false, false, Cover::png, true, "Raw MC shouts and anthem leads." },
        { "neon", "N\xc3\xa9on", "electro_pop", "118", "D minor", "fr", 24.9, 24.9, false, false, true, Cover::png, true, "Synth-pop verses and a chorus that sticks." },
        { "sucre", "Sucre d'orge", "pop", "100", "C major", "fr_en", 29.9, 24.9, false, true, false, Cover::jpeg, true, "Sweet bilingual pop toplines." },
        { "entre-deux", "Between Worlds", "autre", "90-110", "A minor", "fr_en", 12.0, 12.0, false, false, false, Cover::png, true, "Cinematic textures that fit anywhere." },
        { "first-light", "First Light", "house", "124", "A minor", "en", 0.0, 0.0, true, false, true, Cover::png, true, "A free taste: a full verse and chorus, wet and dry." },
        { "soul-rnb", "Soul/R&B: Vol. 1", "pop", "92", "E\xe2\x99\xad major", "en", 19.9, 19.9, false, false, false, Cover::jpeg, true, "Late-night soul runs and ad-libs." },
        { "minuit", "Minuit", "melodic_techno", "122", "F minor", "fr", 24.9, 24.9, false, false, false, Cover::png, true, "Hypnotic French lines for after midnight." },
        { "dunes", "Dunes", "afro_house", "120", "G minor", "en", 19.9, 19.9, false, false, false, Cover::none, true, "Organic chants over desert grooves." },
        { "pulse", "Pulse", "techno", "128-132", "A minor", "en", 14.9, 9.9, false, true, true, Cover::jpeg, true, "Mechanical vocal stabs and robotic phrases." },
        { "etoile", "\xc3\x89toile", "trance", "136", "E minor", "fr", 24.9, 24.9, false, false, false, Cover::png, false, "Euphoric French trance leads." },
        { "breakline", "Breakline", "drum_and_bass", "172", "D minor", "en", 0.0, 0.0, true, false, false, Cover::png, true, "Free jump-up hooks and shouts." },
        { "candy-rush", "Candy Rush", "future_bass", "145", "F major", "en", 22.0, 22.0, false, false, false, Cover::jpeg, true, "Kawaii chops and big chorus stacks." },
        { "titan", "Titan", "hardstyle", "155", "C minor", "en", 19.9, 19.9, false, false, false, Cover::png, true, "Euphoric hardstyle anthems." },
        { "cristal", "Cristal", "electro_pop", "112", "B minor", "fr_en", 24.9, 19.9, false, true, false, Cover::png, true, "Glassy bilingual electro-pop hooks." },
        { "ocean-drive", "Ocean Drive", "progressive_house", "124", "E major", "en", 24.9, 24.9, false, false, false, Cover::jpeg, true, "Sunset progressive toplines." },
        { "wobble", "Wobble Theory", "dubstep", "150", "F minor", "en", 14.9, 14.9, false, false, false, Cover::png, true, "Melodic dubstep choruses and growly phrases." },
        { "chansons", "Chansons perdues", "autre", "84", "D minor", "fr", 9.9, 9.9, false, false, false, Cover::png, true, "Folk-tinged French phrases." },
    };

    // Taken from the front: packs with two sections get Verse and Chorus, and Drop appears only
    // when makeSounds asks for three.
    const char* const sections[] = { "Verse", "Chorus", "Drop" };
    // SoundSynth::voice compares these names to choose the notes, so renaming HarmHigh, HarmLow or
    // FullStack here alone would turn that layer into a plain lead. Lead has no test of its own
    // and is the fallback.
    const char* const loopLayers[] = { "Lead", "HarmHigh", "HarmLow", "FullStack", "Adlibs" };

    // Length of a number of four-beat bars, rounded to the nearest frame. One bar at 120 bpm is 4
    // * 60 / 120 = 2 seconds, or 88200 frames. The lower limit of 1 keeps a tempo text that parses
    // to 0 from dividing by zero.
    juce::int64 framesFor (int bars, int bpm)
    {
        return (juce::int64) std::llround (bars * 4 * 60.0 / juce::jmax (1, bpm) * sampleRate);
    }

    // Each line goes through fromUTF8 because several hold accented letters as raw UTF-8 bytes,
    // which the plain String constructor does not decode.
    juce::var texts (std::initializer_list<const char*> lines)
    {
        juce::Array<juce::var> array;
        for (auto* line : lines)
            array.add (juce::String::fromUTF8 (line));
        return array;
    }

    // The Ptr keeps the object alive while its properties are being set. Wrapping get() in a var
    // adds a reference of its own, so the object outlives the local Ptr.
    juce::DynamicObject::Ptr object()
    {
        return new juce::DynamicObject();
    }
}

// An empty source means the sound is synthesised, and its size then follows from the format: a
// 44-byte WAV header plus 4 bytes for each stereo 16-bit frame. A sound of 88200 frames is 352844
// bytes. This has to agree with what SoundSynth::header and SoundSynth::read produce.
juce::int64 SoundSpec::size() const
{
    if (source != juce::File())
        return source.getSize();

    return 44 + frames * 4;
}

// Worked out from frames alone, even when source supplies the bytes.
double SoundSpec::duration() const
{
    return (double) frames / sampleRate;
}

// Matches the start of the key text against a list of note names, then counts equal-tempered
// semitones from A. "F# minor" finds 6, three semitones below A, which gives 220 * 2^(-3/12),
// about 185 Hz. Results stay in one octave, from about 130.8 Hz for C to 246.9 Hz for B.
double rootFrequency (const std::string& key)
{
    // Two-character names must stay ahead of the single letters, since the first prefix that
    // matches wins. With "E" listed before "Eb", a key of E flat would be read as E natural.
    static const std::pair<const char*, int> names[] = {
        { "C#", 1 }, { "Db", 1 }, { "D#", 3 }, { "Eb", 3 }, { "E\xe2\x99\xad", 3 }, { "F#", 6 }, { "Gb", 6 },
        { "G#", 8 }, { "Ab", 8 }, { "A#", 10 }, { "Bb", 10 },
        { "C", 0 }, { "D", 2 }, { "E", 4 }, { "F", 5 }, { "G", 7 }, { "A", 9 }, { "B", 11 },
    };

    for (const auto& [name, semitone] : names)
        if (key.rfind (name, 0) == 0)
            return 220.0 * std::pow (2.0, (semitone - 9) / 12.0);

    return 220.0;
}

// Lists the loops section by section, then the one-shots, then a single preview at the end. A
// two-section pack has 2 * 5 * 2 + 6 + 1 = 27 sounds and a three-section pack has 37. The pack's
// id, name, key and bpm must be set before the call.
std::vector<SoundSpec> makeSounds (const PackSpec& pack, int packIndex)
{
    std::vector<SoundSpec> sounds;
    // getIntValue stops at the first character that is not a digit, so "120-128" is treated as
    // 120.
    const int bpm = juce::String (pack.bpm).getIntValue();
    // Each pack starts its own block of a thousand seeds and add takes the next one for each
    // sound. Pack 2 runs from 2001 upwards, so seeds stay distinct across packs as long as none
    // reaches a thousand sounds.
    auto seed = (juce::uint32) (packIndex * 1000 + 1);

    // Captures by reference, so every call advances the shared seed. The order of the add calls
    // therefore decides which melody a sound gets, and adding a sound early in the list changes
    // those that follow.
    auto add = [&] (std::string path, std::string name, std::string category, std::string section,
                    std::string layer, std::string version, int bars, juce::int64 frames)
    {
        SoundSpec s;
        s.path = std::move (path);
        s.name = std::move (name);
        s.category = std::move (category);
        s.section = std::move (section);
        s.layer = std::move (layer);
        s.version = std::move (version);
        s.key = pack.key;
        s.bpm = category == "One-Shots" ? 0 : bpm;
        s.bars = bars;
        s.frames = frames;
        s.seed = seed++;
        s.wet = s.version == "Wet";
        sounds.push_back (std::move (s));
    };

    // Two sections for most packs, three for every third one.
    const int sectionCount = packIndex % 3 == 0 ? 3 : 2;

    for (int si = 0; si < sectionCount; ++si)
    {
        const std::string section = sections[si];
        // A chorus loop lasts four bars and the other sections two, except for ad-libs, which are
        // one bar in every section.
        const int bars = section == "Chorus" ? 4 : 2;

        // Each layer yields a Wet and a Dry entry. The first pair of a pack is "Verse/Lead
        // Wet.wav", named "Verse Lead Wet", and its dry twin.
        for (const std::string layer : loopLayers)
            for (const std::string version : { "Wet", "Dry" })
                add (section + "/" + layer + " " + version + ".wav", section + " " + layer + " " + version,
                     "Loops", section, layer, version, layer == "Adlibs" ? 1 : bars, framesFor (layer == "Adlibs" ? 1 : bars, bpm));
    }

    for (int n = 1; n <= 3; ++n)
        for (const std::string version : { "Wet", "Dry" })
        {
            const auto label = "Adlib " + std::to_string (n);
            // One-shots have a length in seconds that does not depend on the tempo: 0.8, 1.0 and
            // 1.2 for n from 1 to 3. The layer text contains "Adlib", which is what
            // SoundSynth::voice searches for, so they are sung in the ad-lib manner.
            add ("One-Shots/" + label + " " + version + ".wav", label + " " + version, "One-Shots", "",
                 "OneShot Adlibs", version, 1, (juce::int64) (sampleRate * (0.6 + 0.2 * n)));
        }

    // Added last and exactly once; makeCatalogue relies on that single preview when it counts the
    // sounds.
    add ("Preview/" + pack.id + " preview.wav", pack.name + " preview", "Preview", "", "FullStack", "Wet",
         4, framesFor (4, bpm));
    return sounds;
}

// Copies each row into a PackSpec and then fills the fields that are derived from others.
std::vector<PackSpec> makeCatalogue()
{
    std::vector<PackSpec> packs;
    int index = 0;

    for (const auto& row : rows)
    {
        PackSpec p;
        p.id = row.id;
        p.name = row.name;
        p.genre = row.genre;
        p.bpm = row.bpm;
        p.key = row.key;
        p.language = row.language;
        p.price = row.price;
        p.currentPrice = row.currentPrice;
        p.free = row.free;
        p.launching = row.launching;
        p.isNew = row.isNew;
        p.cover = row.cover;
        p.hasExtract = row.hasExtract;
        p.tagline = row.tagline;
        p.description = std::string (row.tagline) + " Recorded, comped and mixed by the divova.tovel team; every phrase comes wet and dry.";
        // Has to come after the id, name, key and bpm assignments, because makeSounds reads them
        // from p.
        p.sounds = makeSounds (p, index++);
        // The preview is left out of the advertised number, so a 37-sound pack says 36.
        // Subtracting 1 from the unsigned size cannot wrap, as makeSounds returns at least the
        // preview.
        p.contents = std::to_string (p.sounds.size() - 1) + " sounds: lead, harmonies, full stacks and ad-libs, wet and dry.";
        packs.push_back (std::move (p));
    }

    return packs;
}

// Builds one object per offer and gathers them under "formules". French text sits under the plain
// key and its English counterpart under the same key with "_en". Page names are appended straight
// to siteBase, so it must already end with a slash.
juce::var makeOffers (const juce::String& siteBase)
{
    // Parameters are double, so these nested prices are stored as double, whereas the top-level
    // "prix" values are int literals.
    auto express = [] (int days, double price, double exclusivePrice)
    {
        auto e = object();
        e->setProperty ("delai", days);
        e->setProperty ("prix", price);
        e->setProperty ("prix_exclusif", exclusivePrice);
        return juce::var (e.get());
    };

    auto exclusive = [] (double price)
    {
        auto e = object();
        e->setProperty ("prix", price);
        return juce::var (e.get());
    };

    auto topline = object();
    topline->setProperty ("cle", "topline");
    topline->setProperty ("nom", "Topline sur mesure");
    topline->setProperty ("nom_en", "Custom topline");
    topline->setProperty ("prix", 390);
    // Some ordinary letters are written as hex escapes, such as \x63 for c. A hex escape absorbs
    // every hex digit that follows it, so a plain c, d or e straight after \xa9 would be read as
    // part of that byte.
    topline->setProperty ("resume", juce::String::fromUTF8 ("Une m\xc3\xa9lodie et un texte \xc3\xa9\x63rits pour ton morceau, chant\xc3\xa9s et mix\xc3\xa9s."));
    topline->setProperty ("resume_en", "A melody and lyrics written for your track, sung and mixed.");
    topline->setProperty ("paiement", juce::String::fromUTF8 ("50 % \xc3\xa0 la commande, 50 % \xc3\xa0 la livraison"));
    topline->setProperty ("paiement_en", "50% when you order, 50% on delivery");
    topline->setProperty ("contenu", texts ({ "Lead, harmonies et ad-libs, wet et dry", "Deux allers-retours de corrections", "Stems WAV 24 bits" }));
    topline->setProperty ("contenu_en", texts ({ "Lead, harmonies and ad-libs, wet and dry", "Two rounds of changes", "24-bit WAV stems" }));
    topline->setProperty ("exclusif", exclusive (890));
    topline->setProperty ("express", express (5, 150, 250));
    topline->setProperty ("licence", siteBase + "licence.php?f=topline");

    auto cover = object();
    cover->setProperty ("cle", "cover");
    cover->setProperty ("nom", juce::String::fromUTF8 ("Reprise chant\xc3\xa9\x65"));
    cover->setProperty ("nom_en", "Sung cover");
    cover->setProperty ("prix", 250);
    cover->setProperty ("resume", juce::String::fromUTF8 ("La chanson de ton choix, r\xc3\xa9interpr\xc3\xa9t\xc3\xa9\x65 sur ta prod."));
    cover->setProperty ("resume_en", "The song of your choice, sung again over your beat.");
    cover->setProperty ("paiement", juce::String::fromUTF8 ("Paiement \xc3\xa0 la commande"));
    cover->setProperty ("paiement_en", "Paid when you order");
    cover->setProperty ("contenu", texts ({ "Lead et harmonies", "Une correction", "Stems WAV 24 bits" }));
    cover->setProperty ("contenu_en", texts ({ "Lead and harmonies", "One round of changes", "24-bit WAV stems" }));
    // This offer sets no "exclusif" key, unlike the other two, so a reader of the document has to
    // treat that key as optional.
    cover->setProperty ("express", express (4, 100, 100));
    cover->setProperty ("licence", siteBase + "licence.php?f=cover");

    auto feature = object();
    feature->setProperty ("cle", "featuring");
    feature->setProperty ("nom", "Featuring");
    feature->setProperty ("nom_en", "Featuring");
    feature->setProperty ("prix", 690);
    feature->setProperty ("resume", juce::String::fromUTF8 ("Un vrai feat : \xc3\xa9\x63riture, chant, cr\xc3\xa9\x64it et promo."));
    feature->setProperty ("resume_en", "A real feature: writing, vocals, credit and promotion.");
    feature->setProperty ("paiement", juce::String::fromUTF8 ("Acompte de 30 % \xc3\xa0 la commande"));
    feature->setProperty ("paiement_en", "30% deposit when you order");
    feature->setProperty ("contenu", texts ({ "Texte, m\xc3\xa9lodie et chant", "Cr\xc3\xa9\x64it d'artiste sur les plateformes", "Trois allers-retours de corrections", "Stems WAV 24 bits et acapella" }));
    feature->setProperty ("contenu_en", texts ({ "Lyrics, melody and vocals", "Artist credit on the platforms", "Three rounds of changes", "24-bit WAV stems and acapella" }));
    feature->setProperty ("exclusif", exclusive (1490));
    feature->setProperty ("express", express (7, 250, 400));
    feature->setProperty ("licence", siteBase + "licence.php?f=featuring");

    auto offers = object();
    offers->setProperty ("formules", juce::Array<juce::var> { juce::var (topline.get()), juce::var (cover.get()), juce::var (feature.get()) });
    offers->setProperty ("cgv", siteBase + "cgv.php");
    offers->setProperty ("appel", siteBase + "appel.php");
    // The var is constructed, with its own reference, before the local Ptr is released.
    return offers.get();
}

juce::Array<juce::var> makeSeedOrders (const juce::String& siteBase)
{
    // Each seed fills either the title or the genre and bpm pair and leaves the other as empty
    // text. The list runs from newest to oldest, with a different stage for each order.
    struct Seed { const char* reference; const char* formule; const char* formuleEn; const char* title; const char* genre; const char* bpm; const char* date; const char* stage; bool link; };
    const Seed seeds[] = {
        { "DT-1004", "Topline sur mesure", "Custom topline", "Midnight Run", "", "", "2026-12-01", "validation", true },
        { "DT-1003", "Featuring", "Featuring", "", "melodic_techno", "124", "2026-11-20", "ecriture", false },
        { "DT-1002", "Reprise chant\xc3\xa9\x65", "Sung cover", "Les Champs-\xc3\x89lys\xc3\xa9\x65s", "", "", "2026-10-08", "livre", true },
        { "DT-1001", "Topline sur mesure", "Custom topline", "", "house", "122", "2026-09-15", "recu", false },
    };

    juce::Array<juce::var> orders;
    for (const auto& s : seeds)
    {
        auto o = object();
        o->setProperty ("reference", s.reference);
        // Only the French offer name and the title can hold accents here, so they are decoded as
        // UTF-8 while the remaining fields are plain ASCII.
        o->setProperty ("formule", juce::String::fromUTF8 (s.formule));
        o->setProperty ("formule_en", s.formuleEn);
        o->setProperty ("titre", juce::String::fromUTF8 (s.title));
        o->setProperty ("genre", s.genre);
        o->setProperty ("bpm", s.bpm);
        o->setProperty ("date", s.date);
        o->setProperty ("etape", s.stage);
        // The key is left out altogether when there is no link, whereas an empty title or genre is
        // still written as an empty string.
        if (s.link)
            o->setProperty ("lien", siteBase + "commande.php?ref=" + s.reference);
        orders.add (o.get());
    }

    return orders;
}
}
