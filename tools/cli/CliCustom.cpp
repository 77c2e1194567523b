// divova's made-to-order commands: offers, orders, upload and brief.
#include "Cli.h"

#include "service/Json.h"

namespace DivovaCli
{
    int Cli::offers()
    {
        // Needs no sign-in check, unlike orders: the request goes out whether or not a token is
        // held. await runs the message loop until the callback has filled the tuple, so the
        // bindings are complete here.
        const auto [ok, received, error] = await<Offers> ([&] (auto done) { api.fetchOffers (done); });
        if (! ok)
            return fail (error);

        for (const auto& o : received.offers)
            std::cout << out (o.key) << "\t" << out (o.name.text()) << "\t" << out (juce::String (o.price)) << " EUR"
                      << (o.hasExclusive ? "\texclusive option" : "") << "\n";
        return 0;
    }

    int Cli::orders()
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

    bool Cli::uploadFile (const juce::File& file, juce::String& reference, ServiceError& error)
    {
        bool done = false, success = false;
        // Progress goes to stderr, rewriting one line through the carriage return (0.5 shows as
        // "upload 50%"), so stdout carries only the reference that upload prints.
        api.uploadInstrumental (file, [] (float progress)
        {
            std::cerr << "\rupload " << juce::roundToInt (progress * 100.0f) << "%" << std::flush;
        },
        [&] (bool ok, const juce::String& ref, const ServiceError& e)
        {
            success = ok;
            reference = ref;
            error = e;
            // Set last, as waitFor returns once it is true and the caller then reads the three
            // values. The callback holds references to this frame's locals, so the method must not
            // return before it has run.
            done = true;
        });
        waitFor (done);
        // The progress line has no line break of its own; without this one an error text would
        // continue it.
        std::cerr << "\n";
        return success;
    }

    int Cli::upload (const juce::String& path)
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

    int Cli::brief (const juce::String& path, const juce::String& instrumental)
    {
        if (api.token.isEmpty())
            return needSession();

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        const auto given = Json::parse (file);
        // Checked before the instrumental is uploaded, so a file that does not hold an object ends
        // the command without sending anything.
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
        // An instrumental given on the command line replaces the one in the JSON; without one,
        // whatever the brief itself names is kept.
        if (reference.isNotEmpty())
            brief.instrumental = reference;

        const auto [ok, sent, error] = await<juce::String> ([&] (auto done) { api.sendBrief (brief, done); });
        if (! ok)
            return fail (error);
        std::cout << out (sent) << "\n";
        return 0;
    }
}
