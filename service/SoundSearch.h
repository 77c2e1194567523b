#pragma once

#include <juce_core/juce_core.h>

#include "service/Records.h"

#include <functional>
#include <string>
#include <vector>

// A search over the sounds of many packs: each sound's words (its name, layer, section, key and
// tempo, its pack's name, and any words the caller adds) are folded once, when its pack is added;
// a query matches a sound when every one of its words is found in them, whatever the case and the
// accents.
class SoundSearch
{
public:
    // Extra words for a sound (the interface's name for its layer, say).
    using Describe = std::function<juce::String (const Sound&)>;

    explicit SoundSearch (Describe describe = {});

    // Adds a pack's sounds, or replaces them when the pack is there already.
    void setPack (const Pack& pack, const juce::Array<Sound>& sounds);
    void removePack (const juce::String& packId);
    // Drops every pack but those.
    void retainPacks (const juce::StringArray& packIds);
    void clear() { packs.clear(); }
    bool hasPack (const juce::String& packId) const;

    struct Hit
    {
        const Pack* pack;
        const Sound* sound;
    };

    // The sounds matching every word of the query, pack by pack in the order they were added, each
    // pack's sounds in their order. An empty query matches every sound. The hits point into this
    // search: they last until it next changes.
    std::vector<Hit> find (const juce::String& query) const;

    // Lower case without accents ("Été" -> "ete", "Œ" -> "oe"), as UTF-8.
    static std::string fold (const juce::String& text);

private:
    struct Entry
    {
        Pack pack;
        juce::Array<Sound> sounds;
        std::vector<std::string> words;
    };

    Describe describe;
    std::vector<std::unique_ptr<Entry>> packs;
};
