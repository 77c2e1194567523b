#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <utility>

// The sounds the user starred, across packs: a small JSON file in the settings folder, replaced
// whole at each change. Entries are kept whether or not their pack or sound still exists, so that
// a pack update or a pack that is not loaded yet never loses a star. Message thread.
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

    size_t size() const noexcept { return entries.size(); }

    const juce::File file;

private:
    std::set<std::pair<juce::String, juce::String>> entries;

    void read();
    bool save() const;
};
