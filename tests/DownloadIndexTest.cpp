// Which pack a downloaded file of the library belongs to, when packs of the same name share a
// folder: the index kept beside the sounds, as it is read again after a restart, and without it.
#include "service/DownloadIndex.h"
#include "service/DraggedFiles.h"
#include "service/SoundPaths.h"
#include "service/UserLock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    struct SameNamedPacks : ::testing::Test
    {
        TempHome home;
        juce::File library = home.home().getChildFile ("Music/library");
        Pack a = pack ("soul-a"), b = pack ("soul-b");
        Sound lead = sound ("Verse/Lead Wet.wav");

        static Pack pack (const char* id)
        {
            Pack p;
            p.id = id;
            p.name = "Soul";
            return p;
        }

        static Sound sound (const char* path)
        {
            Sound s;
            s.path = path;
            s.size = 100;
            return s;
        }

        juce::File fileOf (const Pack& p, const juce::File& in) const { return SoundPaths::localFile (in, p, lead); }
        juce::File fileOf (const Pack& p) const { return fileOf (p, library); }

        static int occurrences (const juce::String& text, const juce::String& part)
        {
            int n = 0;
            for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
                ++n;
            return n;
        }

        // A download of the pack's sound, as the client makes it: written, then recorded.
        juce::File download (const Pack& p, const juce::File& in)
        {
            const auto target = fileOf (p, in);
            target.getParentDirectory().createDirectory();
            target.replaceWithText (p.id + juce::String::repeatedString ("x", 100 - p.id.length()));
            EXPECT_TRUE (DownloadIndex::record (in, p.id, lead.path, target));
            return target;
        }
    };
}

TEST_F (SameNamedPacks, EachPackHasItsOwnFileInTheSharedFolderAfterARestartToo)
{
    const auto place = library.getChildFile ("Soul/Verse/Lead Wet.wav");
    ASSERT_EQ (SoundPaths::packFolder (library, a), SoundPaths::packFolder (library, b));
    ASSERT_EQ (fileOf (a), place);
    ASSERT_EQ (fileOf (b), place);

    // A's download takes the place; B's own copy goes beside it, and each is its own pack's.
    EXPECT_EQ (download (a, library), place);
    const auto own = fileOf (b);
    EXPECT_EQ (own, library.getChildFile ("Soul/Verse/Lead Wet (soul-b).wav"));
    EXPECT_FALSE (own.exists());
    EXPECT_EQ (download (b, library), own);
    EXPECT_EQ (fileOf (a), place);
    EXPECT_EQ (fileOf (b), own);
    EXPECT_EQ (DownloadIndex::ownerOf (library, place), "soul-a");
    EXPECT_EQ (DownloadIndex::ownerOf (library, own), "soul-b");

    // The same library read by a process that starts afresh (here: found at another place, so
    // nothing of it is known yet but what is on disk).
    const auto moved = home.home().getChildFile ("Music/moved");
    ASSERT_TRUE (library.copyDirectoryTo (moved));
    EXPECT_EQ (fileOf (a, moved), moved.getChildFile ("Soul/Verse/Lead Wet.wav"));
    EXPECT_EQ (fileOf (b, moved), moved.getChildFile ("Soul/Verse/Lead Wet (soul-b).wav"));

    // A third pack of the name is none of theirs; a pack of another name keeps its own folder.
    auto c = pack ("soul-c");
    EXPECT_EQ (fileOf (c), library.getChildFile ("Soul/Verse/Lead Wet (soul-c).wav"));
    auto other = pack ("jazz");
    other.name = "Jazz";
    EXPECT_EQ (fileOf (other), library.getChildFile ("Jazz/Verse/Lead Wet.wav"));

    // Another process's record is seen at once.
    const auto again = moved.getChildFile (".downloads.json");
    const auto text = again.loadFileAsString().replace ("soul-a", "soul-c");
    ASSERT_TRUE (again.replaceWithText (text + " "));
    EXPECT_EQ (fileOf (c, moved), moved.getChildFile ("Soul/Verse/Lead Wet.wav"));
    EXPECT_EQ (fileOf (a, moved), moved.getChildFile ("Soul/Verse/Lead Wet (soul-a).wav"));
}

TEST_F (SameNamedPacks, FilesFromBeforeTheIndexOrWithItDamagedStillCountForTheirFolder)
{
    // Downloaded before there was an index: the file counts for each pack of the folder.
    const auto place = fileOf (a);
    place.getParentDirectory().createDirectory();
    ASSERT_TRUE (place.replaceWithText ("old"));
    EXPECT_EQ (fileOf (a), place);
    EXPECT_EQ (fileOf (b), place);
    EXPECT_FALSE (DownloadIndex::fileOf (library).exists());

    // An index that cannot be read is none: nobody's sounds go missing from their rows.
    download (b, library);
    const auto index = DownloadIndex::fileOf (library);
    ASSERT_TRUE (index.replaceWithText ("{\"downloads\": [ {\"pack\": \"soul-b\""));
    EXPECT_EQ (fileOf (a), place);
    EXPECT_EQ (fileOf (b), place);

    // The next record starts a new index, and keeps the damaged one aside.
    download (a, library);
    EXPECT_EQ (fileOf (b), DownloadIndex::ownCopyOf (place, "soul-b"));
    const auto aside = library.findChildFiles (juce::File::findFiles, false, ".downloads (unreadable*.json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].loadFileAsString().startsWith ("{\"downloads\": [ {\"pack\": \"soul-b\""));

    // A record that would lead elsewhere than the sound's place or the pack's copy is not followed.
    ASSERT_TRUE (index.replaceWithText ("{\"downloads\": [{\"pack\": \"soul-a\", \"path\": \"Verse/Lead Wet.wav\", \"file\": \"../../outside.wav\"}]}"));
    EXPECT_EQ (fileOf (a), place);

    // A pack's own copy whose record was lost is still that pack's.
    const auto own = DownloadIndex::ownCopyOf (place, "soul-b");
    ASSERT_TRUE (own.replaceWithText ("b's"));
    ASSERT_TRUE (index.deleteFile());
    EXPECT_EQ (fileOf (b), own);
    EXPECT_EQ (fileOf (a), place);

    // After a removal the pack's records of files gone are dropped.
    download (a, library);
    ASSERT_TRUE (place.deleteFile());
    EXPECT_TRUE (DownloadIndex::forgetMissing (library, "soul-a"));
    EXPECT_EQ (DownloadIndex::ownerOf (library, place), "");
}

