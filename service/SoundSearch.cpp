/*
 * Finds sounds by substring tests on folded text. setPack joins a sound's fields into one string
 * and folds it; find cuts the query at white space, folds each term and keeps the sounds whose
 * string holds all the terms. Both sides must go through the same fold, or equal words would not
 * meet. fold takes accents off with ICU except on the Mac, then uses two tables for the Latin
 * letters up to U+017F.
 */
#include "service/SoundSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if ! JUCE_MAC
 #include <unicode/normalizer2.h>
 #include <unicode/uchar.h>
 #include <unicode/unistr.h>
#endif

namespace
{
    // What each letter from U+00C0 to U+017F reads as without its accent.
    const char* const latin1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", "x", "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y" };

    // U+0100 to U+017F, in runs.
    const struct { int count; const char* base; } latinExtendedA[] = {
        { 6, "a" }, { 8, "c" }, { 4, "d" }, { 10, "e" }, { 8, "g" }, { 4, "h" }, { 10, "i" }, { 2, "ij" }, { 2, "j" },
        { 3, "k" }, { 10, "l" }, { 9, "n" }, { 6, "o" }, { 2, "oe" }, { 6, "r" }, { 8, "s" }, { 6, "t" }, { 12, "u" },
        { 2, "w" }, { 3, "y" }, { 6, "z" }, { 1, "s" } };

    // c must be U+0100 or above. The counts add up to 128, so nullptr comes back only from U+0180
    // on, which fold does not pass. U+0142 (ł) is offset 66: the runs before "l" cover 57 letters,
    // and "l" covers offsets 57 to 66.
    const char* baseOfExtended (juce::juce_wchar c)
    {
        int first = 0x100;
        for (const auto& run : latinExtendedA)
        {
            if (c < first + run.count)
                return run.base;
            first += run.count;
        }
        return nullptr;
    }
}

#if ! JUCE_MAC
namespace
{
    // Letters apart from their accents, in one case, the same in every locale: canonical
    // decomposition, the combining marks taken out, then Unicode's case folding ("ЖАННА" and
    // "жанна", "Été" written with a combining accent and "ete", Greek with its tonos).
    juce::String foldedByIcu (const juce::String& text)
    {
        // When ICU fails the text goes back unchanged, and fold still applies its tables and lower
        // case.
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfd = icu::Normalizer2::getNFDInstance (status);
        if (U_FAILURE (status) || nfd == nullptr)
            return text;

        const auto source = icu::UnicodeString::fromUTF8 (text.toRawUTF8());
        // This splits "é" into "e" and U+0301, a non-spacing mark that the loop below leaves out.
        const auto decomposed = nfd->normalize (source, status);
        if (U_FAILURE (status))
            return text;

        icu::UnicodeString bare;
        for (int32_t i = 0; i < decomposed.length();)
        {
            const auto c = decomposed.char32At (i);
            if (u_charType (c) != U_NON_SPACING_MARK)
                bare.append (c);
            // One or two UTF-16 units, so a character beyond U+FFFF is read whole and not as two
            // halves.
            i += U16_LENGTH (c);
        }
        bare.foldCase();

        std::string utf8;
        bare.toUTF8String (utf8);
        return juce::String::fromUTF8 (utf8.c_str(), (int) utf8.size());
    }
}
#endif

std::string SoundSearch::fold (const juce::String& input)
{
   #if ! JUCE_MAC
    // Plain ASCII (most names) needs none of it. The letters that do not decompose (ø, æ, ł, ı,
    // þ...) then go through the table below, as everywhere.
    const auto* bytes = input.toRawUTF8();
    const auto ascii = std::all_of (bytes, bytes + std::strlen (bytes), [] (char c) { return (unsigned char) c < 0x80; });
    const auto text = ascii ? input : foldedByIcu (input);
   #else
    const auto& text = input;
   #endif
    std::string folded;
    folded.reserve ((size_t) text.length());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // The ranges follow the bounds of the tables: "ø" is U+00F8, entry 56 of latin1, which
        // gives "o". "æ" gives two letters, so the result can have more letters than the text.
        if (c < 0x80)
            folded += (char) juce::CharacterFunctions::toLowerCase (c);
        else if (c >= 0xc0 && c < 0x100)
            folded += latin1[c - 0xc0];
        else if (c >= 0x100 && c < 0x180)
            folded += baseOfExtended (c);
        else
            folded += juce::String::charToString (juce::CharacterFunctions::toLowerCase (c)).toStdString();
    }

    return folded;
}

SoundSearch::SoundSearch (Describe d) : describe (std::move (d)) {}

bool SoundSearch::hasPack (const juce::String& packId) const
{
    for (const auto& e : packs)
        if (e->pack.id == packId)
            return true;
    return false;
}

void SoundSearch::removePack (const juce::String& packId)
{
    packs.erase (std::remove_if (packs.begin(), packs.end(), [&] (const auto& e) { return e->pack.id == packId; }), packs.end());
}

void SoundSearch::retainPacks (const juce::StringArray& packIds)
{
    packs.erase (std::remove_if (packs.begin(), packs.end(), [&] (const auto& e) { return ! packIds.contains (e->pack.id); }), packs.end());
}

void SoundSearch::setPack (const Pack& pack, const juce::Array<Sound>& sounds)
{
    auto entry = std::make_unique<Entry>();
    entry->pack = pack;
    entry->sounds = sounds;
    // words[i] belongs to sounds[i]; find relies on the two having the same order.
    entry->words.reserve ((size_t) sounds.size());

    const auto packWords = " " + pack.name;
    for (const auto& s : sounds)
    {
        // The spaces keep the fields apart: a term holds no space, so it cannot match across two
        // of them. A bpm of 0 or less adds no word.
        auto words = s.name + " " + s.layer + " " + s.section + " " + s.key + " " + (s.bpm > 0 ? juce::String (s.bpm) : juce::String())
                   + packWords;
        // describe may be empty, and calling an empty std::function throws.
        if (describe)
            words << " " << describe (s);
        entry->words.push_back (fold (words));
    }

    // A pack that is there already keeps its place, so replacing it does not change the order of
    // find's results.
    for (auto& e : packs)
        if (e->pack.id == pack.id)
        {
            e = std::move (entry);
            return;
        }
    packs.push_back (std::move (entry));
}

std::vector<SoundSearch::Hit> SoundSearch::find (const juce::String& query) const
{
    std::vector<std::string> terms;
    {
        juce::StringArray tokens;
        tokens.addTokens (query, " \t\r\n", {});
        for (const auto& t : tokens)
            if (t.isNotEmpty())
                terms.push_back (fold (t));
    }

    std::vector<Hit> hits;
    for (const auto& e : packs)
        for (size_t i = 0; i < e->words.size(); ++i)
        {
            const auto& words = e->words[i];
            // With no terms this stays true, so an empty query gives every sound. Terms match in
            // any order and inside words: "ead" finds "lead".
            bool all = true;
            for (const auto& term : terms)
                if (words.find (term) == std::string::npos)
                {
                    all = false;
                    break;
                }
            // getReference gives the element inside the entry; operator[] would give a copy, whose
            // address would not last.
            if (all)
                hits.push_back ({ &e->pack, &e->sounds.getReference ((int) i) });
        }

    return hits;
}
