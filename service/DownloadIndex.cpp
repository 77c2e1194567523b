#include "service/DownloadIndex.h"

#include "platform/Folders.h"
#include "service/Json.h"
#include "service/KeptLibrary.h"

#include <map>
#include <mutex>

namespace
{
    // One library's index as last read: each pack's sounds to their files, and each file to the
    // pack that wrote it. Files are named relative to the library, "/"-separated.
    struct Index
    {
        std::map<std::pair<juce::String, juce::String>, juce::String> files;
        std::map<juce::String, juce::String> owners;

        // What the file on disk was when it was read: read again when any of it changes.
        bool existed = false;
        juce::int64 size = -1;
        juce::Time modified;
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

    std::mutex& indexLock()
    {
        static std::mutex m;
        return m;
    }

    std::map<juce::String, Index>& indexes()
    {
        static std::map<juce::String, Index> all;
        return all;
    }

    juce::String relative (const juce::File& library, const juce::File& file)
    {
        return file.isAChildOf (library) ? file.getRelativePathFrom (library).replaceCharacter ('\\', '/') : juce::String();
    }

    // Reads the index file into a fresh Index; unreadable when it exists and holds no index.
    Index read (const juce::File& file)
    {
        Index index;
        index.existed = file.existsAsFile();
        index.size = index.existed ? file.getSize() : -1;
        index.modified = index.existed ? file.getLastModificationTime() : juce::Time();
        if (! index.existed)
            return index;

        const auto json = Json::parse (file);
        const auto* list = json.getProperty ("downloads", {}).getArray();
        if (list == nullptr)
        {
            index.unreadable = index.size > 0;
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

    bool changedOnDisk (const Index& index, const juce::File& file)
    {
        const auto exists = file.existsAsFile();
        return exists != index.existed
            || (exists && (file.getSize() != index.size || file.getLastModificationTime() != index.modified));
    }

    // The library's index, read again if another process changed it. Called with indexLock held.
    Index& current (const juce::File& library)
    {
        auto& index = indexes()[library.getFullPathName()];
        if (const auto file = DownloadIndex::fileOf (library); changedOnDisk (index, file))
            index = read (file);
        return index;
    }

    // Applies a change over the index as it is on disk now, and writes it. Called with indexLock
    // held; the lock between processes keeps another process from writing in between.
    template <typename Change>
    bool change (const juce::File& library, Change&& apply)
    {
        static juce::InterProcessLock between ("divova.tovel downloads");
        const juce::InterProcessLock::ScopedLockType locked (between);

        const auto file = DownloadIndex::fileOf (library);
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
            indexes()[library.getFullPathName()] = std::move (index);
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

        index.existed = true;
        index.size = file.getSize();
        index.modified = file.getLastModificationTime();
        index.unreadable = false;
        indexes()[library.getFullPathName()] = std::move (index);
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
        const auto own = ownCopyOf (natural, packId);

        const std::lock_guard<std::mutex> locked (indexLock());
        const auto& index = current (library);

        // Only the sound's place or the pack's copy beside it: an index never leads elsewhere.
        if (const auto it = index.files.find ({ packId, soundPath }); it != index.files.end())
        {
            if (it->second == place)
                return natural;
            if (it->second == relative (library, own))
                return own;
        }

        if (const auto owner = index.owners.find (place); owner != index.owners.end() && owner->second != packId)
            return own;

        // Unrecorded: the pack's own copy when one was written (its record lost), else the place.
        return own.existsAsFile() ? own : natural;
    }

    bool record (const juce::File& library, const juce::String& packId, const juce::String& soundPath, const juce::File& file)
    {
        const auto where = relative (library, file);
        if (where.isEmpty() || packId.isEmpty() || soundPath.isEmpty())
            return false;

        const std::lock_guard<std::mutex> locked (indexLock());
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
        const std::lock_guard<std::mutex> locked (indexLock());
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
