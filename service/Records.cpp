/*
 * Converts between the service's JSON, with its French keys, and the program's records. Small
 * helpers read one property each and fall back to empty, zero or false, so an incomplete record
 * still loads; listFrom alone turns down an answer, for a missing or oversized list. The writers
 * further down use the same keys, so that packs, sounds and briefs can be read back. Texts in two
 * languages are both kept, and the choice is made each time one is asked for.
 */
#include "service/Records.h"
#include "service/Language.h"

namespace
{
    // A missing key gives an empty text, and so does an object that is void. A number is turned
    // into its text: 128 reads as "128".
    juce::String text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString();
    }

    // Accepts a number or a text holding one. A double loses its fraction: 127.9 gives 127.
    juce::int64 integer (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        if (v.isString())
        {
            const auto s = v.toString().trim();
            // The whole text must be digits and signs: " 120 " gives 120, but "120 bpm" gives 0
            // rather than 120.
            return s.containsOnly ("+-0123456789") && s.isNotEmpty() ? s.getLargeIntValue() : 0;
        }
        return v.isVoid() || v.isUndefined() ? 0 : (juce::int64) v;
    }

    // Unlike integer, a text counts up to where its number stops: "9.90 EUR" gives 9.9, and a text
    // that starts with no number gives 0.
    double number (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        if (v.isString())
            return v.toString().trim().getDoubleValue();
        return v.isVoid() || v.isUndefined() ? 0.0 : (double) v;
    }

    bool flag (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        if (v.isBool())
            return (bool) v;
        if (v.isString())
        {
            const auto s = v.toString().trim();
            // "1", "TRUE" and "yes" are true; "0", "false" and an empty text are false.
            return s.getIntValue() != 0 || s.equalsIgnoreCase ("true") || s.equalsIgnoreCase ("yes");
        }
        if (v.isInt() || v.isInt64() || v.isDouble())
            return (double) v != 0.0;
        return false;
    }

    // A JSON null already reads as an empty text; this handles the word "null" sent as a string,
    // which would otherwise pass for a path or a name.
    juce::String unlessNullText (const juce::String& s)
    {
        return s == "null" ? juce::String() : s;
    }

    // No value means that the answer is unusable; an empty array means a valid answer that lists
    // nothing. Callers rely on the difference.
    template <typename Record, typename Read>
    std::optional<juce::Array<Record>> listFrom (const juce::var& answer, const char* key, Read read)
    {
        // The property comes back as a temporary, but it shares its array with the answer by
        // reference count, so the pointer stays valid as long as the answer does.
        const auto* array = answer.isObject() ? answer.getProperty (key, {}).getArray() : nullptr;
        if (array == nullptr || array->size() > maxRecords)
            return std::nullopt;

        juce::Array<Record> records;
        records.ensureStorageAllocated (array->size());
        // An element that is not an object still gives a record, with default fields, so the
        // records keep the count and the positions of the list.
        for (const auto& element : *array)
            records.add (read (element.isObject() ? element : juce::var()));
        return records;
    }
}

// The tempo stays a text here, so a range such as "120-128" survives; a sound's tempo is a whole
// number.
Pack packFromJson (const juce::var& json)
{
    Pack p;
    p.id = text (json, "id");
    p.name = text (json, "nom");
    p.bpm = text (json, "bpm");
    p.key = text (json, "tonalite");
    p.language = text (json, "langue");
    p.image = text (json, "image");
    p.version = text (json, "version");
    p.genre = text (json, "genre");
    return p;
}

StorePack storePackFromJson (const juce::var& json)
{
    StorePack p;
    static_cast<Pack&> (p) = packFromJson (json);
    // Clears what packFromJson has just read: a store pack carries no version, even when the
    // answer gives one.
    p.version = {};
    p.tagline = text (json, "accroche");
    p.description = text (json, "description");
    p.contents = text (json, "contenu");
    p.url = text (json, "url");
    p.extract = text (json, "extrait");
    p.price = number (json, "prix");
    p.currentPrice = number (json, "prix_actuel");
    p.free = flag (json, "gratuit");
    p.launching = flag (json, "en_lancement");
    p.owned = flag (json, "possede");
    p.isNew = flag (json, "nouveau");
    p.image = unlessNullText (p.image);
    p.extract = unlessNullText (p.extract);
    return p;
}

