// The command-line client's one class, whose commands the files of tools/cli share out, with the
// helpers every command uses to wait for the client.
#pragma once

#include "service/ApiClient.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <string>
#include <tuple>

namespace DivovaCli
{
    // What divova prints, exiting with 2, for a command or an option it does not know.
    extern const char* const usageText;

    // A text as printed, in UTF-8. The service's texts (names, paths, its own words) can hold any
    // character, and a terminal acts on the control characters among them: ESC starts a sequence
    // that moves the cursor, rewrites the window's title or hides what follows, a carriage return
    // writes over the line, a tab or a line break shifts the columns. Each control character is
    // shown escaped instead, as \x1b (C1 controls, which some terminals also act on, as \u009b);
    // every other byte is printed as it is.
    std::string out (const juce::String& s);

    class Cli
    {
    public:
        int run (const juce::StringArray& args);

        // Lets queued work (the sign-out notice) reach the service before the program ends.
        void finish()
        {
            while (api.hasPendingWork())
                pump();
            pump();
        }

    private:
        ApiClient api;

        static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

        static void waitFor (const bool& done)
        {
            while (! done)
                pump();
        }

        // Prints the client's error text; an expired session also ends the local session.
        int fail (const ServiceError& error)
        {
            if (error.isSessionExpired())
            {
                std::cerr << out (error.logText()) << "\n"
                          << "Sign in again with: divova signin " << out (api.email.isNotEmpty() ? api.email : "EMAIL") << "\n";
                api.expire();
            }
            else
            {
                std::cerr << out (error.logText()) << "\n";
            }
            return 1;
        }

        int needSession()
        {
            std::cerr << "Not signed in: run divova signin EMAIL first.\n";
            return 1;
        }

        // Starts one request of the client with a callback (ok, values..., error) and waits for it.
        template <typename... Values, typename Start>
        std::tuple<bool, Values..., ServiceError> await (Start&& start)
        {
            std::tuple<bool, Values..., ServiceError> result;
            bool done = false;
            start ([&] (bool ok, const Values&... values, const ServiceError& error)
            {
                result = { ok, values..., error };
                done = true;
            });
            waitFor (done);
            return result;
        }

        template <typename Record, typename Fetch>
        bool fetch (Fetch&& start, juce::Array<Record>& records, ServiceError& error)
        {
            bool done = false, success = false;
            start ([&] (bool ok, const juce::Array<Record>& list, const ServiceError& e)
            {
                success = ok;
                records = list;
                error = e;
                done = true;
            });
            waitFor (done);
            return success;
        }

        //======================================================================
        // The session and the version (DivovaCli.cpp).
        int signIn (const juce::String& email);
        int signOut();
        int version();

        // The store and the user's library (CliLibrary.cpp).
        int catalogue();
        int ownedPacks (juce::Array<Pack>& packs);
        int library();
        int findPack (const juce::String& wanted, Pack& pack, juce::Array<Sound>& sounds);
        int sounds (const juce::String& wanted);
        int download (const juce::StringArray& args);
        int get (const juce::StringArray& args);
        int account();

        // The made-to-order offers, orders and briefs (CliCustom.cpp).
        int offers();
        int orders();
        bool uploadFile (const juce::File& file, juce::String& reference, ServiceError& error);
        int upload (const juce::String& path);
        int brief (const juce::String& path, const juce::String& instrumental);

        // A sound matched to a tempo and a key (CliStretch.cpp).
        int stretch (const juce::StringArray& args);
    };
}
