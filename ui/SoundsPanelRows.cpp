#include "ui/SoundsPanel.h"
#include "ui/ErrorText.h"
#include "ui/Strings.h"

#include "service/ApiClient.h"
#include "service/SharedSettings.h"

#include <algorithm>

using namespace SoundColumn;

// The sounds page's rows: the filters and the search that choose them, the selection that follows
// them, and the library index the search reads.

void SoundsPanel::applyFilters()
{
    // The selection follows its sounds, wherever the new rows put them (a pack read in the
    // background adds rows above them; an unstarred favourite leaves).
    std::set<Key> chosen;
    for (const auto row : selectedSoundRows())
        chosen.insert (keyOf (rows.getReference (row)));

    rows.clear();
    fitsShown = previews.matching();
    const auto across = acrossPacks();
    diskSpace.show (across ? Pack() : Pack (pack));
    diskBar.menuButton.setVisible (across || pack.id.isNotEmpty());
    const auto choose = [this, across] (const SoundRows::Filter& filter)
    {
        if (across)
            return SoundRows::acrossPacks (search.find (query), session.library(), filter,
                                           [this] (const juce::String& packId, const juce::String& path) { return session.favourites.contains (packId, path); });
        return SoundRows::ofPack (sounds, pack, filter);
    };
    // Packs never opened are read in the background; their sounds join as they arrive.
    if (across)
        session.readAllSounds();
    const auto filter = rowFilter();
    rows = choose (filter);

    // The fit filters leaving nothing of what the others keep: the page says so.
    auto withoutFits = filter;
    withoutFits.fits = nullptr;
    noFitLine.setVisible (rows.isEmpty() && filtersByFit() && ! choose (withoutFits).isEmpty());

    // A selection kept from an earlier page, once its rows are here.
    std::optional<int> scroll;
    if (keptSelection.has_value() && holdsKeptSelection())
    {
        chosen.insert (keptSelection->keys.begin(), keptSelection->keys.end());
        scroll = keptSelection->scroll;
        keptSelection.reset();
    }

    juce::SparseSet<int> again;
    for (int i = 0; i < rows.size() && ! chosen.empty(); ++i)
        if (const auto& r = rows.getReference (i); ! isGroupRow (r) && chosen.count ({ r.packId, r.path }) > 0)
            again.addRange ({ i, i + 1 });

    // Rows moving under the selection are not a new choice: nothing starts downloading for it.
    const juce::ScopedValueSetter<bool> quiet (refiltering, true);
    table.getHeader().setColumnVisible (packName, across);
    fitColumns();
    table.updateContent();
    table.setSelectedRows (again, juce::dontSendNotification);
    if (scroll.has_value())
        table.getViewport()->setViewPosition (0, *scroll);
    table.repaint();
    repaint();
}

bool SoundsPanel::holdsKeptSelection() const
{
    // The rows it was taken from: those of another pack, shown first while the page comes back,
    // leave it waiting.
    if (rows.isEmpty())
        return false;
    if (keptSelection->keys.empty())
        return true;
    const std::set<Key> kept (keptSelection->keys.begin(), keptSelection->keys.end());
    return std::any_of (rows.begin(), rows.end(), [&kept] (const Row& r) { return ! r.group && kept.count (keyOf (r)) > 0; });
}

std::vector<SoundsPanel::Key> SoundsPanel::selectedKeys() const
{
    if (keptSelection.has_value())
        return keptSelection->keys;

    std::vector<Key> keys;
    for (const auto row : selectedSoundRows())
        keys.push_back (keyOf (rows.getReference (row)));
    return keys;
}

std::vector<int> SoundsPanel::selectedSoundRows() const
{
    std::vector<int> soundRows;
    const auto selected = table.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], rows.size()) && ! isGroupRow (rows.getReference (selected[i])))
            soundRows.push_back (selected[i]);
    return soundRows;
}

int SoundsPanel::scrollPosition() const
{
    return keptSelection.has_value() ? keptSelection->scroll : table.getViewport()->getViewPositionY();
}

