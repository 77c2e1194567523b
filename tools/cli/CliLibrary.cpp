// divova's commands on the store and the user's library: catalogue, library, sounds, download, get
// and account.
#include "Cli.h"

#include "platform/WebOpener.h"

#include <algorithm>

namespace DivovaCli
{
    int Cli::catalogue()
    {
        juce::Array<StorePack> packs;
        ServiceError error;
        if (! fetch<StorePack> ([this] (auto cb) { api.fetchCatalogue (cb); }, packs, error))
            return fail (error);

        for (const auto& p : packs)
        {
            // Flags add up in this order, so a free new pack ends in "free,new"; a pack with none
            // still gets its last column, empty, which keeps the column count the same for
            // scripts.
            juce::StringArray flags;
            if (p.free) flags.add ("free");
            if (p.owned) flags.add ("owned");
            if (p.isNew) flags.add ("new");
            if (p.launching) flags.add ("launch");

            std::cout << out (p.id) << "\t" << out (p.name) << "\t" << out (p.genre) << "\t" << out (p.bpm)
                      << "\t" << out (p.key) << "\t" << out (p.language) << "\t"
                      << out (juce::String (p.currentPrice, 2)) << " EUR\t" << out (flags.joinIntoString (",")) << "\n";
        }
        return 0;
    }

    // The user's packs; a non-zero exit status when they could not be read.
    int Cli::ownedPacks (juce::Array<Pack>& packs)
    {
        // Both ways of failing here print their own message, so a caller only passes the status on
        // and prints nothing more.
        if (api.token.isEmpty())
            return needSession();

        ServiceError error;
        if (! fetch<Pack> ([this] (auto cb) { api.fetchPacks (cb); }, packs, error))
            return fail (error);
        return 0;
    }

    int Cli::library()
    {
        juce::Array<Pack> packs;
        // Zero means success and is false in the condition, so the body runs only for a failure
        // that has already been reported.
        if (const auto status = ownedPacks (packs))
            return status;

        for (const auto& p : packs)
            std::cout << out (p.id) << "\t" << out (p.name) << "\t" << out (p.version) << "\t" << out (p.genre) << "\n";
        return 0;
    }

    // The owned pack named by id or name, with its sounds.
    int Cli::findPack (const juce::String& wanted, Pack& pack, juce::Array<Sound>& sounds)
    {
        juce::Array<Pack> packs;
        if (const auto status = ownedPacks (packs))
            return status;

        // The match is exact, capitals included, and the first pack that fits by either id or name
        // wins.
        const auto* found = std::find_if (packs.begin(), packs.end(), [&] (const Pack& p) { return p.id == wanted || p.name == wanted; });
        if (found == packs.end())
        {
            std::cerr << "No pack " << out (wanted) << " in your library.\n";
            return 1;
        }

        // Copied before the request, which reads the id from it, and because found points into an
        // array that ends with this method.
        pack = *found;
        ServiceError error;
        if (! fetch<Sound> ([this, &pack] (auto cb) { api.fetchSounds (pack.id, cb); }, sounds, error))
            return fail (error);
        return 0;
    }

    int Cli::sounds (const juce::String& wanted)
    {
        Pack pack;
        juce::Array<Sound> list;
        if (const auto status = findPack (wanted, pack, list))
            return status;

        for (const auto& s : list)
            std::cout << out (s.path) << "\t" << out (s.category) << "\t" << out (s.section) << "\t" << out (s.layer)
                      << "\t" << out (s.version) << "\t" << s.bpm << "\t" << s.bars << "\t" << s.size << "\n";
        return 0;
    }

