#pragma once

#include "service/Records.h"
#include "service/SoundFiles.h"
#include "service/SoundSearch.h"

#include <map>

// A line of the sounds table: a sound of a pack, or the one row that folds the one-shots and
// ad-libs (its size is how many sounds it holds).
struct SoundRow : Sound
{
    SoundRow() = default;
    SoundRow (const Sound& sound, const juce::String& pack = {}) : Sound (sound), packId (pack) {}
    juce::String packId;
    bool group = false;

    SoundFiles::Key key() const { return { packId, path }; }
};

// The table's columns.
namespace SoundColumn
{
    enum Id { mark = 1, name, section, variant, tempo, key, length, state, star, packName };
}

// Which sounds the table lists, free of any view.
namespace SoundRows
{
    struct Filter
    {
        juce::String section;   // empty: every section
        juce::String variant;   // "Wet", "Dry" or empty for both
        bool favouritesOnly = false;
        bool groupExpanded = false;
        // Whether a sound fits the project (its key, its tempo: see Matching); null: every sound.
        std::function<bool (const Pack&, const Sound&)> fits;
    };

    // The shown pack's sounds: the one-shots and ad-libs fold into one group row at the end,
    // followed by them when the group is open.
    juce::Array<SoundRow> ofPack (const juce::Array<Sound>& sounds, const Pack& pack, const Filter& filter);

    // A search's hits across packs, the packs in the library's order (a pack not in it last), each
    // pack's sounds in their own order; the favourites are those of the list given.
    using IsFavourite = std::function<bool (const juce::String& packId, const juce::String& path)>;
    juce::Array<SoundRow> acrossPacks (const std::vector<SoundSearch::Hit>& hits, const juce::Array<Pack>& library,
                                       const Filter& filter, const IsFavourite& isFavourite);
}
