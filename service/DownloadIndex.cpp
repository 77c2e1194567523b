#include "service/DownloadIndex.h"

#include "platform/Folders.h"
#include "service/Json.h"
#include "service/DiskFault.h"
#include "service/KeptLibrary.h"
#include "service/ServiceLog.h"
#include "service/UserLock.h"

#include <atomic>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace
{
    // One library's index as last read: each pack's sounds to their files, and each file to the
    // pack that wrote it. Files are named relative to the library, "/"-separated.
    struct Index
    {
        std::map<std::pair<juce::String, juce::String>, juce::String> files;
        std::map<juce::String, juce::String> owners;

        // What the file on disk was when it was read: read again when any of it changes.
        struct Stamp
        {
            bool exists = false;
            juce::int64 size = -1, seconds = 0, nanoseconds = 0;
            bool operator== (const Stamp& o) const { return exists == o.exists && size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds; }
        };
        Stamp stamp;
        bool unreadable = false;

        void add (const juce::String& packId, const juce::String& soundPath, const juce::String& file)
        {
            // A file is one pack's only; a sound of a pack has one file.
            if (const auto owner = owners.find (file); owner != owners.end() && owner->second != packId)
                for (auto it = files.begin(); it != files.end();)
                    it = it->second == file ? files.erase (it) : std::next (it);

            const auto key = std::pair { packId, soundPath };
            if (const auto before = files.find (key); before != files.end() && before->second != file)
                owners.erase (before->second);
            files[key] = file;
            owners[file] = packId;
        }
    };

    // Guards the indexes as last read (below) only, never while waiting for another process: the
    // message thread asks them for each sound it plays.
    std::mutex& indexLock()
    {
        static std::mutex m;
        return m;
    }

    // Each library's index as last read, and its file.
    struct Known
    {
        juce::File file;
        Index index;
    };

    std::map<juce::String, Known>& indexes()
    {
        static std::map<juce::String, Known> all;
        return all;
    }

    // The file's path inside the library ("Soul/Verse/Lead Wet.wav"); empty when it is not inside.
    juce::String relative (const juce::File& library, const juce::File& file)
    {
        const auto& root = library.getFullPathName();
        const auto& path = file.getFullPathName();
        if (root.isEmpty() || path.length() <= root.length() + 1 || ! path.startsWith (root)
            || path[root.length()] != juce::File::getSeparatorChar())
            return {};
        return path.substring (root.length() + 1).replaceCharacter ('\\', '/');
    }

    // One look at the file: it is looked at on every question asked of the index.
    Index::Stamp stampOf (const juce::File& file)
    {
        Index::Stamp stamp;
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return stamp;
        stamp.exists = true;
        stamp.size = (juce::int64) info.st_size;
       #if JUCE_MAC
        stamp.seconds = (juce::int64) info.st_mtimespec.tv_sec;
        stamp.nanoseconds = (juce::int64) info.st_mtimespec.tv_nsec;
       #else
        stamp.seconds = (juce::int64) info.st_mtim.tv_sec;
        stamp.nanoseconds = (juce::int64) info.st_mtim.tv_nsec;
       #endif
        return stamp;
    }

    // Reads the index file into a fresh Index; unreadable when it exists and holds no index.
    Index read (const juce::File& file)
    {
        Index index;
        index.stamp = stampOf (file);
        if (! index.stamp.exists)
            return index;

        const auto json = Json::parse (file);
        const auto* list = json.getProperty ("downloads", {}).getArray();
        if (list == nullptr)
        {
            index.unreadable = index.stamp.size > 0;
            return index;
        }
        for (const auto& entry : *list)
        {
            const auto pack = entry.getProperty ("pack", {}).toString(), path = entry.getProperty ("path", {}).toString(),
                       where = entry.getProperty ("file", {}).toString();
            if (pack.isNotEmpty() && path.isNotEmpty() && where.isNotEmpty())
                index.add (pack, path, where);
        }
        return index;
    }

    // The library's index, read again if another process changed it. Called with indexLock held.
    Index& current (const juce::File& library)
    {
        auto& known = indexes()[library.getFullPathName()];
        if (known.file == juce::File())
            known.file = DownloadIndex::fileOf (library);
        if (! (stampOf (known.file) == known.index.stamp))
            known.index = read (known.file);
        return known.index;
    }

    // An index not written for want of its lock is told once while it goes on.
    std::atomic<bool> lockFailureTold { false };

    // Applies a change over the index as it is on disk now, and writes it, under the lock beside
    // the index (which keeps out another process and this one's other threads alike); false, and
    // nothing written, when that lock cannot be taken. indexLock is taken only to keep the result.
    template <typename Change>
    bool change (const juce::File& library, Change&& apply)
    {
        const auto file = DownloadIndex::fileOf (library);
        const UserLock::Held locked (UserLock::besides (file));
        if (! locked.isLocked())
        {
            if (! lockFailureTold.exchange (true))
                ServiceLog::append ("download index not written: "
                                    + DiskFault::fromErrno (locked.error(), DiskFault::nearestExisting (library), ServiceError::During::request).logText()
                                    + " (its lock could not be taken)");
            return false;
        }
        if (lockFailureTold.exchange (false))
            ServiceLog::append ("download index written again");

        auto index = read (file);
        if (index.unreadable)
        {
            // Kept for whoever wants to look at it; this index starts afresh.
            const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable "
                                                    + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ").json");
            if (! Folders::replaceFile (file, aside))
                return false;
            index = {};
        }

        if (! apply (index))
        {
            const std::lock_guard<std::mutex> keeping (indexLock());
            indexes()[library.getFullPathName()] = { file, std::move (index) };
            return true;
        }

        juce::Array<juce::var> list;
        for (const auto& [sound, where] : index.files)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("pack", sound.first);
            entry->setProperty ("path", sound.second);
            entry->setProperty ("file", where);
            list.add (juce::var (entry));
        }
        auto* root = new juce::DynamicObject();
        root->setProperty ("downloads", list);
        if (! Folders::ensureFolder (library) || ! KeptLibrary::replaceAtomically (file, Json::toString (juce::var (root), false)))
            return false;

        index.stamp = stampOf (file);
        index.unreadable = false;
        const std::lock_guard<std::mutex> keeping (indexLock());
        indexes()[library.getFullPathName()] = { file, std::move (index) };
        return true;
    }
}