    int Cli::download (const juce::StringArray& args)
    {
        Pack pack;
        juce::Array<Sound> all;
        // The first argument names the pack; those after it name sounds, by path or by name.
        if (const auto status = findPack (args[0], pack, all))
            return status;

        // Each sound once, however often and by whichever name it is asked for: two downloads
        // of one sound at once would write the same file.
        juce::Array<Sound> chosen;
        juce::StringArray chosenPaths;
        // The path identifies a sound, so asking for one by its name and again by its path adds it
        // once.
        auto choose = [&] (const Sound& s)
        {
            if (! chosenPaths.contains (s.path))
            {
                chosenPaths.add (s.path);
                chosen.add (s);
            }
        };

        // All names are resolved before the first request starts: one unknown sound ends the
        // command with nothing downloaded.
        for (int i = 1; i < args.size(); ++i)
        {
            const auto* s = std::find_if (all.begin(), all.end(), [&] (const Sound& x) { return x.path == args[i] || x.name == args[i]; });
            if (s == all.end())
            {
                std::cerr << "No sound " << out (args[i]) << " in " << out (pack.name) << ".\n";
                return 1;
            }
            choose (*s);
        }
        // With the pack alone on the command line, all its sounds are taken.
        if (args.size() == 1)
            for (const auto& s : all)
                choose (s);

        int finished = 0, failed = 0;
        ServiceError sessionError;
        for (const auto& s : chosen)
        {
            // The requests are all started without waiting in between. Each callback refers to the
            // counters and to its element of chosen, so that array must not change, nor this
            // method return, until the last one has reported.
            api.fetchSound (pack, s, [&, total = chosen.size()] (bool ok, const juce::File& file, const ServiceError& error)
            {
                ++finished;
                // The escape sequence clears the rest of the line, so a short path leaves no tail
                // of a longer one before it. It is written directly because out would show it
                // escaped; the path does go through out.
                std::cerr << "\r[" << finished << "/" << total << "] " << out (s.path) << "\x1b[K" << std::flush;
                if (ok)
                {
                    std::cout << out (file.getFullPathName()) << "\n";
                    return;
                }
                ++failed;
                std::cerr << "\n" << out (s.path) << ": " << out (error.logText()) << "\n";
                // Only remembered here: fail also ends the local session, which should happen once
                // and after the other downloads have reported, not in the middle of them.
                if (error.isSessionExpired())
                    sessionError = error;
            });
        }

        // Failures count as finished too, otherwise one failed download would keep this loop
        // running for good. A pack without sounds skips it and exits with 0.
        while (finished < chosen.size())
            pump();
        std::cerr << "\n";

        if (sessionError.isSessionExpired())
            return fail (sessionError);
        // One failure among several downloads is enough for exit status 1, though the files that
        // did arrive have been printed.
        return failed == 0 ? 0 : 1;
    }

    int Cli::get (const juce::StringArray& args)
    {
        if (api.token.isEmpty())
            return needSession();

        // Both options are found anywhere among the arguments, but the pack is read from the first
        // one, so it has to come before them.
        const bool accept = args.contains ("--accept");
        const bool open = args.contains ("--open");
        juce::Array<StorePack> packs;
        ServiceError error;
        if (! fetch<StorePack> ([this] (auto cb) { api.fetchCatalogue (cb); }, packs, error))
            return fail (error);

        const auto* pack = std::find_if (packs.begin(), packs.end(), [&] (const StorePack& p) { return p.id == args[0] || p.name == args[0]; });
        if (pack == packs.end())
        {
            std::cerr << "No pack " << out (args[0]) << " in the store.\n";
            return 1;
        }

        // Tested before free and paid, so a pack already owned is neither claimed nor ordered
        // again, and repeating the command still succeeds.
        if (pack->owned)
        {
            std::cout << out (pack->name) << " is already in your library.\n";
            return 0;
        }

        if (pack->free)
        {
            // Nothing is claimed without the option, since the claim carries the user's consent.
            // It plays no part for a paid pack.
            if (! accept)
            {
                std::cerr << "Getting a free pack means accepting its licence and joining the newsletter: run again with --accept.\n";
                return 1;
            }
            // The service's answer is bound only because the tuple has three parts; success alone
            // decides the outcome.
            const auto [claimed, answer, claimError] = await<juce::var> ([&] (auto done) { api.claim (pack->id, done); });
            juce::ignoreUnused (answer);
            if (! claimed)
                return fail (claimError);
            std::cout << out (pack->name) << " is now in your library.\n";
            return 0;
        }

        // For a paid pack the result is a page address, not a pack in the library: the command
        // ends without waiting for the purchase to be completed.
        const auto [ordered, page, orderError] = await<juce::String> ([&] (auto done) { api.purchase (pack->id, done); });
        if (! ordered)
            return fail (orderError);

        // Joined with "&", which relies on the page address already having a query part.
        const auto address = page + "&l=en";
        std::cout << out (address) << "\n";
        // The address is printed first, so it can still be opened by hand when the browser fails
        // and the status is 1. Without --open no browser is tried.
        if (open && ! WebOpener::open (address))
        {
            std::cerr << "The browser could not be opened.\n";
            return 1;
        }
        return 0;
    }

    int Cli::account()
    {
        if (api.token.isEmpty())
            return needSession();

        // The link is requested anew at each call and only printed; unlike get, this command has
        // no way to open it.
        const auto [ok, address, error] = await<juce::String> ([&] (auto done) { api.fetchAccountLink (done); });
        if (! ok)
            return fail (error);
        std::cout << out (address) << "\n";
        return 0;
    }
}
