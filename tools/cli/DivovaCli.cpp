// divova: the divova.tovél library from a terminal, over the same client and session as the
// plug-in. Errors go to standard error and make the exit status non-zero. This file holds main(),
// the commands' dispatch and usage, signing in and out, and the version.
#include "Cli.h"

namespace DivovaCli
{
    // Makes text fit to print on a terminal: control characters become visible escapes and
    // everything else is copied. It walks the UTF-8 bytes, not the characters, so C1 controls,
    // which take two bytes, need a look at the following byte.
    std::string out (const juce::String& s)
    {
        const auto bytes = s.toStdString();
        std::string shown;
        shown.reserve (bytes.size());
        static constexpr char digits[] = "0123456789abcdef";

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const auto b = (unsigned char) bytes[i];
            // Past the end, 0 stands in for the missing byte. It fails the range test below, so a
            // lone 0xc2 at the end is copied as it is.
            const auto next = i + 1 < bytes.size() ? (unsigned char) bytes[i + 1] : 0;
            if (b < 0x20 || b == 0x7f)
            {
                // The high four bits give the first digit and the low four the second: an escape
                // byte, 0x1b, picks digits[1] and digits[11] and is shown as \x1b.
                shown += "\\x";
                shown += digits[b >> 4];
                shown += digits[b & 15];
            }
            else if (b == 0xc2 && next >= 0x80 && next <= 0x9f)   // U+0080 to U+009F
            {
                shown += "\\u00";
                shown += digits[next >> 4];
                shown += digits[next & 15];
                // The second byte is already shown; without this step the next pass would copy it
                // raw.
                ++i;
            }
            else
            {
                // Bytes of other multi-byte characters pass one at a time, unchanged: é stays c3
                // a9.
                shown += (char) b;
            }
        }
        return shown;
    }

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

    // Returns the exit status. A command is taken only with a fitting number of arguments, so an
    // unknown command and a wrong count, such as "signout now", both fall through to the usage
    // text.
    int Cli::run (const juce::StringArray& args)
    {
        const auto command = args[0];
        // The limits keep an empty args valid, giving offset 0 and length 0. With three arguments
        // it takes two, from the second on.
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
        // The option is accepted only after the brief's file and with a file of its own; two
        // arguments alone get the usage text.
        if (command == "brief" && (rest.size() == 1 || (rest.size() == 3 && rest[1] == "--instrumental")))
            return brief (rest[0], rest.size() == 3 ? rest[2] : juce::String());
        if (command == "upload" && rest.size() == 1)            return upload (rest[0]);
        if (command == "version" && rest.isEmpty())             return version();
        // Four is the least that can hold PACK SOUND --bpm N; only the count is tested here.
        if (command == "stretch" && rest.size() >= 4)           return stretch (rest);

        std::cerr << usageText;
        return 2;
    }

    // Two requests with a prompt between them: standard input is read only once the request for a
    // code has succeeded.
    int Cli::signIn (const juce::String& email)
    {
        const auto [asked, unused, askError] = await<juce::var> ([&] (auto done) { api.requestCode (email, done); });
        juce::ignoreUnused (unused);
        if (! asked)
            return fail (askError);

        // The prompt goes to standard error, which leaves standard output to the result. The
        // address is trimmed for display only; the request got it as typed.
        std::cerr << "A code was sent to " << out (email.trim()) << ". Code: " << std::flush;
        std::string line;
        // This fails when input ends before anything is read. An empty line still counts as read
        // and goes on to be verified as an empty code.
        if (! std::getline (std::cin, line))
        {
            std::cerr << "\nNo code given.\n";
            return 1;
        }

        // Blanks are removed everywhere, not just at the ends, so "123 456" is sent as "123456"; a
        // carriage return from piped input goes too.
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

    int Cli::signOut()
    {
        // Read before the call, because the message reports the state the command found. Both
        // outcomes exit with 0.
        const bool wasSignedIn = api.token.isNotEmpty();
        api.signOut();
        std::cout << (wasSignedIn ? "Signed out.\n" : "Not signed in.\n");
        return 0;
    }

    int Cli::version()
    {
        juce::String latest;
        bool done = false;
        // The callback writes to locals by reference, so it must have run before this method
        // returns.
        api.fetchLatestVersion ([&] (const juce::String& v) { latest = v; done = true; });
        waitFor (done);

        // An empty answer means the latest version is unknown, which still exits with 0. Versions
        // are compared as numbers because as text 1.10.0 would sort before 1.9.0; a running
        // version above the latest counts as up to date.
        std::cout << ApiClient::runningVersion();
        if (latest.isEmpty())
            std::cout << " (the latest version is unknown)\n";
        else if (ApiClient::versionNumber (latest) > ApiClient::versionNumber (ApiClient::runningVersion()))
            std::cout << " (version " << out (latest) << " is out)\n";
        else
            std::cout << " (up to date)\n";
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Handled before JUCE starts, as printing the usage needs none of it.
    if (args.isEmpty())
    {
        std::cerr << DivovaCli::usageText;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int status = 0;
    {
        // The inner block destroys cli while JUCE is still initialised; status lives outside it to
        // survive until the return.
        DivovaCli::Cli cli;
        status = cli.run (args);
        // Runs whether the command succeeded or not, and leaves its status unchanged.
        cli.finish();
    }
    return status;
}