void SoundsPanel::restoreSelection (std::vector<Key> keys, int scroll)
{
    if (keys.empty() && scroll == 0)
        return keptSelection.reset();
    keptSelection = KeptSelection { std::move (keys), scroll };
}

SoundRows::Filter SoundsPanel::rowFilter() const
{
    SoundRows::Filter filter;
    // The section box lists the favourites after the sections.
    const auto sectionId = sectionBox.getSelectedId();
    filter.section = sectionId >= 2 && sectionId < favouritesId ? sectionBox.getText() : juce::String();
    filter.variant = variantBox.getSelectedId() == 2 ? "Wet" : (variantBox.getSelectedId() == 3 ? "Dry" : "");
    filter.favouritesOnly = favouritesOnly();
    filter.groupExpanded = groupExpanded;
    if (filtersByFit())
        filter.fits = [matching = fitsShown, key = fitsKeyButton.getToggleState(), tempo = fitsTempoButton.getToggleState(),
                       known = std::make_shared<std::map<std::pair<juce::String, juce::String>, bool>>()] (const Pack& p, const Sound& s)
        {
            if (tempo && ! matching.fitsTempo (s))
                return false;
            if (! key)
                return true;
            // The same few keys come back across a library: each sound's key with its pack's is read once.
            const auto [at, added] = known->try_emplace ({ s.key, p.key }, false);
            if (added)
                at->second = matching.fitsKey (p, s);
            return at->second;
        };
    return filter;
}

void SoundsPanel::setFits (bool key, bool tempo)
{
    fitsKeyButton.setToggleState (key && fitsKeyButton.isEnabled(), juce::dontSendNotification);
    fitsTempoButton.setToggleState (tempo, juce::dontSendNotification);
    applyFilters();
}

void SoundsPanel::followFits()
{
    if (! filtersByFit())
        return;
    const auto now = previews.matching();
    if (now.bpm != fitsShown.bpm || now.projectKey != fitsShown.projectKey)
        applyFilters();
}

void SoundsPanel::indexPack (const Pack& p)
{
    if (const auto* list = session.soundsOf (p.id))
        search.setPack (p, *list);
}

void SoundsPanel::indexLibrary()
{
    // Packs no longer owned go; owned packs not indexed yet join (a pack's new list arrives
    // through soundsRead).
    juce::StringArray ids;
    for (const auto& p : session.library())
        ids.add (p.id);
    search.retainPacks (ids);
    for (const auto& p : session.library())
        if (! search.hasPack (p.id))
            indexPack (p);
}

void SoundsPanel::soundsRead (const juce::String& packId)
{
    for (const auto& p : session.library())
        if (p.id == packId)
            indexPack (p);

    if (acrossPacks())
        applyFilters();
}

void SoundsPanel::libraryRead()
{
    forgetDiskFacts();
    indexLibrary();
    if (acrossPacks())
        applyFilters();
}

void SoundsPanel::connectivityChanged()
{
    // Rows not on disk are dimmed while the service cannot be reached.
    forgetDiskFacts();
    table.repaint();
}

void SoundsPanel::favouritesChanged()
{
    if (favouritesOnly())
        applyFilters();
    table.repaint();
    showSaveFailures();
}

void SoundsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showSaveFailures();
}

void SoundsPanel::showSaveFailures()
{
    const auto& stars = session.favourites.saveFailure();
    const auto& settings = SharedSettings::saveFailureOf (api.getSettings());
    const auto text = stars.failed()    ? tr (Texts::starsNotSaved, errorText (stars))
                    : settings.failed() ? tr (Texts::settingsNotSaved, errorText (settings))
                                        : juce::String();

    // Said when it starts or changes; taken back once the writes succeed again.
    if (text == saveFailureShown)
        return;
    if (text.isNotEmpty())
        showHint (text);
    else if (hint.getText() == saveFailureShown)
        showHint (defaultHint());
    saveFailureShown = text;
}
