/*
 * Builds the table's rows from sounds that pass a Filter. ofPack() keeps one pack's order and
 * folds part of it into a group row; acrossPacks() sorts search hits by pack and folds nothing.
 * Both share passes(), but groupExpanded counts only in the first and favouritesOnly only in the
 * second. The rows hold copies of the sounds.
 */
#include "ui/SoundRow.h"

#include <algorithm>

namespace SoundRows
{
    namespace
    {
        // An empty criterion lets every sound through. The fits function comes last, so it is
        // called only for sounds that pass the two text tests.
        bool passes (const Pack& pack, const Sound& s, const Filter& filter)
        {
            return (filter.section.isEmpty() || s.section == filter.section)
                && (filter.variant.isEmpty() || s.version == filter.variant)
                && (filter.fits == nullptr || filter.fits (pack, s));
        }
    }

    juce::Array<SoundRow> ofPack (const juce::Array<Sound>& sounds, const Pack& pack, const Filter& filter)
    {
        const auto& packId = pack.id;
        juce::Array<SoundRow> rows;
        juce::Array<Sound> group;

        for (const auto& s : sounds)
        {
            if (! passes (pack, s, filter))
                continue;

            // The category must match exactly, while the layer may hold the word anywhere and in
            // any case.
            if (s.category == "One-Shots" || s.layer.containsIgnoreCase ("Adlib"))
                group.add (s);
            else
                rows.add ({ s, packId });
        }

        if (! group.isEmpty())
        {
            SoundRow groupRow;
            groupRow.group = true;
            // Counts the sounds that passed the filter: 3 of 12 gives 3.
            groupRow.size = group.size();
            rows.add (groupRow);

            if (filter.groupExpanded)
                for (const auto& s : group)
                    rows.add ({ s, packId });
        }
        return rows;
    }

    juce::Array<SoundRow> acrossPacks (const std::vector<SoundSearch::Hit>& hits, const juce::Array<Pack>& library,
                                       const Filter& filter, const IsFavourite& isFavourite)
    {
        // The hits come pack by pack: the packs are put in the library's order, whatever order
        // their sounds arrived in, then each pack's sounds are copied once, in their own order.
        std::map<juce::String, int> order;
        // The rank is the map's size before the insertion: 0, 1, 2. An id listed twice keeps its
        // first rank.
        for (const auto& p : library)
            order.emplace (p.id, (int) order.size());

        // A stretch of neighbouring hits of one pack, end not included.
        struct Run
        {
            int rank;
            size_t begin, end;
        };
        std::vector<Run> runs;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            if (runs.empty() || hits[i].pack != hits[runs.back().begin].pack)
            {
                const auto known = order.find (hits[i].pack->id);
                // A pack outside the library ranks after the last one. With a library of A, B, C,
                // hits from C, X, A get ranks 2, 3, 0 and come out as A, C, X.
                runs.push_back ({ known != order.end() ? known->second : (int) order.size(), i, i });
            }
            runs.back().end = i + 1;
        }
        // Stable, so that runs of equal rank, such as those of packs outside the library, stay in
        // the order they came.
        std::stable_sort (runs.begin(), runs.end(), [] (const Run& a, const Run& b) { return a.rank < b.rank; });

        juce::Array<SoundRow> rows;
        rows.ensureStorageAllocated ((int) hits.size());
        for (const auto& run : runs)
            for (auto i = run.begin; i < run.end; ++i)
            {
                const auto& hit = hits[i];
                const auto& s = *hit.sound;
                // isFavourite is called only when favouritesOnly is set.
                if (s.category == "Preview" || ! passes (*hit.pack, s, filter)
                    || (filter.favouritesOnly && ! isFavourite (hit.pack->id, s.path)))
                    continue;
                rows.add ({ s, hit.pack->id });
            }
        return rows;
    }
}
