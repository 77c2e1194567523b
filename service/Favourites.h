#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <utility>
#include <vector>

// The sounds the user starred, across packs: a small JSON file in the settings folder, replaced
// whole at each change. Entries are kept whether or not their pack or sound still exists, so that
// a pack update or a pack that is not loaded yet never loses a star. Other processes (another
// host, the other plug-in format) star sounds too: each change is written under a lock between
// processes over the file as read again then, so that no process drops another's stars. A file
// that cannot be read is kept aside under another name, never written over. Message thread.
class Favourites
{
public:
    explicit Favourites (juce::File file = defaultFile());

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

    const juce::File file;

private:
    using Entries = std::set<std::pair<juce::String, juce::String>>;
    Entries entries;
    juce::InterProcessLock lock { "divova.tovel favourites" };

    // The stars in the file; false when it exists and cannot be read.
    static bool read (const juce::File& file, Entries& into);
    bool save (const Sounds& changed, bool starred);
    static void apply (Entries& into, const Sounds& changed, bool starred);
};
