#pragma once

#include <juce_core/juce_core.h>

#include "service/Records.h"

// Which pack each downloaded sound of the library came from. Packs of the same name share one
// folder (a pack's folder is named after the pack), and their sounds often share paths: a file
// there is only the sound of the pack whose download wrote it. A pack whose sound's place holds
// another pack's download keeps its own copy beside it, under the name with its id added
// ("Lead Wet (pack-id).wav"). Files in the library from before this index, or whose record was
// lost, count for every pack whose folder they are in, as they always did.
//
// The index is a small JSON file inside the library (".downloads.json"), replaced whole at each
// change under a lock between processes (".downloads.json.lock" beside it, see UserLock), over
// the file as read again then; a change whose lock cannot be taken is not written. It is read
// again, without waiting for that lock, whenever another process changed it. A missing index is an empty one; one that cannot be read
// is kept aside under another name at the next change, never written over. Any thread.
namespace DownloadIndex
{
    // The index file of a library.
    juce::File fileOf (const juce::File& library);

    // The pack's own file for the sound whose place in its folder is natural: natural itself,
    // unless the index gives that place to another pack's download; then the pack's copy beside
    // it (see ownCopyOf).
    juce::File fileFor (const juce::File& library, const juce::String& packId, const juce::String& soundPath,
                        const juce::File& natural);

    // Where a pack's copy of a sound goes when another pack's download holds its place.
    juce::File ownCopyOf (const juce::File& natural, const juce::String& packId);

    // A download of the pack's sound was moved into place at file; false when the index could not
    // be written (the file then counts as one from before the index).
    bool record (const juce::File& library, const juce::String& packId, const juce::String& soundPath, const juce::File& file);

    // Drops the pack's records whose file is no longer there (after its sounds were removed).
    bool forgetMissing (const juce::File& library, const juce::String& packId);

    // The pack recorded for a file of the library, or an empty text.
    juce::String ownerOf (const juce::File& library, const juce::File& file);
}
