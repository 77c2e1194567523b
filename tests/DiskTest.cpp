// What processes and users share on disk, and what happens when the disk refuses a write: the
// locks between processes, the settings and stars kept while their folder cannot be written.
#include "service/ApiClient.h"
#include "service/DownloadIndex.h"
#include "service/DraggedFiles.h"
#include "service/Favourites.h"
#include "service/SharedSettings.h"
#include "service/UserLock.h"
#include "platform/Folders.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
    // The helper program is looked for beside the test binary, so both must be built into the same
    // folder; the tests that use it assert that it exists before starting it.
    juce::File writer() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("divova_shared_writer"); }

    // The order of the list matters to callers: program, "--as", uid, gid, tag, count. The tag is
    // at index 4, where the drag test inserts its extra flag.
    juce::StringArray writerAs (uid_t uid, gid_t gid, const juce::String& tag, int count)
    {
        return { writer().getFullPathName(), "--as", juce::String ((int) uid), juce::String ((int) gid), tag, juce::String (count) };
    }

    // The folder itself is changed first, then what lies below it. Links are neither followed nor
    // resolved: lchown changes the link itself, so nothing outside the folder changes owner.
    void chownAll (const juce::File& folder, uid_t uid, gid_t gid)
    {
        ::chown (folder.getFullPathName().toRawUTF8(), uid, gid);
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            ::lchown (f.getFullPathName().toRawUTF8(), uid, gid);
    }

    int occurrences (const juce::String& text, const juce::String& part)
    {
        int n = 0;
        // The search resumes one character after the start of the last match, so overlapping
        // matches count too: "aa" is found twice in "aaa".
        for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
            ++n;
        return n;
    }
}

TEST (UserLocks, ALockIsHeldAgainstEveryOtherHolderAndOneThatCannotBeTakenSaysSo)
{
    // TemporaryFile only picks an unused name. It serves here as a folder that does not exist yet,
    // so taking the first lock also depends on that folder being made.
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto lockFile = UserLock::besides (folder.getChildFile ("library.settings"));
    EXPECT_EQ (lockFile.getFileName(), "library.settings.lock");

    {
        const UserLock::Held first (lockFile);
        ASSERT_TRUE (first.isLocked()) << first.error();

        // Another holder in this process, as another client or another thread would be, waits
        // and gives up.
        const auto started = juce::Time::getMillisecondCounter();
        const UserLock::Held second (lockFile, 100);
        EXPECT_FALSE (second.isLocked());
        EXPECT_NE (second.error(), 0);
        // The wait is limited to 100 ms; the bound of 90 leaves room for coarse timers. The
        // counter is unsigned, so the difference holds even if it wraps in between.
        EXPECT_GE (juce::Time::getMillisecondCounter() - started, 90u);
    }
    // With a timeout of 0 there is no waiting for a release: this succeeds only if the end of the
    // block above has already freed the lock.
    EXPECT_TRUE (UserLock::Held (lockFile, 0).isLocked()) << "released with its holder";

    // A lock file that cannot be made is no lock.
    ASSERT_TRUE (folder.getChildFile ("blocked").replaceWithText ("a file where a folder should be"));
    // A path that leads through a regular file cannot be opened by anyone, root included, so this
    // fails whoever runs the tests.
    const UserLock::Held impossible (UserLock::besides (folder.getChildFile ("blocked/favourites.json")));
    EXPECT_FALSE (impossible.isLocked());
    EXPECT_NE (impossible.error(), 0);
    // The destructor of TemporaryFile removes a file or an empty folder only, so the contents have
    // to go first.
    folder.deleteRecursively();
}

