#include <gtest/gtest.h>

#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "plugin/PluginProcessor.h"
#include "service/ApiClient.h"
#include "service/Session.h"
#include "support/TestSupport.h"

#if JUCE_LINUX
 #include <gio/gio.h>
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
// A Secret Service that never answers (a locked keyring waiting for its password, a store that
// hangs): a session bus of the test's own, where a connection owns the service's name and drops
// every call made to it.
namespace
{
    class SilentSecretService
    {
    public:
        SilentSecretService()
        {
            if (! bus.start (juce::StringArray { "dbus-daemon", "--session", "--nofork", "--print-address=1" }))
                return;

            // The daemon prints its address, then nothing more; its warnings share the pipe.
            std::string line;
            for (int lines = 0; lines < 10 && line.rfind ("unix:", 0) != 0; ++lines)
            {
                line.clear();
                char c = 0;
                while (line.size() < 1000 && bus.readProcessOutput (&c, 1) == 1 && c != '\n')
                    line += c;
            }

            GError* error = nullptr;
            connection = g_dbus_connection_new_for_address_sync (line.c_str(),
                                                                 (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                                         | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                                 nullptr, nullptr, &error);
            if (connection == nullptr)
            {
                g_error_free (error);
                return;
            }

            g_dbus_connection_add_filter (connection, dropCalls, nullptr, nullptr);
            auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                       "RequestName", g_variant_new ("(su)", "org.freedesktop.secrets", 4u),
                                                       G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply == nullptr)
            {
                g_error_free (error);
                return;
            }

            guint32 result = 0;
            g_variant_get (reply, "(u)", &result);
            g_variant_unref (reply);
            if (result == 1)   // the primary owner
                address = line;
        }

        ~SilentSecretService()
        {
            if (connection != nullptr)
            {
                g_dbus_connection_close_sync (connection, nullptr, nullptr);
                g_object_unref (connection);
            }
            bus.kill();
        }

        // Empty when the bus or the name could not be had.
        std::string address;

    private:
        juce::ChildProcess bus;
        GDBusConnection* connection = nullptr;

        static GDBusMessage* dropCalls (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
        {
            if (incoming && g_dbus_message_get_message_type (message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            {
                g_object_unref (message);
                return nullptr;
            }
            return message;
        }
    };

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
