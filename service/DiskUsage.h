#pragma once

#include <juce_core/juce_core.h>

#include "service/Records.h"

#include <functional>

// What the sounds of the library and their matched copies take on disk, and freeing it. Only
// files inside the folder they belong to are counted or removed: a link that leads elsewhere is
// not followed, and nothing outside the library and the cache is ever touched. These read and
// delete files: run them off the message thread for a whole library.
namespace DiskUsage
{
    struct Figures
    {
        int files = 0;
        juce::int64 bytes = 0;

        Figures& operator+= (const Figures& other) noexcept { files += other.files; bytes += other.bytes; return *this; }
        bool operator== (const Figures& other) const noexcept { return files == other.files && bytes == other.bytes; }
    };

    // The pack's listed sounds that are on disk in the library.
    Figures downloadedSounds (const juce::File& library, const Pack& pack, const juce::Array<Sound>& sounds);

    // Every file inside a folder and its sub-folders (the matched copies of a pack, or all of them).
    Figures filesIn (const juce::File& folder);

    // Deletes the pack's listed sounds from the library and the part files a download left beside
    // them, then the pack's sub-folders left empty: the pack stays in the library and its sounds
    // download again when asked for. Files that are not the pack's sounds stay. Returns what was freed.
    Figures removeDownloadedSounds (const juce::File& library, const Pack& pack, const juce::Array<Sound>& sounds);

    // Deletes every file inside the folder, which must lie inside root (the cache), and the
    // folders it leaves empty; the folder itself stays, and so do the files keep answers true for.
    // Returns what was freed.
    Figures clearFolder (const juce::File& root, const juce::File& folder,
                         const std::function<bool (const juce::File&)>& keep = {});
}