// Another user ran the program first, and left whatever a run leaves behind; then two processes
// of this user write their settings and stars at once: none is lost.
TEST (SharedFiles, ProcessesOfAUserWhoDidNotRunFirstKeepEachOthersSettingsAndStars)
{
    // Only root may give files to other users and start processes under their ids.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the writers as two other users";
    ASSERT_TRUE (writer().existsAsFile());

    constexpr uid_t firstUid = 65533;          // whoever ran first
    constexpr uid_t uid = 65534;               // nobody
    constexpr gid_t gid = 65534;
    {
        // This home belongs to the first user alone and ends with the block. What that run leaves
        // can hinder the later writers only if it lies outside the home.
        TempHome first;
        chownAll (first.home(), firstUid, gid);
        juce::ChildProcess run;
        // The flags of 0 ask for no output pipes, so a child cannot stall on a full pipe that
        // nobody reads.
        ASSERT_TRUE (run.start (writerAs (firstUid, gid, "first", 1), 0));
        ASSERT_TRUE (run.waitForProcessToFinish (30000));
        ASSERT_EQ (run.getExitCode(), 0u);
    }

    TempHome home;
    // The test runs as root and so owns the new home; without this the writers could not write in
    // it.
    chownAll (home.home(), uid, gid);
    constexpr int count = 100;
    const juce::StringArray tags { "a", "b", "c", "d" };
    juce::OwnedArray<juce::ChildProcess> writers;
    // All four are started before any is waited for. Waiting inside this loop would run them one
    // after another, and no two would ever compete for the files.
    for (const auto& tag : tags)
        ASSERT_TRUE (writers.add (new juce::ChildProcess())->start (writerAs (uid, gid, tag, count), 0));
    for (auto* w : writers)
    {
        ASSERT_TRUE (w->waitForProcessToFinish (60000));
        EXPECT_EQ (w->getExitCode(), 0u);
    }

    const auto settingsFile = Folders::sessionSettingsFile();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Both objects are created after the writers have ended, so they show what reached the disk.
    const juce::PropertiesFile settings (settingsFile, options);
    const Favourites stars;
    int lostSettings = 0, lostStars = 0;
    for (const auto& tag : tags)
        for (int i = 0; i < count; ++i)
        {
            // The tag keeps the writers' keys apart: for tag "b" and 7, the key "b7" must hold "7"
            // and the star is "Sound 7.wav" under "b". A lost key reads as an empty string, which
            // equals no number.
            lostSettings += settings.getValue (tag + juce::String (i)) == juce::String (i) ? 0 : 1;
            lostStars += stars.contains (tag, "Sound " + juce::String (i) + ".wav") ? 0 : 1;
        }
    EXPECT_EQ (lostSettings, 0) << "of " << tags.size() * count;
    EXPECT_EQ (lostStars, 0) << "of " << tags.size() * count;

    // Their lock is theirs: beside their settings, owned by them.
    struct stat info {};
    // The struct starts zeroed, so if stat fails the owner reads as 0, and the next check fails as
    // well.
    EXPECT_EQ (::stat (UserLock::besides (settingsFile).getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, uid);
}

// The same for the files handed over in drags and the library's download index: two processes of
// a user who did not run first each record their own, at once, and every one of them stays.
TEST (SharedFiles, ProcessesOfAUserWhoDidNotRunFirstKeepEachOthersDraggedFilesAndDownloads)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the writers as two other users";
    ASSERT_TRUE (writer().existsAsFile());

    constexpr uid_t firstUid = 65533;
    constexpr uid_t uid = 65534;
    constexpr gid_t gid = 65534;
    // The lambda needs no capture for gid, because it is a constexpr constant.
    const auto dragging = [] (uid_t as, const juce::String& tag, int count)
    {
        auto args = writerAs (as, gid, tag, count);
        // Index 4 is just before the tag, which gives: program, "--as", uid, gid, "--dragged",
        // tag, count.
        args.insert (4, "--dragged");
        return args;
    };
    {
        TempHome first;
        chownAll (first.home(), firstUid, gid);
        juce::ChildProcess run;
        ASSERT_TRUE (run.start (dragging (firstUid, "first", 1), 0));
        ASSERT_TRUE (run.waitForProcessToFinish (30000));
        ASSERT_EQ (run.getExitCode(), 0u);
    }

    TempHome home;
    chownAll (home.home(), uid, gid);
    constexpr int count = 150;
    const juce::StringArray tags { "a", "b" };
    juce::OwnedArray<juce::ChildProcess> writers;
    for (const auto& tag : tags)
        ASSERT_TRUE (writers.add (new juce::ChildProcess())->start (dragging (uid, tag, count), 0));
    for (auto* w : writers)
    {
        ASSERT_TRUE (w->waitForProcessToFinish (60000));
        EXPECT_EQ (w->getExitCode(), 0u);
    }

    const auto library = home.home().getChildFile ("library");
    const auto dragged = DraggedFiles().read();
    // A list that could not be read stops the test here, instead of being dereferenced below or
    // counted as 300 lost entries.
    ASSERT_TRUE (dragged.has_value());
    int lostDragged = 0, lostDownloads = 0;
    for (const auto& tag : tags)
        for (int i = 0; i < count; ++i)
        {
            // This path has to match the one the writer records: library, then the tag as a
            // folder, then the numbered file. The tag is also the owner expected from the index.
            const auto file = library.getChildFile (tag).getChildFile ("Sound " + juce::String (i) + ".wav");
            lostDragged += dragged->count (file.getFullPathName()) > 0 ? 0 : 1;
            lostDownloads += DownloadIndex::ownerOf (library, file) == tag ? 0 : 1;
        }
    EXPECT_EQ (lostDragged, 0) << "of " << tags.size() * count;
    EXPECT_EQ (lostDownloads, 0) << "of " << tags.size() * count;
}

