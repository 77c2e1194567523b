/*
 * Keeps a growing set of absolute paths as the "files" array of a JSON file. Both read() and add()
 * go through readInto(), which fills a set and says whether the file was usable. add() does so
 * while holding the lock, merges its own paths into the set and replaces the file whole. The
 * object caches no paths, so each query parses the file again.
 */
#include "service/DraggedFiles.h"

#include "platform/Folders.h"
#include "service/Json.h"
#include "service/DiskFault.h"
#include "service/KeptLibrary.h"
#include "service/ServiceLog.h"
#include "service/UserLock.h"

#include <atomic>

namespace
{
    // A record not written for want of its lock is told once while it goes on.
    std::atomic<bool> lockFailureTold { false };
}

DraggedFiles::DraggedFiles (juce::File where) : file (std::move (where)) {}

juce::File DraggedFiles::defaultFile()
{
    return Folders::sessionSettingsFile().getSiblingFile ("dragged.json");
}

bool DraggedFiles::readInto (const juce::File& from, std::set<juce::String>& into)
{
    const auto json = Json::parse (from);
    const auto* list = json.getProperty ("files", {}).getArray();
    // A missing or zero-length file is an empty record, so the first add() can go ahead; other
    // content without a "files" array gives false.
    if (list == nullptr)
        return ! from.exists() || from.getSize() == 0;
    for (const auto& path : *list)
        if (const auto text = path.toString(); juce::File::isAbsolutePath (text))
            into.insert (text);
    return true;
}

std::optional<std::set<juce::String>> DraggedFiles::read() const
{
    std::set<juce::String> paths;
    if (! readInto (file, paths))
        return std::nullopt;
    return paths;
}

bool DraggedFiles::add (const juce::StringArray& paths)
{
    // Between this process's threads too: each taking of the lock opens its file anew.
    const UserLock::Held locked (UserLock::besides (file));
    if (! locked.isLocked())
    {
        if (! lockFailureTold.exchange (true))
            ServiceLog::append ("dragged files not recorded: "
                                + DiskFault::fromErrno (locked.error(), DiskFault::nearestExisting (file.getParentDirectory()),
                                                        ServiceError::During::request).logText()
                                + " (their lock could not be taken)");
        return false;
    }
    if (lockFailureTold.exchange (false))
        ServiceLog::append ("dragged files recorded again");

    std::set<juce::String> current;
    if (! readInto (file, current))
    {
        const auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + " (unreadable "
                                                + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ").json");
        // When the rename fails, nothing is written and the unreadable file stays in place. When
        // it succeeds, current is still empty, so the new record starts with this drag's paths
        // alone.
        if (! Folders::replaceFile (file, aside))
            return false;
    }

    auto changed = false;
    // The insert stands before the || so that it runs for each absolute path. With A known and B
    // and C new, the reverse order would stop inserting after B and lose C.
    for (const auto& p : paths)
        if (juce::File::isAbsolutePath (p))
            changed = current.insert (p).second || changed;
    if (! changed)
        return true;

    juce::Array<juce::var> list;
    for (const auto& p : current)
        list.add (p);
    auto* root = new juce::DynamicObject();
    root->setProperty ("files", list);
    return KeptLibrary::replaceAtomically (file, Json::toString (juce::var (root), false));
}
