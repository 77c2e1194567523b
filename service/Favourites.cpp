/*
 * Keeps the starred sounds as a sorted set in memory and as JSON on disk. setAll() narrows a
 * request to the entries that change, applies them in memory and hands them to save(), which
 * applies the same changes to a fresh read of the file and replaces it. What was written then
 * becomes the set in memory.
 */
#include "service/Favourites.h"
#include "service/Json.h"
#include "service/KeptLibrary.h"
#include "platform/Folders.h"

Favourites::Favourites (juce::File where) : file (std::move (where))
{
    read (file, entries);
}

juce::File Favourites::defaultFile()
{
    return Folders::sessionSettingsFile().getSiblingFile ("favourites.json");
}

bool Favourites::read (const juce::File& file, Entries& into)
{
    const auto json = Json::parse (file);
    const auto* list = json.getProperty ("favourites", {}).getArray();
    // A missing or empty file means no stars yet and counts as read; other content without the
    // list is a failure and leaves the set untouched.
    if (list == nullptr)
        return ! file.exists() || file.getSize() == 0;

    for (const auto& entry : *list)
    {
        const auto pack = entry.getProperty ("pack", {}).toString(), path = entry.getProperty ("path", {}).toString();
        if (pack.isNotEmpty() && path.isNotEmpty())
            into.insert ({ pack, path });
    }
    return true;
}

bool Favourites::save (const Sounds& changed, bool starred)
{
    const juce::InterProcessLock::ScopedLockType locked (lock);

    // The file as the other processes left it, with this change on top.
    Entries current;
    if (! read (file, current))
    {
        const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable "
                                                + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ").json");
        // Unless the old file could be moved away nothing is written, since the replacement below
        // would take its place.
        if (! Folders::replaceFile (file, aside))
            return false;
    }
    apply (current, changed, starred);

    juce::Array<juce::var> list;
    for (const auto& [pack, path] : current)
    {
        // The var made from it below owns the object, by counting references to it.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("pack", pack);
        entry->setProperty ("path", path);
        list.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("favourites", list);
    if (! KeptLibrary::replaceAtomically (file, Json::toString (juce::var (root), true)))
        return false;

    // Also brings in the stars other processes have saved since the last read.
    entries = std::move (current);
    return true;
}

bool Favourites::contains (const juce::String& packId, const juce::String& path) const
{
    return entries.count ({ packId, path }) > 0;
}

bool Favourites::set (const juce::String& packId, const juce::String& path, bool starred)
{
    return setAll ({ { packId, path } }, starred);
}

void Favourites::apply (Entries& into, const Sounds& changed, bool starred)
{
    for (const auto& entry : changed)
    {
        if (starred)
            into.insert (entry);
        else
            into.erase (entry);
    }
}

bool Favourites::setAll (const Sounds& sounds, bool starred)
{
    Sounds changed;
    for (const auto& entry : sounds)
        if (starred != contains (entry.first, entry.second))
            changed.push_back (entry);
    // Starring a sound that is already starred succeeds here without touching the file.
    if (changed.empty())
        return true;

    apply (entries, changed, starred);
    return save (changed, starred);
}
