// The grid's covers: asked for in the order they come into view, let go far from it, and handed
// to the pack's page when they arrive.
#include "ui/LibraryView.h"

#include <algorithm>
#include <vector>

void LibraryView::loadCover (const StorePack& pack)
{
    if (pack.image.isEmpty() || covers.count (pack.id) > 0)
        return;

    covers[pack.id] = juce::Image();
    coverLoader.load (pack.id, pack.image);
}

void LibraryView::updateCovers (bool force)
{
    const auto& packs = grid.packs;
    const auto inView = grid.visibleCards();
    if (! force && inView == coveredCards)
        return;
    coveredCards = inView;

    // A screen's worth before and after the cards in view.
    const auto screen = juce::jmax (inView.getLength(), 12);
    const juce::Range<int> near (juce::jmax (0, inView.getStart() - screen), juce::jmin (packs.size(), inView.getEnd() + screen));

    juce::Array<CoverLoader::Request> wanted;
    auto ask = [&] (int i, bool deliver)
    {
        const auto& p = packs.getReference (i);
        if (p.image.isEmpty())
            return;
        if (deliver)
        {
            coverShownAt[p.id] = coverClock;
            if (const auto it = covers.find (p.id); it != covers.end() && it->second.isValid())
                return;
            covers[p.id] = juce::Image();
        }
        wanted.add ({ p.id, p.image, deliver });
    };

    ++coverClock;
    for (int i = inView.getStart(); i < inView.getEnd(); ++i)
        ask (i, true);
    for (int i = near.getStart(); i < near.getEnd(); ++i)
        if (! inView.contains (i))
            ask (i, true);
    for (int i = 0; i < packs.size(); ++i)
        if (! near.contains (i))
            ask (i, false);

    // Placeholders of covers no longer asked for go, so that they are asked for again later.
    for (auto it = covers.begin(); it != covers.end();)
        it = ! it->second.isValid() && coverShownAt[it->first] != coverClock ? covers.erase (it) : std::next (it);

    // The decoded covers held: those near the view, and the most recently shown of the others.
    const auto limit = (size_t) (3 * near.getLength() + 24);
    if (covers.size() > limit)
    {
        std::vector<std::pair<juce::uint32, juce::String>> byAge;
        for (const auto& [id, image] : covers)
            if (coverShownAt[id] != coverClock)
                byAge.push_back ({ coverShownAt[id], id });
        std::sort (byAge.begin(), byAge.end());
        for (size_t i = 0; i < byAge.size() && covers.size() > limit; ++i)
            covers.erase (byAge[i].second);
    }

    coverLoader.want (wanted);
}

void LibraryView::coverArrived (const juce::String& id, const juce::Image& image)
{
    const auto& cover = covers[id] = image;
    grid.content.repaint();
    if (grid.selectedId != id)
        return;

    // The panel already showing this pack only takes its cover: showing the pack again would stop
    // a preview and reload the sounds under the user's hands.
    if (storeMode && storeDetail.pack.id == id)
    {
        storeDetail.cover = cover;
        storeDetail.repaint();
    }
    else if (! storeMode && soundsPanel.pack.id == id)
    {
        soundsPanel.cover = cover;
        soundsPanel.repaint();
    }
    else
    {
        showPack (id);
    }
}
