/*
 * Works out the filter bar's choices from a list of packs, and picks and orders the packs to show.
 * apply keeps those that passes accepts, then sorts the copies with Sorter, so the list given is
 * left as it was.
 */
#include "ui/PackFilter.h"
#include "ui/Theme.h"

int Sorter::compareElements (const StorePack& a, const StorePack& b) const
{
    switch (sort)
    {
        case 1: return bpmRange (a.bpm).first - bpmRange (b.bpm).first;
        // Compared rather than subtracted: a difference of 0.40 would become 0 as an int.
        case 2: return a.currentPrice < b.currentPrice ? -1 : (a.currentPrice > b.currentPrice ? 1 : 0);
        case 3: return a.name.compareNatural (b.name, false);
        default: return 0;
    }
}

juce::String FilterChoices::summary() const
{
    // The bars keep the parts apart: genre "x" with no key gives "x||60-180", key "x" alone
    // "|x|60-180".
    return genres.joinIntoString (",") + "|" + keys.joinIntoString (",") + "|" + juce::String (low) + "-" + juce::String (high);
}

FilterChoices PackFilter::choicesFor (const juce::Array<StorePack>& packs)
{
    FilterChoices choices;
    // Reversed limits let the first tempo replace both: 120-128 then 90-90 gives 90 to 128. If
    // high stays 0, the defaults hold.
    int low = 999, high = 0;
    for (const auto& p : packs)
    {
        if (p.genre.isNotEmpty() && ! choices.genres.contains (p.genre))
            choices.genres.add (p.genre);
        if (p.key.isNotEmpty() && ! choices.keys.contains (p.key))
            choices.keys.add (p.key);
        const auto [lower, upper] = bpmRange (p.bpm);
        if (lower >= 1)
        {
            low = juce::jmin (low, lower);
            high = juce::jmax (high, upper);
        }
    }
    if (high > 0)
    {
        choices.low = low;
        choices.high = high;
    }
    return choices;
}

bool PackFilter::passes (const StorePack& p, const Filters& f, const juce::String& query)
{
    // Ranges need only overlap: 120-128 passes a filter of 125-140.
    const auto [lower, upper] = bpmRange (p.bpm);
    const auto q = query.trim();
    return (f.genre.isEmpty() || p.genre == f.genre)
        && (f.key.isEmpty() || p.key == f.key)
        && (f.language.isEmpty() || p.language.contains (f.language))
        && (lower < 1 || (upper >= f.bpmMin && lower <= f.bpmMax))
        && (q.isEmpty() || p.name.containsIgnoreCase (q) || p.tagline.containsIgnoreCase (q)
            || genreLabel (p.genre).containsIgnoreCase (q));
}

juce::Array<StorePack> PackFilter::apply (const juce::Array<StorePack>& packs, const Filters& filters, const juce::String& query)
{
    juce::Array<StorePack> kept;
    for (const auto& p : packs)
        if (passes (p, filters, query))
            kept.add (p);

    if (filters.sort > 0 && kept.size() > 1)
    {
        Sorter sorter { filters.sort };
        // true asks for a stable sort, so packs that compare equal keep the order given.
        kept.sort (sorter, true);
    }
    return kept;
}
