#include "service/Favourites.h"
#include "service/Json.h"
#include "service/KeptLibrary.h"
#include "platform/Folders.h"

Favourites::Favourites (juce::File where) : file (std::move (where))
{
    read();
}

juce::File Favourites::defaultFile()
{
    return Folders::sessionSettingsFile().getSiblingFile ("favourites.json");
}

void Favourites::read()
{
    const auto json = Json::parse (file);
    if (const auto* list = json.getProperty ("favourites", {}).getArray())
        for (const auto& entry : *list)
        {
            const auto pack = entry.getProperty ("pack", {}).toString(), path = entry.getProperty ("path", {}).toString();
            if (pack.isNotEmpty() && path.isNotEmpty())
                entries.insert ({ pack, path });
        }
}

bool Favourites::save() const
{
    juce::Array<juce::var> list;
    for (const auto& [pack, path] : entries)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("pack", pack);
        entry->setProperty ("path", path);
        list.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("favourites", list);
    return KeptLibrary::replaceAtomically (file, Json::toString (juce::var (root), true));
}

bool Favourites::contains (const juce::String& packId, const juce::String& path) const
{
    return entries.count ({ packId, path }) > 0;
}

bool Favourites::set (const juce::String& packId, const juce::String& path, bool starred)
{
    if (starred == contains (packId, path))
        return true;

    if (starred)
        entries.insert ({ packId, path });
    else
        entries.erase ({ packId, path });
    return save();
}
