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
