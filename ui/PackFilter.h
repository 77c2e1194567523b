#pragma once

#include "service/Records.h"

// One reading of the filter bar.
struct Filters
{
    juce::String genre, key, language;
    int bpmMin = 0, bpmMax = 999;
    int sort = 0;   // 0 newest, 1 tempo, 2 price, 3 name
};

// Orders packs for a sort index; negative when a comes before b.
struct Sorter
{
    int sort = 0;
    int compareElements (const StorePack& a, const StorePack& b) const;
};

// What the filter bar offers for a list of packs: the genres and keys met, in the packs' order,
// and the tempo range the packs with a tempo span (60-180 when none gives one).
struct FilterChoices
{
    juce::StringArray genres, keys;
    int low = 60, high = 180;

    // Equal for two lists that offer the same choices: the bar is set again only when it changes.
    juce::String summary() const;
};

// Which packs the grid shows and in what order, free of any view.
namespace PackFilter
{
    FilterChoices choicesFor (const juce::Array<StorePack>& packs);

    // A pack passes every filter set, and the query (trimmed, any case) when it is in its name,
    // its tagline or its genre's label. A pack without tempo passes any tempo range.
    bool passes (const StorePack& pack, const Filters& filters, const juce::String& query);

    // The packs that pass, in the order the filters ask for (newest: as given).
    juce::Array<StorePack> apply (const juce::Array<StorePack>& packs, const Filters& filters, const juce::String& query);
}