Sound soundFromJson (const juce::var& json)
{
    Sound s;
    s.path = text (json, "chemin");
    s.name = text (json, "nom");
    s.category = text (json, "categorie");
    s.section = unlessNullText (text (json, "section"));
    s.layer = text (json, "couche");
    s.version = text (json, "version");
    s.key = text (json, "tonalite");
    s.bpm = (int) integer (json, "bpm");
    s.duration = number (json, "duree");
    s.size = integer (json, "taille");

    auto* object = json.getDynamicObject();
    // Absent, the count is 1 and barsGiven stays false. A "4" gives 4 and true; a 0 is kept as 0
    // but does not count as given. The object pointer is null for an element that was not an
    // object.
    s.bars = object != nullptr && object->hasProperty ("mesure") ? (int) integer (json, "mesure") : 1;
    s.barsGiven = object != nullptr && object->hasProperty ("mesure") && s.bars >= 1;
    return s;
}

std::optional<juce::Array<Pack>> packsFromAnswer (const juce::var& answer)           { return listFrom<Pack> (answer, "packs", packFromJson); }
std::optional<juce::Array<StorePack>> storePacksFromAnswer (const juce::var& answer) { return listFrom<StorePack> (answer, "packs", storePackFromJson); }
std::optional<juce::Array<Sound>> soundsFromAnswer (const juce::var& answer)         { return listFrom<Sound> (answer, "sons", soundFromJson); }

namespace
{
    // The reverse of listFrom: wraps the records in an object under the key the matching reader
    // looks for.
    template <typename Record>
    juce::var answerWith (const char* key, const juce::Array<Record>& records, juce::var (*write) (const Record&))
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (records.size());
        for (const auto& r : records)
            list.add (write (r));
        auto* object = new juce::DynamicObject();
        object->setProperty (key, list);
        // The var takes the new object by reference count and frees it with its last copy.
        return juce::var (object);
    }
}

// Must keep the keys of packFromJson: a field added to one side only would be lost from the kept
// library.
juce::var packToJson (const Pack& p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", p.id);
    o->setProperty ("nom", p.name);
    o->setProperty ("bpm", p.bpm);
    o->setProperty ("tonalite", p.key);
    o->setProperty ("langue", p.language);
    o->setProperty ("image", p.image);
    o->setProperty ("version", p.version);
    o->setProperty ("genre", p.genre);
    return juce::var (o);
}

juce::var soundToJson (const Sound& s)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("chemin", s.path);
    o->setProperty ("nom", s.name);
    o->setProperty ("categorie", s.category);
    o->setProperty ("section", s.section);
    o->setProperty ("couche", s.layer);
    o->setProperty ("version", s.version);
    o->setProperty ("tonalite", s.key);
    o->setProperty ("bpm", s.bpm);
    // Left out when the service left it out, so that the record read back is the same.
    if (s.barsGiven || s.bars != 1)
        o->setProperty ("mesure", s.bars);
    o->setProperty ("duree", s.duration);
    o->setProperty ("taille", s.size);
    return juce::var (o);
}

juce::var packsToAnswer (const juce::Array<Pack>& packs)    { return answerWith<Pack> ("packs", packs, packToJson); }
juce::var soundsToAnswer (const juce::Array<Sound>& sounds) { return answerWith<Sound> ("sons", sounds, soundToJson); }

//==============================================================================
juce::String Localised::text() const
{
    return Lang::serviceText (french, english);
}

const juce::StringArray& LocalisedLines::lines() const
{
    // The choice is for the list as a whole: two English lines replace five French ones, with no
    // mixing. The reference returned is to a member, so it must not outlive this record.
    return ! Lang::fr && ! english.isEmpty() ? english : french;
}

namespace
{
    Localised localised (const juce::var& object, const char* key)
    {
        // The joined key lives until the end of the whole expression, so its raw pointer is still
        // valid while text reads it.
        return { text (object, key), text (object, (juce::String (key) + "_en").toRawUTF8()) };
    }

    juce::StringArray lines (const juce::var& object, const char* key)
    {
        juce::StringArray list;
        if (const auto* array = object.getProperty (key, {}).getArray())
            for (const auto& line : *array)
                list.add (line.toString());
        return list;
    }