// The settings folder cannot be written into: a star and a setting still show, the failure is
// logged once and told, and everything changed meanwhile is written once the folder can be.
TEST (SharedFiles, StarsAndSettingsThatCannotBeWrittenAreKeptUntilTheyCanBe)
{
    TempHome home;
    const auto settingsFile = Folders::sessionSettingsFile();
    const auto folder = settingsFile.getParentDirectory();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

    Favourites favourites;
    SharedSettings settings (settingsFile, options);
    // This first save happens while the folder is still writable. It puts on disk a star and a
    // language that are removed later, so that removals are tested as well as additions.
    ASSERT_TRUE (favourites.set ("p1", "Before.wav", true));
    settings.setValue ("lang", "fr");
    ASSERT_FALSE (settings.hasUnsaved());

    {
        // A read-only mount refuses root too, which plain permission bits would not. It lasts
        // until the end of this block.
        const auto readOnly = MountedFolder::readOnly (folder);
        SKIP_UNLESS_MOUNTED (readOnly);

        for (const auto* path : { "One.wav", "Two.wav" })
        {
            EXPECT_FALSE (favourites.set ("p1", path, true)) << path;
            EXPECT_TRUE (favourites.contains ("p1", path)) << path;
        }
        // Taking a star away is a change like any other: it shows at once in this object, though
        // the file still has the star.
        EXPECT_FALSE (favourites.set ("p1", "Before.wav", false));
        EXPECT_FALSE (favourites.contains ("p1", "Before.wav"));
        settings.setValue ("artist_name", "Ana");
        settings.setValue ("sync", true);
        settings.removeValue ("lang");

        EXPECT_EQ (favourites.saveFailure().kind, ServiceError::Kind::notWritable);
        EXPECT_EQ (favourites.saveFailure().folder, folder);
        EXPECT_EQ (settings.saveFailure().logText(), "Cannot write into " + folder.getFullPathName() + ".");
        EXPECT_TRUE (favourites.hasUnsaved());
        EXPECT_TRUE (settings.hasUnsaved());
        EXPECT_EQ (settings.getValue ("artist_name"), "Ana");

        const auto log = readLog();
        // Three star changes and three setting changes have failed by now, yet each kind of
        // failure may appear in the log only once.
        EXPECT_EQ (occurrences (log, "favourites not saved: Cannot write into " + folder.getFullPathName() + "."), 1) << log;
        EXPECT_EQ (occurrences (log, "settings not saved: Cannot write into " + folder.getFullPathName() + "."), 1) << log;

        // Nothing of it is on disk.
        EXPECT_FALSE (Favourites().contains ("p1", "One.wav"));
        // A new object reads the file, so it still sees the old star that the long-lived object
        // has already dropped.
        EXPECT_TRUE (Favourites().contains ("p1", "Before.wav"));
    }

    // Writable again: the next change takes the earlier ones with it.
    EXPECT_TRUE (favourites.set ("p1", "Three.wav", true));
    settings.setValue ("theme", "dark");
    EXPECT_FALSE (favourites.saveFailure().failed());
    EXPECT_FALSE (settings.saveFailure().failed());
    EXPECT_FALSE (favourites.hasUnsaved());
    EXPECT_FALSE (settings.hasUnsaved());

    // Fresh objects again, so that the checks below rest on the file and not on what the first two
    // hold in memory.
    const Favourites again;
    for (const auto* path : { "One.wav", "Two.wav", "Three.wav" })
        EXPECT_TRUE (again.contains ("p1", path)) << path;
    EXPECT_FALSE (again.contains ("p1", "Before.wav"));
    const juce::PropertiesFile reread (settingsFile, options);
    EXPECT_EQ (reread.getValue ("artist_name"), "Ana");
    EXPECT_TRUE (reread.getBoolValue ("sync"));
    EXPECT_EQ (reread.getValue ("theme"), "dark");
    // The removal made during the failure must win over the "fr" that was saved before it.
    EXPECT_FALSE (reread.containsKey ("lang"));
    const auto log = readLog();
    EXPECT_TRUE (log.contains ("favourites saved again"));
    EXPECT_TRUE (log.contains ("settings saved again"));
}

