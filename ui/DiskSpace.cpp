#include "ui/DiskSpace.h"
#include "platform/Folders.h"
#include "service/ApiClient.h"
#include "service/DownloadIndex.h"
#include "service/KeptLibrary.h"
#include "service/SoundPaths.h"
#include "stretch/MatchedRenders.h"

#include <map>
#include <set>

namespace
{
    // The DiskSpace objects of the process, one per sounds page: a removal in one window makes
    // the others forget what they read of the disk. Message thread only.
    juce::Array<DiskSpace*>& everyDiskSpace()
    {
        static juce::Array<DiskSpace*> spaces;
        return spaces;
    }

    // A pack and its sounds as the session knows them; a pack whose list is not known yet has its
    // list read from the kept copy on the thread.
    struct PackSounds
    {
        Pack pack;
        bool known = false;
        juce::Array<Sound> sounds;

        juce::Array<Sound> list (const juce::File& keptFolder) const
        {
            if (known)
                return sounds;
            juce::Array<Sound> kept;
            KeptLibrary (keptFolder).readSounds (pack.id, kept);
            return kept;
        }
    };

    PackSounds soundsOf (const Session& session, const Pack& pack)
    {
        PackSounds p;
        p.pack = pack;
        if (const auto* list = session.soundsOf (pack.id))
        {
            p.known = true;
            p.sounds = *list;
        }
        return p;
    }

    // The pack's listed sounds on disk: its own files, plain files of its folder.
    juce::Array<juce::File> filesOnDisk (const juce::File& library, const Pack& pack, const juce::Array<Sound>& sounds)
    {
        juce::Array<juce::File> found;
        const auto folder = SoundPaths::packFolder (library, pack);
        for (const auto& s : sounds)
            if (const auto file = SoundPaths::localFile (library, pack, s);
                file != juce::File() && file.existsAsFile() && ! file.isSymbolicLink() && file.isAChildOf (folder))
                found.add (file);
        return found;
    }

    void count (DiskUsage::Figures& figures, const juce::File& file)
    {
        ++figures.files;
        figures.bytes += file.getSize();
    }

    // The folder of a pack's matched copies (see MatchedRenders::copyFor).
    juce::File copiesOf (const juce::String& packId)
    {
        return MatchedRenders::copyFor (packId, "sound", 0.0, {}).getParentDirectory();
    }
}

DiskSpace::DiskSpace (Session& shared, std::function<void()> removed)
    : session (shared), filesRemoved (std::move (removed)),
      library (Folders::soundLibrary()), copies (MatchedRenders::folder()), cache (ApiClient::supportFolder ("Caches"))
{
    everyDiskSpace().add (this);
    session.addListener (this);
    session.files.addListener (this);
}

DiskSpace::~DiskSpace()
{
    *alive = false;
    session.files.removeListener (this);
    session.removeListener (this);
    everyDiskSpace().removeFirstMatchingValue (this);
    pool.removeAllJobs (true, 10000);
}

void DiskSpace::show (const Pack& p)
{
    if (p.id == pack.id)
        return;
    pack = p;
    refresh();
    // The bar shows what fits the new pack (or the totals) at once; its figures follow.
    tell();
}

void DiskSpace::refresh()
{
    // One measure at a time, and at most one waiting: the one waiting sees every change asked
    // about meanwhile.
    if (measuring)
    {
        measureAgain = true;
        return;
    }
    measure();
}

