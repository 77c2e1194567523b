#include <gtest/gtest.h>

#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "plugin/PluginProcessor.h"
#include "service/ApiClient.h"
#include "service/Session.h"
#include "support/TestSupport.h"

#if JUCE_LINUX
 #include "support/SilentSecretService.h"
#endif

using namespace testing_support;

// These run against the Secret Service of the test session (gnome-keyring).
TEST (CredentialStore, StoresReplacesAndRemovesOneEntryPerUser)
{
    TempHome home;
    CredentialStore store;
    store.save ({});
    EXPECT_EQ (store.load(), "");

    store.save ("first");
    store.save (juce::String (juce::CharPointer_UTF8 ("s\xc3\xa9" "cond")));
    EXPECT_TRUE (store.isPersistent()) << "no Secret Service answered";
    EXPECT_EQ (CredentialStore().load(), juce::String (juce::CharPointer_UTF8 ("s\xc3\xa9" "cond")));

    store.save ({});
    EXPECT_EQ (CredentialStore().load(), "");
}

TEST (CredentialStore, EntriesOfAnotherHomeAreNotSeen)
{
    juce::String otherUsersToken, ownToken;
    {
        TempHome first;
        CredentialStore().save ("belongs-to-first");
        {
            TempHome second;
            otherUsersToken = CredentialStore().load();
        }
        // Without this, a store that kept nothing at all would pass too.
        CredentialStore own;
        ownToken = own.load();
        EXPECT_TRUE (own.isPersistent()) << "no Secret Service answered";
        CredentialStore().save ({});
    }
    EXPECT_EQ (ownToken, "belongs-to-first");
    EXPECT_EQ (otherUsersToken, "");
}

// Run by ctest with the session bus pointing nowhere (see tests/CMakeLists.txt).
TEST (NoSecretService, DISABLED_TokenStaysInMemoryAndTheLogSaysSo)
{
    TempHome home;
    {
        ApiClient api;
        EXPECT_TRUE (readLog().contains ("the session is not kept")) << readLog();
        api.token = "mem-only";
        api.email = "c@example.com";
        api.saveSession();
        EXPECT_EQ (api.token, "mem-only");
    }

    // Nothing of the token was written anywhere under the home folder, though the session was
    // (the search below does see the files written).
    const auto settings = Folders::sessionSettingsFile();
    EXPECT_TRUE (settings.isAChildOf (home.home()) && settings.loadFileAsString().contains ("c@example.com"))
        << settings.getFullPathName();
    for (const auto& entry : juce::RangedDirectoryIterator (home.home(), true, "*", juce::File::findFiles))
        EXPECT_FALSE (entry.getFile().loadFileAsString().contains ("mem-only")) << entry.getFile().getFullPathName();

    ApiClient again;
    EXPECT_TRUE (again.token.isEmpty());
}

// Run by ctest with the session bus pointing nowhere, like the test above.
TEST (NoSecretService, DISABLED_ATokenLeftInTheSettingsStaysThereUntilAStoreTakesIt)
{
    TempHome home;
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");   // nothing listens there
    const auto settings = ApiClient::supportFolder ("Application Support").getChildFile ("library.settings");
    {
        // As an earlier version left it.
        juce::PropertiesFile::Options options;
        options.applicationName = "library";
        settings.getParentDirectory().createDirectory();
        juce::PropertiesFile file (settings, options);
        file.setValue ("token", "legacy-tok");
        file.setValue ("email", "old@example.com");
        ASSERT_TRUE (file.save());
    }

    for (int run = 0; run < 2; ++run)
    {
        ApiClient api;
        EXPECT_EQ (api.token, "legacy-tok") << "run " << run;
        api.saveSession();
    }
    EXPECT_TRUE (settings.loadFileAsString().contains ("legacy-tok")) << "the only lasting copy of the session";

    {
        ApiClient api;
        api.signOut();
    }
    EXPECT_FALSE (settings.loadFileAsString().contains ("legacy-tok"));
    EXPECT_TRUE (ApiClient().token.isEmpty());
}

#if JUCE_LINUX
//==============================================================================
namespace
{
    juce::uint32 now() { return juce::Time::getMillisecondCounter(); }
}

