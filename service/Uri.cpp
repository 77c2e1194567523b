/*
 * Resolves a reference against a base address by the rules of RFC 3986, and reads the scheme,
 * host, port and origin of an address. resolveLocation splits both texts into UriParts, fills a
 * target from them and writes it back as text. The readers use a simpler cut: schemeAndAuthority
 * stops at the first "/", "?" or "#", authorityOf takes off the user part, and hostOf and portOf
 * read what is left for originOf to join.
 */
#include "service/Uri.h"

namespace
{
    // "scheme://authority" of an absolute address.
    juce::String schemeAndAuthority (const juce::String& address)
    {
        const auto start = address.indexOf ("://");
        if (start < 0)
            return {};

        const auto rest = address.substring (start + 3);
        const auto end = rest.indexOfAnyOf ("/?#");
        return address.substring (0, start + 3) + (end < 0 ? rest : rest.substring (0, end));
    }

    // The five parts of a URI reference, as the regular expression of RFC 3986 appendix B splits it.
    struct UriParts
    {
        juce::String scheme, authority, path, query, fragment;
        // A part can be present and empty: "a?" has an empty query, and its flag lets toString
        // write the "?" back.
        bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;

        juce::String toString() const
        {
            juce::String text;
            if (hasScheme)    text << scheme << ":";
            if (hasAuthority) text << "//" << authority;
            text << path;
            if (hasQuery)     text << "?" << query;
            if (hasFragment)  text << "#" << fragment;
            return text;
        }
    };

    // An empty text fails the first test, as its first character reads as 0. The limit of 31
    // characters is this code's own.
    bool isScheme (const juce::String& text)
    {
        return juce::CharacterFunctions::isLetter (text[0]) && text.length() < 32
            && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    }

    UriParts splitUri (juce::String rest)
    {
        UriParts uri;

        const auto colon = rest.indexOfChar (':');
        const auto delimiter = rest.indexOfAnyOf ("/?#");

        // A colon counts only before the first delimiter: "a/b:c" is a path, while
        // "localhost:8080/x" has the scheme "localhost" and the path "8080/x".
        if (colon > 0 && (delimiter < 0 || colon < delimiter) && isScheme (rest.substring (0, colon)))
        {
            uri.hasScheme = true;
            uri.scheme = rest.substring (0, colon).toLowerCase();
            rest = rest.substring (colon + 1);
        }

        if (rest.startsWith ("//"))
        {
            const auto end = rest.indexOfAnyOf ("/?#", 2);
            uri.hasAuthority = true;
            uri.authority = rest.substring (2, end < 0 ? rest.length() : end);
            rest = end < 0 ? juce::String() : rest.substring (end);
        }

        // The fragment comes off before the query, because a "?" after the "#" belongs to the
        // fragment: "/a#b?c" has no query.
        if (const auto hash = rest.indexOfChar ('#'); hash >= 0)
        {
            uri.hasFragment = true;
            uri.fragment = rest.substring (hash + 1);
            rest = rest.substring (0, hash);
        }

        if (const auto question = rest.indexOfChar ('?'); question >= 0)
        {
            uri.hasQuery = true;
            uri.query = rest.substring (question + 1);
            rest = rest.substring (0, question);
        }

        uri.path = rest;
        return uri;
    }

    // RFC 3986, 5.2.4.
    juce::String removeDotSegments (juce::String input)
    {
        juce::String output;

        auto dropLastSegment = [&output]
        {
            const auto slash = output.lastIndexOfChar ('/');
            output = slash >= 0 ? output.substring (0, slash) : juce::String();
        };

        // Each pass shortens input, so the loop ends. "/a/b/../c" first moves "/a/b" to output;
        // then "/../c" becomes "/c" and output "/a", which gives "/a/c". A ".." at the root finds
        // output empty and leaves it so: "/../x" gives "/x".
        while (input.isNotEmpty())
        {
            if (input.startsWith ("../"))       input = input.substring (3);
            else if (input.startsWith ("./"))   input = input.substring (2);
            else if (input.startsWith ("/./"))  input = input.substring (2);
            else if (input == "/.")             input = "/";
            else if (input.startsWith ("/../")) { input = input.substring (3); dropLastSegment(); }
            else if (input == "/..")            { input = "/"; dropLastSegment(); }
            else if (input == "." || input == "..") input = {};
            else
            {
                const auto next = input.indexOfChar (input.startsWithChar ('/') ? 1 : 0, '/');
                const auto end = next < 0 ? input.length() : next;
                output += input.substring (0, end);
                input = input.substring (end);
            }
        }

        return output;
    }