void DiskSpace::measure()
{
    measuring = true;
    measureAgain = false;

    juce::Array<PackSounds> owned;
    for (const auto& p : session.library())
        owned.add (soundsOf (session, p));
    const auto shown = soundsOf (session, pack);
    const auto shownCopies = pack.id.isNotEmpty() ? copiesOf (pack.id) : juce::File();

    pool.addJob ([this, flag = alive, owned, shown, shownCopies, library = library, copies = copies, keptFolder = session.kept.folder,
                  handedOver = handedOver]
    {
        // A record that cannot be read leaves any file possibly in a project.
        const auto dragged = handedOver.read();
        const auto inProject = [&dragged] (const juce::File& f) { return ! dragged || dragged->count (f.getFullPathName()) > 0; };

        Figures figures;
        if (shown.pack.id.isNotEmpty())
            for (const auto& file : filesOnDisk (library, shown.pack, shown.list (keptFolder)))
            {
                count (figures.pack, file);
                if (inProject (file))
                    count (figures.packInProjects, file);
            }

        // Packs of the same name share a folder, and files from before the download index count
        // for each of them: every file counts once in all, the shown pack's among them even when
        // the library no longer lists it.
        std::set<juce::String> counted;
        auto add = [&] (const PackSounds& p)
        {
            for (const auto& file : filesOnDisk (library, p.pack, p.list (keptFolder)))
                if (counted.insert (file.getFullPathName()).second)
                    count (figures.all, file);
        };
        for (const auto& p : owned)
            add (p);
        if (shown.pack.id.isNotEmpty())
            add (shown);

        figures.allCopies = DiskUsage::filesIn (copies);
        if (shownCopies != juce::File())
            figures.packCopies = DiskUsage::filesIn (shownCopies);
        if (! dragged)
            figures.copiesInProjects = figures.allCopies;
        else
            for (const auto& path : *dragged)
                if (const juce::File file (path); file.isAChildOf (copies) && file.existsAsFile() && ! file.isSymbolicLink())
                    count (figures.copiesInProjects, file);

        juce::MessageManager::callAsync ([this, flag, id = shown.pack.id, figures]
        {
            if (*flag)
                measureEnded (id, figures);
        });
    });
}

void DiskSpace::measureEnded (const juce::String& packId, const Figures& figures)
{
    measuring = false;
    measuredFigures = figures;
    measuredFor = packId;
    if (measureAgain)
        measure();
    tell();
}

void DiskSpace::removeDownloadedSounds (bool includingProjects)
{
    if (! canRemoveSounds())
        return;

    // The pack's downloads under way stop first, their part files with them.
    const auto target = soundsOf (session, pack);
    for (const auto& s : target.sounds)
        if (const SoundFiles::Key key { pack.id, s.path }; session.files.isFetching (key))
            session.files.cancel (key);

    startFreeing ([target, library = library, keptFolder = session.kept.folder, handedOver = handedOver, includingProjects]
    {
        // A sound a host was handed may be in one of its projects.
        auto sounds = target.list (keptFolder);
        if (! includingProjects)
        {
            // When the record cannot be read, every sound stays.
            const auto dragged = handedOver.read();
            sounds.removeIf ([&] (const Sound& s) { return ! dragged || dragged->count (SoundPaths::localFile (library, target.pack, s).getFullPathName()) > 0; });
        }
        const auto removed = DiskUsage::removeDownloadedSounds (library, target.pack, sounds);
        DownloadIndex::forgetMissing (library, target.pack.id);
        return removed;
    });
}

void DiskSpace::clearMatchedCopies (bool includingProjects)
{
    if (! canClearCopies())
        return;
    startFreeing ([copies = copies, cache = cache, handedOver = handedOver, includingProjects]
    {
        // When the record cannot be read, every copy stays.
        const auto dragged = includingProjects ? std::optional (std::set<juce::String>()) : handedOver.read();
        return DiskUsage::clearFolder (cache, copies, [&dragged] (const juce::File& f) { return ! dragged || dragged->count (f.getFullPathName()) > 0; });
    });
}

void DiskSpace::startFreeing (std::function<DiskUsage::Figures()> work)
{
    freeing = true;
    freed = {};
    tell();
    pool.addJob ([this, flag = alive, work = std::move (work)]
    {
        const auto result = work();
        juce::MessageManager::callAsync ([this, flag, result]
        {
            if (! *flag)
                return;
            freeing = false;
            freed = result;
            // Every window's rows and figures, this one's among them.
            for (auto* space : juce::Array<DiskSpace*> (everyDiskSpace()))
                space->filesDeleted();
        });
    });
}

void DiskSpace::filesDeleted()
{
    if (filesRemoved != nullptr)
        filesRemoved();
    refresh();
    tell();
}

void DiskSpace::soundFetched (const SoundFiles::Key&, bool ok, const juce::File&, const ServiceError&)
{
    if (ok)
        refresh();
}

void DiskSpace::tell()
{
    listeners.call ([] (Listener& l) { l.diskSpaceChanged(); });
}
