/*
 * choose() passes the address it is given through isAcceptable() and falls back on builtIn();
 * siteBase() and escape() are plain text functions that keep no state.
 */
#include "service/Endpoint.h"

#include "service/Uri.h"

namespace Endpoint
{
    const char* builtIn() noexcept
    {
        return "https://api.divova-tovel.example/api.php";
    }

    bool isAcceptable (const juce::String& address)
    {
        const auto scheme = Uri::schemeOf (address);
        const auto host = Uri::hostOf (address);

        if (scheme == "https")
            return host.isNotEmpty();

        return scheme == "http" && Uri::isLoopbackHost (host);
    }

    juce::String choose (const juce::String& saved, juce::String& refused)
    {
        for (const auto& candidate : { juce::SystemStats::getEnvironmentVariable (variable, {}), saved })
        {
            if (candidate.isEmpty())
                continue;

            if (isAcceptable (candidate))
                return candidate;

            // Ends the search instead of trying the saved address, so a refused environment value
            // leads to the built-in one. When nothing is refused, the caller's text stays as it
            // was.
            refused = candidate;
            break;
        }

        return builtIn();
    }

    juce::String siteBase (const juce::String& endpoint)
    {
        return endpoint.upToLastOccurrenceOf ("/", true, false);
    }

    juce::String escape (const juce::String& value)
    {
        juce::String out;
        const auto* bytes = value.toRawUTF8();

        for (auto* p = bytes; *p != 0; ++p)
        {
            // Unsigned, so that a byte above 127 gives two hex digits: é is the bytes C3 A9 and
            // becomes %C3%A9, where a negative int would print as eight digits.
            const auto c = (unsigned char) *p;

            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
                out += (char) c;
            else if (juce::String ("-_.~()").containsChar ((juce::juce_wchar) c))
                out += (char) c;
            else
                out += "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return out;
    }
}
