/*
 * Answers queries from a set in memory and writes changes through to a JSON file shared with other
 * processes. setAll() puts each real change both in entries, which contains() reads, and in
 * unsaved, then calls save(). Under the lock, write() reads the file afresh, replays unsaved over
 * it with apply() and replaces the file. Only on success does the merged set become entries and
 * unsaved empty, so stars from other processes appear here after a successful save.
 */
#include "service/Favourites.h"
#include "service/Json.h"
#include "service/KeptLibrary.h"
#include "service/DiskFault.h"
#include "service/ServiceLog.h"
#include "service/UserLock.h"
#include "platform/Folders.h"

Favourites::Favourites (juce::File where) : file (std::move (where))
{
    // The result is not used: with an unreadable file the set starts empty, and the file is left
    // alone until the next write.
    read (file, entries);
}

Favourites::~Favourites()
{
    retry();
}

juce::File Favourites::defaultFile()
{
    return Folders::sessionSettingsFile().getSiblingFile ("favourites.json");
}

bool Favourites::read (const juce::File& file, Entries& into)
{
    const auto json = Json::parse (file);
    const auto* list = json.getProperty ("favourites", {}).getArray();
    if (list == nullptr)
        return ! file.exists() || file.getSize() == 0;

    for (const auto& entry : *list)
    {
        // An entry lacking either value is skipped, and so leaves the file at the next write,
        // which rebuilds the list from the set.
        const auto pack = entry.getProperty ("pack", {}).toString(), path = entry.getProperty ("path", {}).toString();
        if (pack.isNotEmpty() && path.isNotEmpty())
            into.insert ({ pack, path });
    }
    return true;
}

bool Favourites::save()
{
    Entries current;
    const UserLock::Held locked (UserLock::besides (file));
    // write() runs only with the lock held, and fills a local set, so a failed attempt leaves
    // entries as they were.
    const auto written = locked.isLocked() && write (current);

    if (! written)
    {
        const auto folder = file.getParentDirectory();
        // write() reports only success or failure, so its reason is sought by probing the folder
        // afterwards; a lock failure carries its own errno.
        const auto why = ! locked.isLocked() ? DiskFault::fromErrno (locked.error(), DiskFault::nearestExisting (folder), ServiceError::During::request)
                                             : DiskFault::probe (folder, ServiceError::During::request);
        // Told once while it goes on, and again when the reason changes.
        if (! failure.failed() || failure.logText() != why.logText())
            ServiceLog::append ("favourites not saved: " + why.logText() + " (kept until they can be written)");
        failure = why;
        return false;
    }

    entries = std::move (current);
    unsaved.clear();
    if (std::exchange (failure, {}).failed())
        ServiceLog::append ("favourites saved again");
    return true;
}

bool Favourites::write (Entries& current)
{
    // The file as the other processes left it, with this process's changes on top.
    if (! read (file, current))
    {
        const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable "
                                                + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ").json");
        if (! Folders::replaceFile (file, aside))
            return false;
        current.clear();
    }
    apply (current);

    juce::Array<juce::var> list;
    for (const auto& [pack, path] : current)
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

bool Favourites::retry()
{
    return unsaved.empty() || save();
}

bool Favourites::contains (const juce::String& packId, const juce::String& path) const
{
    return entries.count ({ packId, path }) > 0;
}

bool Favourites::set (const juce::String& packId, const juce::String& path, bool starred)
{
    return setAll ({ { packId, path } }, starred);
}

void Favourites::apply (Entries& into) const
{
    // Replayed in order, so the last change to a sound wins: starred then unstarred while the disk
    // refused ends unstarred. Inserting a present entry or erasing an absent one does nothing, so
    // a change another process already made does no harm.
    for (const auto& [entry, starred] : unsaved)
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
    // Compared with entries before the batch is applied, so a sound listed twice is queued twice,
    // which the set absorbs.
    for (const auto& entry : sounds)
        if (starred != contains (entry.first, entry.second))
            changed.push_back (entry);
    if (changed.empty())
        return true;

    for (const auto& entry : changed)
    {
        unsaved.emplace_back (entry, starred);
        if (starred)
            entries.insert (entry);
        else
            entries.erase (entry);
    }
    return save();
}
