// divova: the divova.tovél library from a terminal, over the same client and session as the
// plug-in. Errors go to standard error and make the exit status non-zero.
#include "service/ApiClient.h"
#include "service/Json.h"
#include "platform/WebOpener.h"
#include "service/Language.h"
#include "stretch/MatchedRenders.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <string>

namespace
{
    const char* const usageText =
        "usage: divova COMMAND [ARGUMENTS]\n"
        "  signin EMAIL                 ask for a code, read it from standard input, sign in\n"
        "  signout                      end the session\n"
        "  catalogue                    list the store's packs\n"
        "  library                      list your packs\n"
        "  sounds PACK                  list the sounds of one of your packs\n"
        "  download PACK [SOUND...]     download sounds (all of the pack when none is named)\n"
        "  get PACK [--accept] [--open] get a free pack (--accept: its licence and the newsletter)\n"
        "                               or print the payment page of a paid one\n"
        "  account                      print the address of your account page\n"
        "  offers                       list the made-to-order offers\n"
        "  orders                       list your orders\n"
        "  brief FILE.json [--instrumental FILE]\n"
        "                               send a brief (upload the instrumental first)\n"
        "  upload FILE                  upload an instrumental, print its reference\n"
        "  stretch PACK SOUND --bpm N [--key KEY] [--pitch N] [--reverse] [--half|--double] [-o FILE]\n"
        "                               write the sound matched to a tempo (and a key, e.g. Am,\n"
        "                               \"F# minor\"), downloading it first if needed; by default\n"
        "                               into the cache of matched copies the plug-in drags;\n"
        "                               --pitch moves it by -12 to 12 semitones more, --reverse\n"
        "                               plays it backwards, --half and --double make it twice or\n"
        "                               half as long\n"
        "  version                      this version and the latest one\n"
        "PACK is a pack's id or name; SOUND a sound's path or name.\n"
        "DIVOVA_TOVEL_API overrides the service's address.\n";

    std::string out (const juce::String& s) { return s.toStdString(); }

    class Cli
    {
    public:
        int run (const juce::StringArray& args)
        {
            const auto command = args[0];
            const auto rest = juce::StringArray (args.begin() + juce::jmin (1, args.size()), juce::jmax (0, args.size() - 1));

            if (command == "signin" && rest.size() == 1)            return signIn (rest[0]);
            if (command == "signout" && rest.isEmpty())             return signOut();
            if (command == "catalogue" && rest.isEmpty())           return catalogue();
            if (command == "library" && rest.isEmpty())             return library();
            if (command == "sounds" && rest.size() == 1)            return sounds (rest[0]);
            if (command == "download" && rest.size() >= 1)          return download (rest);
            if (command == "get" && rest.size() >= 1)               return get (rest);
            if (command == "account" && rest.isEmpty())             return account();
            if (command == "offers" && rest.isEmpty())              return offers();
            if (command == "orders" && rest.isEmpty())              return orders();
            if (command == "brief" && (rest.size() == 1 || (rest.size() == 3 && rest[1] == "--instrumental")))
                return brief (rest[0], rest.size() == 3 ? rest[2] : juce::String());
            if (command == "upload" && rest.size() == 1)            return upload (rest[0]);
            if (command == "version" && rest.isEmpty())             return version();
            if (command == "stretch" && rest.size() >= 4)           return stretch (rest);

            std::cerr << usageText;
            return 2;
        }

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
                api.token = {};
                api.saveSession();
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
        int signIn (const juce::String& email)
        {
            const auto [asked, unused, askError] = await<juce::var> ([&] (auto done) { api.requestCode (email, done); });
            juce::ignoreUnused (unused);
            if (! asked)
                return fail (askError);

            std::cerr << "A code was sent to " << out (email.trim()) << ". Code: " << std::flush;
            std::string line;
            if (! std::getline (std::cin, line))
            {
                std::cerr << "\nNo code given.\n";
                return 1;
            }

            const auto code = juce::String::fromUTF8 (line.c_str()).removeCharacters (" \t\r\n");
            const auto [ok, answer, error] = await<juce::var> ([&] (auto done) { api.verifyCode (email, code, done); });
            juce::ignoreUnused (answer);
            if (! ok)
            {
                std::cerr << out (error.logText()) << "\n";
                return 1;
            }

            std::cout << "Signed in as " << out (api.email) << "\n";
            return 0;
        }

