/*
 * Gathers what a row shows from the previews, the session and the disk. lookOf() and describe()
 * get a sound's disk facts through factsOf(), which reads them once and keeps them in diskFacts;
 * playing, fetching and starred are asked afresh at each call. forget() empties that store, and
 * downloaded() and followMatching() call it when the facts no longer hold. waveformReady() only
 * fills in the waveform of facts already kept.
 */
#include "ui/SoundLooks.h"
#include "service/ApiClient.h"
#include "service/Session.h"
#include "stretch/MatchedRenders.h"
#include "ui/PreviewController.h"
#include "ui/Strings.h"

SoundLooks::SoundLooks (Session& shared, PreviewController& preview, MatchedRenders& matched)
    : session (shared), previews (preview), renders (matched)
{
    waveforms->addListener (this);
}

SoundLooks::~SoundLooks()
{
    // Waveforms is shared and can outlive this object, so it must not keep a pointer to it.
    waveforms->removeListener (this);
}

// An empty summary comes out as null, like a missing one.
std::shared_ptr<const PeakSummary> SoundLooks::kept (const PeakSummary* summary)
{
    // A copy of its own: Waveforms may forget its summaries while a look still holds one.
    return summary != nullptr && ! summary->isEmpty() ? std::make_shared<const PeakSummary> (*summary) : nullptr;
}

// The reference stays good while other sounds are added, since a std::map does not move its
// entries, but not past forget(). The map is mutable so that the const painting calls can fill it.
const SoundLooks::DiskFacts& SoundLooks::factsOf (const SoundRow& row, const Pack& pack) const
{
    const SoundFiles::Key k { row.packId, row.path };
    if (const auto known = diskFacts.find (k); known != diskFacts.end())
        return known->second;

    const auto file = session.api.localFileFor (pack, row);
    DiskFacts facts;
    facts.onDisk = file.existsAsFile();
    facts.copy = previews.matching().copyFor (pack, row, file);
    facts.file = file;
    // Null while the peaks are not there yet; waveformReady() puts them in later.
    if (facts.onDisk)
        facts.waveform = kept (waveforms->find (file));
    return diskFacts.emplace (k, facts).first->second;
}

bool SoundLooks::isLocal (const SoundRow& row, const Pack& pack) const
{
    return factsOf (row, pack).onDisk;
}

SoundRowPainter::Look SoundLooks::lookOf (const SoundRow& r, const Pack& pack) const
{
    SoundRowPainter::Look look;
    if (r.group)
        return look;

    const SoundFiles::Key k { r.packId, r.path };
    const auto& facts = factsOf (r, pack);
    look.playing = previews.isPlaying (k);
    look.progress = look.playing ? previews.player.previewProgress() : 0.0;
    look.fetching = session.files.isFetching (k);
    look.share = session.files.progressOf (k);
    look.onDisk = facts.onDisk;
    // Either the preview is being matched or the copy for a drag is being rendered. No copy wanted
    // means an invalid File, which is not asked about.
    look.matching = previews.matchingKey() == k || (facts.copy != juce::File() && renders.isRendering (facts.copy));
    look.starred = session.favourites.contains (r.packId, r.path);
    // Offline, a sound neither here nor on its way cannot be had.
    look.dimmed = session.isOffline() && ! look.fetching && ! look.onDisk;
    look.interval = MusicalKey::intervalText (previews.matching().semitonesFor (pack, r));
    look.packName = pack.name;
    look.waveform = facts.waveform;
    return look;
}

juce::String SoundLooks::describe (const SoundRow& r, const Pack& pack, bool withPack) const
{
    using namespace SoundColumn;
    if (r.group)
        return "Ad-libs (" + juce::String (r.size) + ")";

    // Read out as the columns show it: the wet and the dry take of a layer are two rows.
    juce::StringArray parts { SoundRowPainter::cellText (r, name), r.version, withPack ? pack.name : juce::String(),
                              SoundRowPainter::cellText (r, section), SoundRowPainter::formatDuration (r.duration) };
    // Without this a sound with no version, or a call without the pack, would leave two commas in
    // a row.
    parts.removeEmptyStrings();
    const SoundFiles::Key key { r.packId, r.path };
    parts.add (session.files.isFetching (key) ? tr (Texts::downloadingState) : (isLocal (r, pack) ? tr (Texts::onDisk) : tr (Texts::notDownloaded)));
    if (previews.isPlaying (key))
        parts.add (tr (Texts::playingState));
    return parts.joinIntoString (", ");
}

void SoundLooks::forget()
{
    diskFacts.clear();
}

void SoundLooks::downloaded (const juce::File& sound)
{
    // Clearing the facts alone is not enough: factsOf() would ask Waveforms again and could get
    // the old file's peaks.
    waveforms->forgetIfChanged (sound);
    forget();
}

void SoundLooks::waveformReady (const juce::File& sound)
{
    // The rows of that sound take it up without asking the disk again.
    bool shown = false;
    for (auto& [key, facts] : diskFacts)
    {
        // No stop at the first match: more than one key may lead to the same file.
        if (! facts.onDisk || facts.file != sound)
            continue;
        facts.waveform = kept (waveforms->find (sound));
        shown = true;
    }
    // Told once, after the loop, and only when a kept row took the waveform up.
    if (shown && onWaveform != nullptr)
        onWaveform();
}

void SoundLooks::followMatching()
{
    const auto now = previews.matching();
    // Compared field by field, so that a call that changes nothing leaves the disk facts in place.
    if (now.sync != shownMatching.sync || now.bpm != shownMatching.bpm || now.projectKey != shownMatching.projectKey
        || now.shape != shownMatching.shape)
        forget();
    shownMatching = now;
}
