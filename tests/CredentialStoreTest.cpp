#include <gtest/gtest.h>

#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "service/ApiClient.h"
#include "support/TestSupport.h"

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