    Offer offerFromJson (const juce::var& json)
    {
        Offer o;
        o.key = text (json, "cle");
        o.name = localised (json, "nom");
        o.summary = localised (json, "resume");
        o.payment = localised (json, "paiement");
        o.contents = { lines (json, "contenu"), lines (json, "contenu_en") };
        o.licence = text (json, "licence");
        o.price = number (json, "prix");

        const auto exclusive = json.getProperty ("exclusif", {});
        // Only an object counts: a missing "exclusif", or a plain true, leaves hasExclusive false
        // and the price below at 0.
        o.hasExclusive = exclusive.isObject();
        o.exclusivePrice = number (exclusive, "prix");

        const auto express = json.getProperty ("express", {});
        // No flag tells whether the express block was there: without it the days are empty and
        // both prices are 0.
        o.expressDays = text (express, "delai");
        o.expressPrice = number (express, "prix");
        o.expressExclusivePrice = number (express, "prix_exclusif");
        return o;
    }

    Order orderFromJson (const juce::var& json)
    {
        Order o;
        o.reference = text (json, "reference");
        o.date = text (json, "date");
        o.title = text (json, "titre");
        o.genre = text (json, "genre");
        o.bpm = text (json, "bpm");
        o.stage = text (json, "etape");
        const auto link = json.getProperty ("lien", {});
        // Only a string is taken: a false in its place would otherwise turn into the text "0" and
        // look like a link.
        o.link = link.isString() ? link.toString() : juce::String();
        o.offer = localised (json, "formule");
        return o;
    }
}

Offers offersFromAnswer (const juce::var& answer)
{
    Offers o;
    // Tells an answer with no offers from no answer at all: an object without "formules" gives
    // true and an empty list, a void gives false.
    o.received = answer.isObject();
    o.offers = listFrom<Offer> (answer, "formules", offerFromJson).value_or (juce::Array<Offer>());
    o.terms = text (answer, "cgv");
    o.call = text (answer, "appel");
    return o;
}

juce::Array<Order> ordersFromAnswer (const juce::var& answer)
{
    // Here an unusable answer and an account without orders both come out as an empty list.
    return listFrom<Order> (answer, "briefs", orderFromJson).value_or (juce::Array<Order>());
}

// The free texts lose their outer spaces on the way out, while the offer and the instrumental go
// as they stand. Empty fields are written too, so the body has the same keys each time.
juce::var Brief::toJson() const
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("formule", offer);
    body->setProperty ("exclusif", exclusive);
    body->setProperty ("express", express);
    body->setProperty ("conditions", termsAccepted);
    body->setProperty ("nom", artistName.trim());
    body->setProperty ("titre_reprise", coverTitle.trim());
    body->setProperty ("artiste_reprise", coverArtist.trim());
    body->setProperty ("genre", genre.trim());
    body->setProperty ("langue_voix", vocalLanguage.trim());
    body->setProperty ("bpm", bpm.trim());
    body->setProperty ("tonalite", key.trim());
    body->setProperty ("echeance", deadline.trim());
    body->setProperty ("lien_prod", productionLink.trim());
    body->setProperty ("message", message.trim());
    body->setProperty ("a_eviter", avoid.trim());
    body->setProperty ("fichier_instru", instrumental);
    return body;
}

// Reads the keys toJson writes. A missing flag reads as false, so terms are never taken as
// accepted by default.
Brief Brief::fromJson (const juce::var& json)
{
    Brief b;
    b.offer = text (json, "formule");
    b.exclusive = flag (json, "exclusif");
    b.express = flag (json, "express");
    b.termsAccepted = flag (json, "conditions");
    b.artistName = text (json, "nom");
    b.coverTitle = text (json, "titre_reprise");
    b.coverArtist = text (json, "artiste_reprise");
    b.genre = text (json, "genre");
    b.vocalLanguage = text (json, "langue_voix");
    b.bpm = text (json, "bpm");
    b.key = text (json, "tonalite");
    b.deadline = text (json, "echeance");
    b.productionLink = text (json, "lien_prod");
    b.message = text (json, "message");
    b.avoid = text (json, "a_eviter");
    b.instrumental = text (json, "fichier_instru");
    return b;
}

const std::vector<Genre>& genreTable()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Genre> table {
        { "melodic_techno", "Melodic Techno", true }, { "afro_house", "Afro House", true },
        { "progressive_house", "Progressive House", true }, { "house", "House", true }, { "techno", "Techno", true },
        { "trance", "Trance", true }, { "future_bass", "Future Bass", true }, { "drum_and_bass", "Drum & Bass", true },
        { "dubstep", "Dubstep", true }, { "electro_pop", "Electro Pop", true }, { "pop", "Pop", true },
        { "hardstyle", "Hardstyle", false },
    };
    return table;
}