    // Spaces, controls and every byte beyond ASCII become %XX; everything else stays as written.
    juce::String encodeUnsafeBytes (const juce::String& text)
    {
        juce::String out;

        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            // The test is on UTF-8 bytes: "é" becomes "%C3%A9" and a tab "%09". "%" itself stays,
            // so what is encoded already is not encoded twice.
            if (c <= 0x20 || c >= 0x7f)
                out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
            else
                out << (char) c;
        }

        return out;
    }

    // The user part ends at the last "@": "user@host:8080" leaves "host:8080". Without an "@" the
    // whole authority comes back.
    juce::String authorityOf (const juce::String& address)
    {
        const auto full = schemeAndAuthority (address);
        const auto authority = full.fromFirstOccurrenceOf ("://", false, false);
        return authority.fromLastOccurrenceOf ("@", false, false);
    }

    // An IPv6 host has colons of its own, so its port is looked for after the "]": "[::1]:8080"
    // gives "8080". A missing or empty port gives the default of http or https, and an empty
    // string for other schemes.
    juce::String portOf (const juce::String& address)
    {
        const auto authority = authorityOf (address);
        const auto afterHost = authority.startsWith ("[") ? authority.fromFirstOccurrenceOf ("]", false, false)
                                                          : authority.fromFirstOccurrenceOf (":", true, false);
        const auto port = afterHost.fromFirstOccurrenceOf (":", false, false);

        if (port.isNotEmpty())
            return port;

        const auto scheme = Uri::schemeOf (address);
        return scheme == "https" ? "443" : (scheme == "http" ? "80" : "");
    }
}

// The target takes the reference's parts from the first one it has, and the base's before that.
// For a base ending in "/a/b?x", "c" gives "/a/c", "/c" gives "/c", "?y" gives "/a/b?y" and an
// empty reference gives "/a/b?x".
juce::String Uri::resolveLocation (const juce::String& baseAddress, const juce::String& location)
{
    // Trimmed before it is encoded, or spaces around it would become "%20". The base is split as
    // it stands.
    const auto reference = splitUri (encodeUnsafeBytes (location.trim()));
    const auto base = splitUri (baseAddress);
    UriParts target;

    if (reference.hasScheme)
    {
        target = reference;
        target.path = removeDotSegments (reference.path);
    }
    else
    {
        if (reference.hasAuthority)
        {
            target = reference;
            target.path = removeDotSegments (reference.path);
        }
        else
        {
            if (reference.path.isEmpty())
            {
                target.path = base.path;
                target.hasQuery = reference.hasQuery || base.hasQuery;
                target.query = reference.hasQuery ? reference.query : base.query;
            }
            else
            {
                // A relative path replaces what follows the base's last "/". When the base has
                // none, lastIndexOfChar gives -1, the substring is empty and the reference's path
                // stands alone.
                if (reference.path.startsWithChar ('/'))
                    target.path = removeDotSegments (reference.path);
                else if (base.hasAuthority && base.path.isEmpty())
                    target.path = removeDotSegments ("/" + reference.path);
                else
                    target.path = removeDotSegments (base.path.substring (0, base.path.lastIndexOfChar ('/') + 1) + reference.path);

                target.hasQuery = reference.hasQuery;
                target.query = reference.query;
            }

            target.hasAuthority = base.hasAuthority;
            target.authority = base.authority;
        }

        target.hasScheme = base.hasScheme;
        target.scheme = base.scheme;
    }

    // The fragment comes from the reference alone, even when the path and query are the base's.
    target.hasFragment = reference.hasFragment;
    target.fragment = reference.fragment;

    // A web address with a host and no path asks for "/".
    if (target.hasAuthority && target.path.isEmpty())
        target.path = "/";

    return target.toString();
}

// Without "://" the whole address comes back in lower case.
juce::String Uri::schemeOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}

// An IPv6 host keeps its brackets, and its inner colons are not taken for the start of a port:
// "[::1]:8080" gives "[::1]".
juce::String Uri::hostOf (const juce::String& address)
{
    const auto authority = authorityOf (address);

    if (authority.startsWith ("["))
        return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();

    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

// Lower case and the default port make different spellings of one origin equal as text: under
// https, "Host" and "host:443" both end in "host:443".
juce::String Uri::originOf (const juce::String& address)
{
    return schemeOf (address) + "://" + hostOf (address) + ":" + portOf (address);
}

bool Uri::isLoopbackHost (const juce::String& host)
{
    const auto h = host.toLowerCase().removeCharacters ("[]");

    if (h == "localhost" || h == "::1")
        return true;

    // A host name can begin with "127." too, so four decimal numbers up to 255 are required:
    // "127.0.0.1.example" has five parts and fails, as does the short form "127.1".
    if (! h.startsWith ("127."))
        return false;

    juce::StringArray parts;
    parts.addTokens (h, ".", {});

    if (parts.size() != 4)
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}
