#pragma once

#include <gtest/gtest.h>

#include "service/ApiClient.h"
#include "platform/CredentialStore.h"
#include "support/LocalServer.h"
#include "support/TestSupport.h"

#include <optional>

namespace testing_support
{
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

        struct Outcome
        {
            bool ok = false;
            juce::var json;
            juce::String error;
        };

        // Sends a route and waits for its callback.
        Outcome callAndWait (const juce::String& route, const juce::String& query = {}, const juce::var* body = nullptr)
        {
            std::optional<Outcome> outcome;
            api->call (route, query, body, [&] (bool ok, const juce::var& json, const juce::String& error) { outcome = Outcome { ok, json, error }; });
            EXPECT_TRUE (runUntil ([&] { return outcome.has_value(); }, 20000)) << route;
            return outcome.value_or (Outcome {});
        }

        static std::string header (const LocalServer::Recorded& r, const char* name)
        {
            const auto it = r.headers.find (name);
            return it == r.headers.end() ? "<none>" : it->second;
        }
    };
}
