#pragma once

// A Secret Service that never answers (a locked keyring waiting for its password, a store that
// hangs): a session bus of the test's own, where a connection owns the service's name and drops
// every call made to it. Linux only.
#include <juce_core/juce_core.h>
#include <gio/gio.h>

#include <string>

namespace testing_support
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
}
