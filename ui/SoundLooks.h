#pragma once

#include "service/Records.h"
#include "service/SoundFiles.h"
#include "stretch/Matching.h"
#include "ui/SoundRow.h"
#include "ui/SoundRowPainter.h"

#include <map>

class MatchedRenders;
class PreviewController;
class Session;

// What the rows of the sounds table show beside their own fields, with no view: played, matched,
// downloading, on disk, starred, the key's move. What was read of the disk is kept until a
// download, a render, a change of the matching or of the library: painting a row never asks the
// disk again.
class SoundLooks
{
public:
    SoundLooks (Session& session, PreviewController& previews, MatchedRenders& renders);

    // pack: the one the row's sound belongs to.
    SoundRowPainter::Look lookOf (const SoundRow& row, const Pack& pack) const;
    bool isLocal (const SoundRow& row, const Pack& pack) const;
    // What the row says to assistive technologies: name, take, pack (withPack), section, length,
    // on disk or not, playing.
    juce::String describe (const SoundRow& row, const Pack& pack, bool withPack) const;

    // What the rows show of the disk is read again as they are next painted.
    void forget();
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
    };
    mutable std::map<SoundFiles::Key, DiskFacts> diskFacts;
    Matching shownMatching;
    const DiskFacts& factsOf (const SoundRow& row, const Pack& pack) const;

    JUCE_DECLARE_NON_COPYABLE (SoundLooks)
};
