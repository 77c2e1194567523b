#pragma once

#include "service/Records.h"
#include "service/SoundFiles.h"
#include "stretch/Matching.h"
#include "stretch/Waveforms.h"
#include "ui/SoundRow.h"
#include "ui/SoundRowPainter.h"

#include <map>

class MatchedRenders;
class PreviewController;
class Session;

// What the rows of the sounds table show beside their own fields, with no view: played, matched,
// downloading, on disk, starred, the key's move, the waveform. What was read of the disk is kept
// until a download, a render, a change of the matching or of the library: painting a row never
// asks the disk again. A sound on disk gets its waveform from Waveforms, which reads it in the
// background; its rows take it up when it arrives.
class SoundLooks : private Waveforms::Listener
{
public:
    SoundLooks (Session& session, PreviewController& previews, MatchedRenders& renders);
    ~SoundLooks() override;

    // A sound's waveform arrived and its rows show it: they are to be painted again.
    std::function<void()> onWaveform;

    // pack: the one the row's sound belongs to.
    SoundRowPainter::Look lookOf (const SoundRow& row, const Pack& pack) const;
    bool isLocal (const SoundRow& row, const Pack& pack) const;
    // What the row says to assistive technologies: name, take, pack (withPack), section, length,
    // on disk or not, playing.
    juce::String describe (const SoundRow& row, const Pack& pack, bool withPack) const;

    // What the rows show of the disk is read again as they are next painted.
    void forget();
    // A download of the sound ended: a new copy's waveform is read from it again.
    void downloaded (const juce::File& sound);
    // The previews' matching may have changed: the matched copies' names follow it.
    void followMatching();

private:
    Session& session;
    PreviewController& previews;
    MatchedRenders& renders;

    struct DiskFacts
    {
        bool onDisk = false;
        juce::File copy;   // the matched copy a drag would carry, invalid when none
        juce::File file;
        std::shared_ptr<const PeakSummary> waveform;
    };
    mutable std::map<SoundFiles::Key, DiskFacts> diskFacts;
    Matching shownMatching;
    const DiskFacts& factsOf (const SoundRow& row, const Pack& pack) const;

    // Shared by the windows of the process.
    juce::SharedResourcePointer<Waveforms> waveforms;
    static std::shared_ptr<const PeakSummary> kept (const PeakSummary* summary);
    void waveformReady (const juce::File& sound) override;

    JUCE_DECLARE_NON_COPYABLE (SoundLooks)
};
