#include "service/Records.h"

namespace
{
    juce::String text (const juce::var& object, const char* key)
    {
        return object.getProperty (key, {}).toString();
    }

    juce::int64 integer (const juce::var& object, const char* key)
    {
        const auto v = object.getProperty (key, {});
        if (v.isString())
        {
            const auto s = v.toString().trim();
            return s.containsOnly ("+-0123456789") && s.isNotEmpty() ? s.getLargeIntValue() : 0;
        }
        return v.isVoid() || v.isUndefined() ? 0 : (juce::int64) v;
    }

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
            return s.getIntValue() != 0 || s.equalsIgnoreCase ("true") || s.equalsIgnoreCase ("yes");
        }
        if (v.isInt() || v.isInt64() || v.isDouble())
            return (double) v != 0.0;
        return false;
    }

    juce::String unlessNullText (const juce::String& s)
    {
        return s == "null" ? juce::String() : s;
    }

    template <typename Record, typename Read>
    juce::Array<Record> listFrom (const juce::var& answer, const char* key, Read read)
    {
        juce::Array<Record> records;
        if (auto* array = answer.getProperty (key, {}).getArray())
            for (const auto& element : *array)
                records.add (read (element.isObject() ? element : juce::var()));
        return records;
    }
}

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
    s.bars = object != nullptr && object->hasProperty ("mesure") ? (int) integer (json, "mesure") : 1;
    return s;
}

juce::Array<Pack> packsFromAnswer (const juce::var& answer)        { return listFrom<Pack> (answer, "packs", packFromJson); }
juce::Array<StorePack> storePacksFromAnswer (const juce::var& answer) { return listFrom<StorePack> (answer, "packs", storePackFromJson); }
juce::Array<Sound> soundsFromAnswer (const juce::var& answer)      { return listFrom<Sound> (answer, "sons", soundFromJson); }
