#pragma once

#include <juce_events/juce_events.h>

#include "service/DiskUsage.h"
#include "service/DraggedFiles.h"
#include "service/Records.h"
#include "service/Session.h"

#include <functional>
#include <memory>
#include <optional>

// What the sounds of My library and their matched copies take on disk, for the pack a page shows,
// and freeing it, with no view. The figures are measured on a thread of this object's own and
// told on the message thread; they are measured again after a download ends, a removal or a
// clear (in any window of the process), at most one measure waiting behind the one under way.
// Removing a pack's downloaded sounds and clearing the matched copies run on that thread too.
// Only the library and the matched copies' folder in the cache are ever touched (see DiskUsage),
// and of those only the files of the pack shown (see DownloadIndex). The files handed to a host in
// a drag (see DraggedFiles), which its projects may use, stay unless the removal or the clear is
// asked to take them too. Message thread only.
class DiskSpace : private Session::Listener,
                  private SoundFiles::Listener
{
public:
    struct Figures
    {
        // The shown pack's downloaded sounds, those of every owned pack, the matched copies of the
        // shown pack and all of them.
        DiskUsage::Figures pack, all, packCopies, allCopies;
        // Of the shown pack's sounds and of all the matched copies, those handed to a host.
        DiskUsage::Figures packInProjects, copiesInProjects;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        // New figures, or a removal or a clear began or ended (see isFreeing()).
        virtual void diskSpaceChanged() = 0;
    };

    // filesRemoved: sounds or matched copies were deleted (here or in another window), so what
    // the rows last read of the disk is stale.
    DiskSpace (Session& session, std::function<void()> filesRemoved);
    // Waits for the work under way; nothing is told after.
    ~DiskSpace() override;

    void addListener (Listener* l)      { listeners.add (l); }
    void removeListener (Listener* l)   { listeners.remove (l); }

    // The pack whose figures are measured; an empty pack (a search across packs) leaves only the
    // totals. Measures again when the pack changes.
    void show (const Pack& pack);
    const Pack& shownPack() const noexcept { return pack; }

    // Measures again (the disk may have changed behind this object's back).
    void refresh();

    // The last figures measured; known() is false until the first measure of the shown pack ends.
    const Figures& figures() const noexcept { return measuredFigures; }
    bool known() const noexcept { return measuredFor.has_value() && *measuredFor == pack.id; }
    // True while a measure is under way or waiting.
    bool isMeasuring() const noexcept { return measuring; }

    // A removal or a clear is under way: neither can be asked for again until it ends.
    bool isFreeing() const noexcept { return freeing; }
    bool canRemoveSounds() const { return known() && ! freeing && pack.id.isNotEmpty() && measuredFigures.pack.files > 0; }
    bool canClearCopies() const { return known() && ! freeing && measuredFigures.allCopies.files > 0; }

    // Deletes the shown pack's downloaded sounds, after its downloads under way are stopped: the
    // pack stays in the library and its sounds download again when asked for. Those handed to a
    // host stay (every one when the record of them cannot be read), unless includingProjects.
    void removeDownloadedSounds (bool includingProjects = false);
    // Deletes every matched copy in the cache; they are rendered again when a drag needs them.
    // Those handed to a host stay, unless includingProjects.
    void clearMatchedCopies (bool includingProjects = false);

    // What the last removal or clear freed.
    const DiskUsage::Figures& lastFreed() const noexcept { return freed; }

private:
    Session& session;
    std::function<void()> filesRemoved;
    // The sound library, the matched copies' folder and the cache folder it lies in.
    const juce::File library, copies, cache;
    const DraggedFiles handedOver;
    Pack pack;
    Figures measuredFigures;
    std::optional<juce::String> measuredFor;
    bool measuring = false, measureAgain = false, freeing = false;
    DiskUsage::Figures freed;
    juce::ListenerList<Listener> listeners;

    // Files were deleted, here or in another window: the rows forget what they read of the disk
    // and the figures are measured again.
    void filesDeleted();

    // One thread: measures, removals and clears are done in the order asked.
    juce::ThreadPool pool { 1 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void measure();
    void measureEnded (const juce::String& packId, const Figures& figures);
    // Runs a removal or a clear on the thread; every window hears of it when it ends.
    void startFreeing (std::function<DiskUsage::Figures()> work);
    void tell();

    // Session::Listener
    void libraryRead() override         { refresh(); }
    void soundsRead (const juce::String&) override { refresh(); }
    // SoundFiles::Listener
    void soundFetched (const SoundFiles::Key&, bool ok, const juce::File&, const ServiceError&) override;

    JUCE_DECLARE_NON_COPYABLE (DiskSpace)
};