        int signOut()
        {
            const bool wasSignedIn = api.token.isNotEmpty();
            api.signOut();
            std::cout << (wasSignedIn ? "Signed out.\n" : "Not signed in.\n");
            return 0;
        }

        int catalogue()
        {
            juce::Array<StorePack> packs;
            ServiceError error;
            if (! fetch<StorePack> ([this] (auto cb) { api.fetchCatalogue (cb); }, packs, error))
                return fail (error);

            for (const auto& p : packs)
            {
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
        int ownedPacks (juce::Array<Pack>& packs)
        {
            if (api.token.isEmpty())
                return needSession();

            ServiceError error;
            if (! fetch<Pack> ([this] (auto cb) { api.fetchPacks (cb); }, packs, error))
                return fail (error);
            return 0;
        }

        int library()
        {
            juce::Array<Pack> packs;
            if (const auto status = ownedPacks (packs))
                return status;

            for (const auto& p : packs)
                std::cout << out (p.id) << "\t" << out (p.name) << "\t" << out (p.version) << "\t" << out (p.genre) << "\n";
            return 0;
        }

        // The owned pack named by id or name, with its sounds.
        int findPack (const juce::String& wanted, Pack& pack, juce::Array<Sound>& sounds)
        {
            juce::Array<Pack> packs;
            if (const auto status = ownedPacks (packs))
                return status;

            const auto* found = std::find_if (packs.begin(), packs.end(), [&] (const Pack& p) { return p.id == wanted || p.name == wanted; });
            if (found == packs.end())
            {
                std::cerr << "No pack " << out (wanted) << " in your library.\n";
                return 1;
            }

            pack = *found;
            ServiceError error;
            if (! fetch<Sound> ([this, &pack] (auto cb) { api.fetchSounds (pack.id, cb); }, sounds, error))
                return fail (error);
            return 0;
        }

        int sounds (const juce::String& wanted)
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

        int download (const juce::StringArray& args)
        {
            Pack pack;
            juce::Array<Sound> all;
            if (const auto status = findPack (args[0], pack, all))
                return status;

            // Each sound once, however often and by whichever name it is asked for: two downloads
            // of one sound at once would write the same file.
            juce::Array<Sound> chosen;
            juce::StringArray chosenPaths;
            auto choose = [&] (const Sound& s)
            {
                if (! chosenPaths.contains (s.path))
                {
                    chosenPaths.add (s.path);
                    chosen.add (s);
                }
            };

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
            if (args.size() == 1)
                for (const auto& s : all)
                    choose (s);

            int finished = 0, failed = 0;
            ServiceError sessionError;
            for (const auto& s : chosen)
            {
                api.fetchSound (pack, s, [&, total = chosen.size()] (bool ok, const juce::File& file, const ServiceError& error)
                {
                    ++finished;
                    std::cerr << "\r[" << finished << "/" << total << "] " << out (s.path) << "\x1b[K" << std::flush;
                    if (ok)
                    {
                        std::cout << out (file.getFullPathName()) << "\n";
                        return;
                    }
                    ++failed;
                    std::cerr << "\n" << out (s.path) << ": " << out (error.logText()) << "\n";
                    if (error.isSessionExpired())
                        sessionError = error;
                });
            }

            while (finished < chosen.size())
                pump();
            std::cerr << "\n";

            if (sessionError.isSessionExpired())
                return fail (sessionError);
            return failed == 0 ? 0 : 1;
        }

        int get (const juce::StringArray& args)
        {
            if (api.token.isEmpty())
                return needSession();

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

            if (pack->owned)
            {
                std::cout << out (pack->name) << " is already in your library.\n";
                return 0;
            }

            if (pack->free)
            {
                if (! accept)
                {
                    std::cerr << "Getting a free pack means accepting its licence and joining the newsletter: run again with --accept.\n";
                    return 1;
                }
                const auto [claimed, answer, claimError] = await<juce::var> ([&] (auto done) { api.claim (pack->id, done); });
                juce::ignoreUnused (answer);
                if (! claimed)
                    return fail (claimError);
                std::cout << out (pack->name) << " is now in your library.\n";
                return 0;
            }

            const auto [ordered, page, orderError] = await<juce::String> ([&] (auto done) { api.purchase (pack->id, done); });
            if (! ordered)
                return fail (orderError);

            const auto address = page + "&l=en";
            std::cout << out (address) << "\n";
            if (open && ! WebOpener::open (address))
            {
                std::cerr << "The browser could not be opened.\n";
                return 1;
            }
            return 0;
        }

        int account()
        {
            if (api.token.isEmpty())
                return needSession();

            const auto [ok, address, error] = await<juce::String> ([&] (auto done) { api.fetchAccountLink (done); });
            if (! ok)
                return fail (error);
            std::cout << out (address) << "\n";
            return 0;
        }

        int offers()
        {
            const auto [ok, received, error] = await<Offers> ([&] (auto done) { api.fetchOffers (done); });
            if (! ok)
                return fail (error);

            for (const auto& o : received.offers)
                std::cout << out (o.key) << "\t" << out (o.name.text()) << "\t" << out (juce::String (o.price)) << " EUR"
                          << (o.hasExclusive ? "\texclusive option" : "") << "\n";
            return 0;
        }

        int orders()
        {
            if (api.token.isEmpty())
                return needSession();

            const auto [ok, received, error] = await<juce::Array<Order>> ([&] (auto done) { api.fetchOrders (done); });
            if (! ok)
                return fail (error);

            for (const auto& o : received)
                std::cout << out (o.date) << "\t" << out (o.offer.text()) << "\t" << out (o.title)
                          << "\t" << out (o.stage) << "\t" << out (o.link) << "\n";
            return 0;
        }

        bool uploadFile (const juce::File& file, juce::String& reference, ServiceError& error)
        {
            bool done = false, success = false;
            api.uploadInstrumental (file, [] (float progress)
            {
                std::cerr << "\rupload " << juce::roundToInt (progress * 100.0f) << "%" << std::flush;
            },
            [&] (bool ok, const juce::String& ref, const ServiceError& e)
            {
                success = ok;
                reference = ref;
                error = e;
                done = true;
            });
            waitFor (done);
            std::cerr << "\n";
            return success;
        }

        int upload (const juce::String& path)
        {
            if (api.token.isEmpty())
                return needSession();

            juce::String reference;
            ServiceError error;
            if (! uploadFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), reference, error))
                return fail (error);
            std::cout << out (reference) << "\n";
            return 0;
        }