// The lock beside the index cannot be taken (its file cannot be made): a change is a failed one,
// never written unlocked, told once while it goes on; the index is written again once it can be.
TEST_F (SameNamedPacks, AChangeWhoseLockCannotBeTakenIsNotWrittenAndToldOnce)
{
    const auto place = download (a, library);
    const auto index = DownloadIndex::fileOf (library);
    const auto before = index.loadFileAsString();
    const auto lock = UserLock::besides (index);
    ASSERT_TRUE (lock.deleteFile() && lock.createDirectory());

    const auto own = DownloadIndex::ownCopyOf (place, b.id);
    ASSERT_TRUE (own.replaceWithText ("b's"));
    EXPECT_FALSE (DownloadIndex::record (library, b.id, lead.path, own));
    EXPECT_FALSE (DownloadIndex::record (library, b.id, lead.path, own));
    EXPECT_EQ (index.loadFileAsString(), before);
    EXPECT_EQ (DownloadIndex::ownerOf (library, own), "");
    EXPECT_EQ (DownloadIndex::ownerOf (library, place), a.id);
    EXPECT_EQ (occurrences (readLog(), "download index not written: "), 1) << readLog();

    ASSERT_TRUE (lock.deleteRecursively());
    EXPECT_TRUE (DownloadIndex::record (library, b.id, lead.path, own));
    EXPECT_EQ (DownloadIndex::ownerOf (library, own), b.id);
    EXPECT_TRUE (readLog().contains ("download index written again"));
}

TEST (DraggedFilesRecord, KeepsEveryFileHandedOverAcrossInstancesAndAnUnreadableFile)
{
    TempHome home;
    const auto first = home.home().getChildFile ("a.wav"), second = home.home().getChildFile ("b.wav");
    for (const auto& f : { first, second })
        ASSERT_TRUE (f.replaceWithText ("x"));

    // Two instances each remember their drags; neither drops the other's (processes writing at
    // once: see the shared files' tests).
    DraggedFiles one, two;
    EXPECT_TRUE (one.add ({ first.getFullPathName() }));
    EXPECT_TRUE (two.add ({ second.getFullPathName(), "relative/path.wav" }));
    EXPECT_EQ (one.read(), (std::set<juce::String> { first.getFullPathName(), second.getFullPathName() }));
    EXPECT_TRUE (DraggedFiles().contains (first));

    // A file missing for now (its drive unmounted) stays remembered through later changes.
    ASSERT_TRUE (first.deleteFile());
    const auto third = home.home().getChildFile ("c.wav");
    EXPECT_TRUE (one.add ({ third.getFullPathName() }));
    EXPECT_EQ (one.read(), (std::set<juce::String> { first.getFullPathName(), second.getFullPathName(), third.getFullPathName() }));

    // A damaged record is told as unreadable (any file may then be in a project), and kept aside
    // at the next change.
    ASSERT_TRUE (one.file.replaceWithText ("{\"files\": ["));
    EXPECT_FALSE (one.read().has_value());
    EXPECT_TRUE (one.contains (home.home().getChildFile ("never dragged.wav")));
    EXPECT_TRUE (one.add ({ second.getFullPathName() }));
    EXPECT_EQ (one.read(), (std::set<juce::String> { second.getFullPathName() }));
    EXPECT_EQ (one.file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "dragged (unreadable*.json").size(), 1);

    // Its lock cannot be taken: nothing is written unlocked, and it is told once.
    const auto lock = UserLock::besides (one.file);
    ASSERT_TRUE (lock.deleteFile() && lock.createDirectory());
    EXPECT_FALSE (one.add ({ first.getFullPathName() }));
    EXPECT_FALSE (two.add ({ third.getFullPathName() }));
    EXPECT_EQ (one.read(), (std::set<juce::String> { second.getFullPathName() }));
    const auto log = readLog();
    EXPECT_EQ (log.indexOf ("dragged files not recorded: "), log.lastIndexOf ("dragged files not recorded: ")) << log;
    EXPECT_TRUE (log.contains ("dragged files not recorded: ")) << log;
    ASSERT_TRUE (lock.deleteRecursively());
    EXPECT_TRUE (one.add ({ first.getFullPathName() }));
    EXPECT_TRUE (one.contains (first));
}
