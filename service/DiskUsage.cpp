/*
 * Adds up and frees the disk space of sounds and cached files. The functions for a pack start from
 * its list of sounds and look up each one's file, so unlisted files are left alone; those for a
 * folder walk whatever is in it. Both removals check that a file lies under its root before
 * deleting it, count it through removeCounted(), and prune empty folders last, once the files that
 * kept them are gone.
 */
#include "service/DiskUsage.h"

#include "service/SoundPaths.h"

namespace
{
    // A file of the library or the cache: a plain file under its root, not a link.
    bool isPlainFileUnder (const juce::File& file, const juce::File& root)
    {
        return file.existsAsFile() && ! file.isSymbolicLink() && file.isAChildOf (root);
    }

    // Every plain file below the folder, links neither followed nor counted.
    juce::Array<juce::File> plainFilesBelow (const juce::File& folder)
    {
        // The list is complete before the caller acts on it, so clearFolder() never deletes from a
        // folder still being walked. A missing folder, or one that is itself a link, gives an
        // empty list.
        juce::Array<juce::File> found;
        if (! folder.isDirectory() || folder.isSymbolicLink())
            return found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                 juce::File::FollowSymlinks::no))
            if (! entry.getFile().isSymbolicLink())
                found.add (entry.getFile());
        return found;
    }

    // The part files a download of this target left (see SoundPaths::partFileFor).
    juce::Array<juce::File> partFilesOf (const juce::File& target)
    {
        juce::Array<juce::File> parts;
        const auto folder = target.getParentDirectory();
        if (folder.isDirectory())
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, SoundPaths::partPrefixFor (target) + "*.part",
                                                        juce::File::FollowSymlinks::no))
                parts.add (f);
        return parts;
    }

    // Removes the empty folders below top, deepest first; top stays.
    void removeEmptyFoldersBelow (const juce::File& top)
    {
        if (! top.isDirectory() || top.isSymbolicLink())
            return;
        for (const auto& sub : top.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
        {
            if (sub.isSymbolicLink())
                continue;
            // Going down first lets a chain collapse in one pass: with a/b/c holding no files, c
            // goes, which empties b, then a. A hidden file is enough to keep its folder.
            removeEmptyFoldersBelow (sub);
            if (sub.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).isEmpty())
                sub.deleteFile();
        }
    }

    void removeCounted (const juce::File& file, DiskUsage::Figures& freed)
    {
        // Read before the deletion, since a file that is gone has size 0. A file that could not be
        // deleted adds nothing to the figures.
        const auto size = file.getSize();
        if (file.deleteFile())
        {
            ++freed.files;
            freed.bytes += size;
        }
    }
}

namespace DiskUsage
{
    Figures downloadedSounds (const juce::File& library, const Pack& pack, const juce::Array<Sound>& sounds)
    {
        Figures figures;
        const auto folder = SoundPaths::packFolder (library, pack);
        for (const auto& sound : sounds)
        {
            const auto file = SoundPaths::localFile (library, pack, sound);
            if (file != juce::File() && isPlainFileUnder (file, folder))
            {
                ++figures.files;
                figures.bytes += file.getSize();
            }
        }
        return figures;
    }

    Figures filesIn (const juce::File& folder)
    {
        Figures figures;
        for (const auto& file : plainFilesBelow (folder))
        {
            ++figures.files;
            figures.bytes += file.getSize();
        }
        return figures;
    }

    Figures removeDownloadedSounds (const juce::File& library, const Pack& pack, const juce::Array<Sound>& sounds)
    {
        Figures freed;
        const auto folder = SoundPaths::packFolder (library, pack);
        for (const auto& sound : sounds)
        {
            const auto file = SoundPaths::localFile (library, pack, sound);
            // Must come before the search for part files, which lists the file's parent folder
            // wherever that is.
            if (file == juce::File() || ! file.isAChildOf (folder))
                continue;
            if (isPlainFileUnder (file, folder))
                removeCounted (file, freed);
            // Looked for even when the sound itself is absent, as after an interrupted download.
            // Parts are not counted: a 3 MB sound with a 1 MB part reports one file and 3 MB.
            for (const auto& part : partFilesOf (file))
                if (isPlainFileUnder (part, folder))
                    part.deleteFile();
        }
        removeEmptyFoldersBelow (folder);
        return freed;
    }

    Figures clearFolder (const juce::File& root, const juce::File& folder, const std::function<bool (const juce::File&)>& keep)
    {
        Figures freed;
        // isAChildOf() is false for the folder itself, so root is compared separately. A folder
        // outside root gives zero figures and loses nothing.
        if (! (folder == root || folder.isAChildOf (root)))
            return freed;
        // keep is tested before it is called, as calling an empty std::function throws. A file it
        // holds back also keeps the folders above it from being pruned.
        for (const auto& file : plainFilesBelow (folder))
            if (isPlainFileUnder (file, root) && ! (keep && keep (file)))
                removeCounted (file, freed);
        removeEmptyFoldersBelow (folder);
        return freed;
    }
}