        int brief (const juce::String& path, const juce::String& instrumental)
        {
            if (api.token.isEmpty())
                return needSession();

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            const auto given = Json::parse (file);
            if (! given.isObject())
            {
                std::cerr << "The brief must be a JSON object: " << out (file.getFullPathName()) << "\n";
                return 1;
            }

            juce::String reference;
            if (instrumental.isNotEmpty())
            {
                ServiceError error;
                if (! uploadFile (juce::File::getCurrentWorkingDirectory().getChildFile (instrumental), reference, error))
                    return fail (error);
            }

            auto brief = Brief::fromJson (given);
            if (reference.isNotEmpty())
                brief.instrumental = reference;

            const auto [ok, sent, error] = await<juce::String> ([&] (auto done) { api.sendBrief (brief, done); });
            if (! ok)
                return fail (error);
            std::cout << out (sent) << "\n";
            return 0;
        }

        int stretch (const juce::StringArray& args)
        {
            double bpm = 0.0;
            MusicalKey key;
            Stretch::Shape shape;
            juce::String output;
            for (int i = 2; i < args.size(); ++i)
            {
                const auto& option = args[i];
                if (option == "--reverse")
                {
                    shape.reverse = true;
                    continue;
                }
                if (option == "--half" || option == "--double")
                {
                    const auto factor = option == "--half" ? 2.0 : 0.5;
                    if (shape.lengthFactor != 1.0 && shape.lengthFactor != factor)
                    {
                        std::cerr << "--half and --double do not go together.\n";
                        return 2;
                    }
                    shape.lengthFactor = factor;
                    continue;
                }
                if (i + 1 >= args.size())
                {
                    std::cerr << usageText;
                    return 2;
                }
                const auto value = args[++i];
                if (option == "--bpm")
                    bpm = value.getDoubleValue();
                else if (option == "--key")
                    key = MusicalKey::parse (value);
                else if (option == "--pitch")
                    shape.pitch = value.getIntValue();
                else if (option == "-o")
                    output = value;
                else
                {
                    std::cerr << usageText;
                    return 2;
                }
                // A whole number of semitones, signed or not, within the octave either way.
                const auto pitchReads = [&]
                {
                    const auto text = value.trim();
                    const auto digits = text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;
                    return digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 2
                        && shape.pitch == Stretch::Shape::clampPitch (shape.pitch);
                };
                if ((option == "--bpm" && (bpm < 20.0 || bpm > 400.0)) || (option == "--key" && ! key.isValid())
                    || (option == "--pitch" && ! pitchReads()))
                {
                    std::cerr << "Not a " << (option == "--bpm" ? "tempo from 20 to 400" : (option == "--key" ? "key" : "pitch from -12 to 12"))
                              << ": " << out (value) << "\n";
                    return 2;
                }
            }
            if (bpm <= 0.0)
            {
                std::cerr << usageText;
                return 2;
            }

            Pack pack;
            juce::Array<Sound> all;
            if (const auto status = findPack (args[0], pack, all))
                return status;
            const auto* sound = std::find_if (all.begin(), all.end(), [&] (const Sound& x) { return x.path == args[1] || x.name == args[1]; });
            if (sound == all.end())
            {
                std::cerr << "No sound " << out (args[1]) << " in " << out (pack.name) << ".\n";
                return 1;
            }

            // The same match the plug-in makes: the sound's tempo to the one asked for (a sound
            // without a tempo keeps its length), its key by the shortest interval, then the shape.
            Stretch::Target target;
            if (sound->bpm > 0)
                target = { (double) sound->bpm, bpm, 0 };
            else
                std::cerr << out (sound->path) << (shape.lengthFactor == 1.0 ? " has no tempo: its length is kept.\n"
                                                                              : " has no tempo: it is not matched to one.\n");
            const auto soundKey = MatchedRenders::keyOf (pack, *sound);
            if (key.isValid() && ! soundKey.isValid())
                std::cerr << "The key of " << out (sound->path) << " is unknown: it is not transposed.\n";
            target.semitones = soundKey.semitonesTo (key) + shape.pitch;
            target.reverse = shape.reverse;
            target.lengthFactor = shape.lengthFactor;

            const auto [ok, file, error] = await<juce::File> ([&] (auto done) { api.fetchSound (pack, *sound, done); });
            if (! ok)
                return fail (error);

            const auto copy = output.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (output)
                                                  : MatchedRenders::copyFor (pack.id, sound->path, sound->bpm > 0 ? bpm : 0.0,
                                                                             soundKey.transposed (target.semitones), file, shape);
            // The sound itself is never written over: the library would then hold the copy.
            if (copy == file)
            {
                std::cerr << "Not over the sound itself: " << out (copy.getFullPathName()) << "\n";
                return 2;
            }
            // A copy in the cache is made once; a file asked for by name is written again, and
            // replaced only once the new one is whole.
            if (output.isNotEmpty() || ! copy.existsAsFile())
            {
                if (! MatchedRenders::writeCopy (file, copy, target))
                {
                    std::cerr << "The sound could not be matched: " << out (copy.getFullPathName()) << "\n";
                    return 1;
                }
            }
            std::cout << out (copy.getFullPathName()) << "\n";
            return 0;
        }

        int version()
        {
            juce::String latest;
            bool done = false;
            api.fetchLatestVersion ([&] (const juce::String& v) { latest = v; done = true; });
            waitFor (done);

            std::cout << ApiClient::runningVersion();
            if (latest.isEmpty())
                std::cout << " (the latest version is unknown)\n";
            else if (ApiClient::versionNumber (latest) > ApiClient::versionNumber (ApiClient::runningVersion()))
                std::cout << " (version " << out (latest) << " is out)\n";
            else
                std::cout << " (up to date)\n";
            return 0;
        }
    };
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
    {
        std::cerr << usageText;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int status = 0;
    {
        Cli cli;
        status = cli.run (args);
        cli.finish();
    }
    return status;
}