// Run by the test below, in a child process whose session bus is the silent one.
TEST (SilentSecretService, DISABLED_NothingOfThePlugInWaitsForIt)
{
    // In the parent's home (from the environment): its settings are the ones the parent reads after.
    const auto built = now();
    auto processor = std::make_unique<LibraryProcessor>();
    // Bounds that show a wait for the store, whose calls give up after 25 s.
    EXPECT_LT (now() - built, 5000u) << "making the plug-in waited for the store";
    EXPECT_FALSE (processor->session->isSignedIn());

    // A sign-in then a sign-out meanwhile: neither waits for the store.
    auto& session = *processor->session;
    const auto changed = now();
    session.api.token = "fresh-tok";
    session.api.email = "ana@example.com";
    session.api.saveSession();
    session.signedIn();
    session.signOut();
    EXPECT_LT (now() - changed, 5000u) << "signing in or out waited for the store";

    // Closing gives the store its time for the sign-out's removal, and no more.
    const auto closing = now();
    processor.reset();
    EXPECT_LT (now() - closing, (juce::uint32) CredentialStore::finishingMs + 4000u) << "closing waited for the store";
}

TEST (CredentialStore, NothingWaitsForAStoreThatNeverAnswersAndASignOutStaysMade)
{
    TempHome home;   // the child shares this home (its settings) through the environment
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");   // nothing listens there
    // The session of an earlier run, in the real store.
    CredentialStore().save ("old-tok");

    SilentSecretService silent;
    ASSERT_FALSE (silent.address.empty()) << "no bus of the test's own (dbus-daemon)";

    testing_support::ChildTest child;
    {
        const auto bus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
        home.setEnv ("DBUS_SESSION_BUS_ADDRESS", silent.address);
        // The child's test bounds each step; this bound catches a child stuck on D-Bus's 25 s.
        child = runTestInChild ("SilentSecretService.DISABLED_NothingOfThePlugInWaitsForIt", 20000);
        home.setEnv ("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    ASSERT_TRUE (child.started);
    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.")) << child.output;

    // The child's sign-out never reached the store, which still holds the old session: the next
    // start, with a store that answers, does not take it back, and removes it.
    ApiClient next;
    EXPECT_TRUE (next.token.isEmpty());
    EXPECT_EQ (CredentialStore().load(), "");
}
#endif

#if JUCE_LINUX
// Run by the test below, in a child process whose session bus is the silent one: bob signs in in
// a host whose token write never reaches the store.
TEST (SilentSecretService, DISABLED_ASignInWhoseTokenNeverReachesTheStore)
{
    auto processor = std::make_unique<LibraryProcessor>();

    // The start line waits for the store no longer than its bound, and keeps its promised form.
    ASSERT_TRUE (runUntil ([] { return readLog().contains ("  start, API = "); }, CredentialStore::answerMs + 3000));
    const auto lines = logLinesWith ("  start, API = ");
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith (" (no session)")) << lines[0];

    auto& session = *processor->session;
    session.api.token = "bob-tok";
    session.api.email = "bob@example.com";
    session.api.saveSession();
    session.signedIn();
    processor.reset();
}

TEST (CredentialStore, ASignInWhoseWriteNeverReachedTheStoreOpensNoOtherAccount)
{
    TempHome home;   // the child shares this home (its settings and log) through the environment
    home.setEnv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/api.php");   // nothing listens there
    keepSession ("alice-tok", "alice@example.com");
    ApiClient::supportFolder ("Logs").getChildFile ("divova.tovel Library.log").deleteFile();

    SilentSecretService silent;
    ASSERT_FALSE (silent.address.empty()) << "no bus of the test's own (dbus-daemon)";
    testing_support::ChildTest child;
    {
        const auto bus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
        home.setEnv ("DBUS_SESSION_BUS_ADDRESS", silent.address);
        child = runTestInChild ("SilentSecretService.DISABLED_ASignInWhoseTokenNeverReachesTheStore", 20000);
        home.setEnv ("DBUS_SESSION_BUS_ADDRESS", bus);
    }
    ASSERT_TRUE (child.finished) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test.")) << child.output;

    // The store still holds alice's session, the settings name bob's: nobody is signed in, and
    // bob's address stays for the sign-in panel.
    ApiClient next;
    EXPECT_EQ (next.email, "bob@example.com");
    EXPECT_EQ (next.token, "") << "alice's token opened under bob's address";
}
#endif