// The disk under the settings is full: the lock is taken, the write fails, and it is told as a
// full disk; the star is written once there is room.
TEST (SharedFiles, AStarThatFindsTheDiskFullIsToldAsSuchAndWrittenOnceThereIsRoom)
{
    TempHome home;
    const auto settingsFile = Folders::sessionSettingsFile();
    const auto folder = settingsFile.getParentDirectory();
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    Favourites favourites;
    SharedSettings settings (settingsFile, options);
    {
        // The mount covers the settings folder with 65536 bytes of space, enough for sixteen
        // blocks of the filler.
        const auto disk = MountedFolder::small (folder, 64 * 1024);
        SKIP_UNLESS_MOUNTED (disk);
        {
            juce::FileOutputStream filler (folder.getChildFile ("filler"));
            const std::string block (4096, 'f');
            // The stream buffers small writes, so one can report success after the disk is full;
            // the flush pushes each block out. The limit on the position ends the loop in any
            // case, after 256 blocks or 1 MiB, far more than the mount holds.
            while (filler.write (block.data(), block.size()) && filler.getPosition() < 1024 * 1024)
                filler.flush();
        }

        EXPECT_FALSE (favourites.set ("p1", "Full.wav", true));
        EXPECT_TRUE (favourites.contains ("p1", "Full.wav"));
        // The kind must differ from the notWritable of a read-only folder, since the remedy for
        // the user is another.
        EXPECT_EQ (favourites.saveFailure().kind, ServiceError::Kind::diskFull) << favourites.saveFailure().logText();
        settings.setValue ("artist_name", "Ana");
        EXPECT_EQ (settings.saveFailure().kind, ServiceError::Kind::diskFull) << settings.saveFailure().logText();
        EXPECT_TRUE (readLog().contains ("favourites not saved: Not enough space on the disk."));
    }

    // The small mount is gone, so this save has room and must carry "Full.wav" along with the new
    // star.
    EXPECT_TRUE (favourites.set ("p1", "Room.wav", true));
    settings.setValue ("sync", true);
    EXPECT_FALSE (settings.hasUnsaved());
    const Favourites again;
    EXPECT_TRUE (again.contains ("p1", "Full.wav"));
    EXPECT_TRUE (again.contains ("p1", "Room.wav"));
    EXPECT_EQ (juce::PropertiesFile (settingsFile, options).getValue ("artist_name"), "Ana");
}
