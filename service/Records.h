#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// A pack as the user's library lists it.
struct Pack
{
    juce::String id, name, bpm, key, language, image, version, genre;
};

// A pack as the store's catalogue lists it (the catalogue gives no version).
struct StorePack : Pack
{
    juce::String tagline, description, contents, url, extract;
    double price = 0.0, currentPrice = 0.0;
    bool free = false, launching = false, owned = false, isNew = false;
};

// One audio file of a pack.
struct Sound
{
    juce::String path, name, category, section, layer, version, key;
    int bpm = 0;
    int bars = 1;
    // Whether the service said how many bars the sound is ("mesure", 1 or more): without it the
    // 1 above is only a default, and a loop's length comes from its audio.
    bool barsGiven = false;
    double duration = 0.0;
    juce::int64 size = 0;
};

// A text the service gives in French, and in English when it has it.
struct Localised
{
    juce::String french, english;
    // The English text in English when there is one, else the French.
    juce::String text() const;
};

// Lines the service gives in French, and in English when it has them.
struct LocalisedLines
{
    juce::StringArray french, english;
    // The English lines in English when there are some, else the French.
    const juce::StringArray& lines() const;
};

// One of the custom vocal offers ("formules").
struct Offer
{
    juce::String key;                       // "cover" asks for the song to cover
    Localised name, summary, payment;
    LocalisedLines contents;                // the bullets of the offer's box
    juce::String licence;                   // address of its licence page
    double price = 0.0;
    bool hasExclusive = false;              // an exclusive option exists
    double exclusivePrice = 0.0;            // the offer's price when exclusive
    juce::String expressDays;
    double expressPrice = 0.0, expressExclusivePrice = 0.0;
};

// The answer of "offres": the offers and the two pages the form links to.
struct Offers
{
    juce::Array<Offer> offers;
    juce::String terms, call;
    bool received = false;
};

// One of the user's custom vocal orders ("briefs").
struct Order
{
    juce::String reference, date, title, genre, bpm, stage, link;
    Localised offer;
};

// A custom vocal order as the form or a file gives it: the body of "brief".
struct Brief
{
    juce::String offer;
    bool exclusive = false, express = false, termsAccepted = false;
    juce::String artistName, coverTitle, coverArtist, genre, vocalLanguage, bpm, key, deadline, productionLink, message, avoid,
                 instrumental;

    // The sixteen keys of the service's body, in its order.
    juce::var toJson() const;
    // From a JSON object with the same keys (what is missing is empty or false).
    static Brief fromJson (const juce::var& json);
};

// The genres the service knows: key, name, and whether the brief form offers it, in the form's
// order. "autre" (Other) is not in it: it is what any other choice of the form sends, and what
// the interface names in the user's language.
struct Genre
{
    const char* key;
    const char* name;
    bool inBriefForm;
};
const std::vector<Genre>& genreTable();

// Reading the service's JSON. Never fails: missing or mistyped data gives defaults.
Pack packFromJson (const juce::var& json);
StorePack storePackFromJson (const juce::var& json);
Sound soundFromJson (const juce::var& json);

// The same records as the service writes them: read back by the functions above, they give the
// same records (what the library keeps on disk for use without the network).
juce::var packToJson (const Pack& pack);
juce::var soundToJson (const Sound& sound);
juce::var packsToAnswer (const juce::Array<Pack>& packs);
juce::var soundsToAnswer (const juce::Array<Sound>& sounds);

// The most records one list may hold: a longer one is not one the service wrote.
constexpr int maxRecords = 200000;

// The array under "packs" or "sons" of an answer, one record per element (an element that is no
// object gives a record of defaults). Nothing when the answer holds no such array (not an
// object, no such key, or another type there, such as the object PHP writes for an array with
// holes) or more than maxRecords elements: that answer says nothing about the list, while an
// explicit [] says it is empty.
std::optional<juce::Array<Pack>> packsFromAnswer (const juce::var& answer);
std::optional<juce::Array<StorePack>> storePacksFromAnswer (const juce::var& answer);
std::optional<juce::Array<Sound>> soundsFromAnswer (const juce::var& answer);

// The offers and orders: what is missing or mistyped gives none (at most maxRecords of either).
Offers offersFromAnswer (const juce::var& answer);
juce::Array<Order> ordersFromAnswer (const juce::var& answer);