namespace DownloadIndex
{
    juce::File fileOf (const juce::File& library)
    {
        return library.getChildFile (".downloads.json");
    }

    juce::File ownCopyOf (const juce::File& natural, const juce::String& packId)
    {
        auto name = Folders::plainChildName (packId, 64);
        if (name.isEmpty())
            name = Folders::hexName ("pack ", packId);
        return natural.getSiblingFile (natural.getFileNameWithoutExtension() + " (" + name + ")" + natural.getFileExtension());
    }

    juce::File fileFor (const juce::File& library, const juce::String& packId, const juce::String& soundPath,
                        const juce::File& natural)
    {
        const auto place = relative (library, natural);
        if (place.isEmpty())
            return natural;

        const std::lock_guard<std::mutex> locked (indexLock());
        const auto& index = current (library);

        // Only the sound's place or the pack's copy beside it: an index never leads elsewhere.
        if (const auto it = index.files.find ({ packId, soundPath }); it != index.files.end())
        {
            if (it->second == place)
                return natural;
            if (const auto own = ownCopyOf (natural, packId); it->second == relative (library, own))
                return own;
        }

        if (const auto owner = index.owners.find (place); owner != index.owners.end() && owner->second != packId)
            return ownCopyOf (natural, packId);

        // Unrecorded: the place, or where the index was lost or damaged, the pack's own copy when
        // one was written before (a whole index records each of them).
        if (! index.stamp.exists || index.unreadable)
            if (const auto own = ownCopyOf (natural, packId); own.existsAsFile())
                return own;
        return natural;
    }

    bool record (const juce::File& library, const juce::String& packId, const juce::String& soundPath, const juce::File& file)
    {
        const auto where = relative (library, file);
        if (where.isEmpty() || packId.isEmpty() || soundPath.isEmpty())
            return false;

        return change (library, [&] (Index& index)
        {
            if (const auto it = index.files.find ({ packId, soundPath }); it != index.files.end() && it->second == where
                && index.owners[where] == packId)
                return false;
            index.add (packId, soundPath, where);
            return true;
        });
    }

    bool forgetMissing (const juce::File& library, const juce::String& packId)
    {
        // No index, nothing to forget (and no lock file left in a library that has none).
        if (! DownloadIndex::fileOf (library).existsAsFile())
            return true;
        return change (library, [&] (Index& index)
        {
            bool changed = false;
            for (auto it = index.files.begin(); it != index.files.end();)
            {
                if (it->first.first == packId && ! library.getChildFile (it->second).existsAsFile())
                {
                    index.owners.erase (it->second);
                    it = index.files.erase (it);
                    changed = true;
                }
                else
                {
                    ++it;
                }
            }
            return changed;
        });
    }

    juce::String ownerOf (const juce::File& library, const juce::File& file)
    {
        const auto place = relative (library, file);
        const std::lock_guard<std::mutex> locked (indexLock());
        const auto& index = current (library);
        const auto it = index.owners.find (place);
        return it != index.owners.end() ? it->second : juce::String();
    }
}
