#pragma once

#include <gtest/gtest.h>

#include "service/ApiClient.h"
#include "ui/ErrorText.h"
#include "platform/CredentialStore.h"
#include "support/LocalServer.h"
#include "support/TestSupport.h"

#include <optional>
#include <ostream>

// An error as one comparable text for tables of cases: "expired: " before the message of an
// expired session.
inline juce::String describe (const ServiceError& error)
{
    return (error.isSessionExpired() ? "expired: " : "") + errorText (error);
}

// How a failed expectation prints a service error.
inline std::ostream& operator<< (std::ostream& out, const ServiceError& error)
{
    return out << "[kind " << (int) error.kind << ", status " << error.status << "] " << errorText (error);
}

namespace testing_support
{
    struct CallOutcome
    {
        bool ok = false;
        juce::var json;
        ServiceError error;
    };

    // Sends a route and runs the message loop until its callback has run.
    inline CallOutcome callAndWait (ApiClient& api, const juce::String& route, const juce::String& query = {}, const juce::var* body = nullptr)
    {
        std::optional<CallOutcome> outcome;
        api.call (route, query, body, [&] (bool ok, const juce::var& json, const ServiceError& error) { outcome = CallOutcome { ok, json, error }; });
        EXPECT_TRUE (runUntil ([&] { return outcome.has_value(); }, 20000)) << route;
        return outcome.value_or (CallOutcome {});
    }

    // A client pointed at a local server, in a fresh home, with a session token.
    struct ClientFixture : ::testing::Test
    {
        TempHome home;
        LocalServer server;
        std::unique_ptr<ApiClient> api;

        void startClient (const juce::String& token = "tok-1")
        {
            server.start();
            home.setEnv ("DIVOVA_TOVEL_API", server.base() + "/api.php");
            CredentialStore().save ({});
            api = std::make_unique<ApiClient>();
            api->token = token;
        }

        void TearDown() override
        {
            api.reset();
            CredentialStore().save ({});
        }

        using Outcome = CallOutcome;

        Outcome callAndWait (const juce::String& route, const juce::String& query = {}, const juce::var* body = nullptr)
        {
            return testing_support::callAndWait (*api, route, query, body);
        }

        static std::string header (const LocalServer::Recorded& r, const char* name)
        {
            const auto it = r.headers.find (name);
            return it == r.headers.end() ? "<none>" : it->second;
        }
    };
}
