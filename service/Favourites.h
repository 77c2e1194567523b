#pragma once

#include <juce_core/juce_core.h>

#include "service/ServiceError.h"

#include <set>
#include <utility>
#include <vector>

// The sounds the user starred, across packs: a small JSON file in the settings folder, replaced
// whole at each change. Entries are kept whether or not their pack or sound still exists, so that
// a pack update or a pack that is not loaded yet never loses a star. Other processes (another
// host, the other plug-in format) star sounds too: each change is written under a lock between
// processes (a lock file beside it, see UserLock) over the file as read again then, so that no
// process drops another's stars. A file that cannot be read is kept aside under another name,
// never written over. A change that cannot be written (a folder that cannot be written into, a
// full disk) still shows, is kept in memory and goes with the next write that succeeds (the next
// change, or the last try when the object goes); the failure is logged once. Message thread.
class Favourites
{
public:
    explicit Favourites (juce::File file = defaultFile());
    ~Favourites();

    // favourites.json beside the settings.
    static juce::File defaultFile();

    bool contains (const juce::String& packId, const juce::String& path) const;
    // Stars or unstars a sound and saves at once; false when the file could not be written.
    bool set (const juce::String& packId, const juce::String& path, bool starred);
    bool toggle (const juce::String& packId, const juce::String& path) { return set (packId, path, ! contains (packId, path)); }
    // Stars or unstars many sounds (pack id, path) and saves once.
    using Sounds = std::vector<std::pair<juce::String, juce::String>>;
    bool setAll (const Sounds& sounds, bool starred);

    size_t size() const noexcept { return entries.size(); }

    // Why the last write failed; none since one succeeded. While it fails, the stars changed
    // since the last write that succeeded are only in memory.
    const ServiceError& saveFailure() const noexcept { return failure; }
    bool hasUnsaved() const noexcept { return ! unsaved.empty(); }
    // Tries again to write the changes not written yet; true when nothing is left unwritten.
    bool retry();

    const juce::File file;

private:
    using Entries = std::set<std::pair<juce::String, juce::String>>;
    Entries entries;
    // The changes not written yet, in order: a sound and whether it is starred.
    std::vector<std::pair<Sounds::value_type, bool>> unsaved;
    ServiceError failure;

    // The stars in the file; false when it exists and cannot be read.
    static bool read (const juce::File& file, Entries& into);
    bool save();
    bool write (Entries& current);
    void apply (Entries& into) const;
};
