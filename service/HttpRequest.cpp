#include "service/HttpRequest.h"
#include "service/WireText.h"
#include "platform/Folders.h"

namespace
{
    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // The Location header (the response headers compare keys ignoring case).
    juce::String locationOf (const juce::StringPairArray& responseHeaders)
    {
        return responseHeaders["Location"].upToFirstOccurrenceOf (",", false, false).trim();
    }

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

    // Resolves a Location value against the address that answered it.
    juce::String resolve (const juce::String& base, const juce::String& location)
    {
        if (location.upToFirstOccurrenceOf ("?", false, false).contains ("://"))
            return location;

        if (location.startsWith ("//"))
            return HttpRequest::schemeOf (base) + ":" + location;

        if (location.startsWith ("/"))
            return schemeAndAuthority (base) + location;

        const auto withoutQuery = base.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        return withoutQuery.upToLastOccurrenceOf ("/", true, false) + location;
    }

    juce::String sessionHeadersFor (const juce::String& token)
    {
        if (token.isEmpty())
            return {};

        return "Authorization: Bearer " + token + "\r\nX-Auth-Token: " + token + "\r\n";
    }

    juce::String authorityOf (const juce::String& address)
    {
        const auto full = schemeAndAuthority (address);
        const auto authority = full.fromFirstOccurrenceOf ("://", false, false);
        return authority.fromLastOccurrenceOf ("@", false, false);
    }

    juce::String portOf (const juce::String& address)
    {
        const auto authority = authorityOf (address);
        const auto afterHost = authority.startsWith ("[") ? authority.fromFirstOccurrenceOf ("]", false, false)
                                                          : authority.fromFirstOccurrenceOf (":", true, false);
        const auto port = afterHost.fromFirstOccurrenceOf (":", false, false);

        if (port.isNotEmpty())
            return port;

        const auto scheme = HttpRequest::schemeOf (address);
        return scheme == "https" ? "443" : (scheme == "http" ? "80" : "");
    }
}

HttpRequest HttpRequest::json (const juce::String& address, const juce::String& token, const juce::var* body)
{
    HttpRequest request;
    request.url = juce::URL::createWithoutParsing (address);
    request.leadingHeaders = "Accept: application/json\r\n";
    request.sessionHeaders = sessionHeadersFor (token);

    if (body != nullptr)
    {
        request.trailingHeaders = "Content-Type: application/json\r\n";
        const auto text = juce::JSON::toString (*body, true, 15);
        request.url = request.url.withPOSTData (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        request.post = true;
    }

    return request;
}

HttpRequest HttpRequest::get (const juce::String& address, const juce::String& token, int timeoutMs)
{
    HttpRequest request;
    request.url = juce::URL::createWithoutParsing (address);
    request.sessionHeaders = sessionHeadersFor (token);
    request.timeoutMs = timeoutMs;
    return request;
}

HttpRequest HttpRequest::rawPost (const juce::String& address, const juce::String& token, juce::MemoryBlock body, int timeoutMs)
{
    auto request = get (address, token, timeoutMs);
    request.trailingHeaders = "Content-Type: application/octet-stream\r\n";
    request.url = request.url.withPOSTData (std::move (body));
    request.post = true;
    return request;
}

juce::String HttpRequest::schemeOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}

juce::String HttpRequest::hostOf (const juce::String& address)
{
    const auto authority = authorityOf (address);

    if (authority.startsWith ("["))
        return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();

    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

juce::String HttpRequest::originOf (const juce::String& address)
{
    return schemeOf (address) + "://" + hostOf (address) + ":" + portOf (address);
}

bool HttpRequest::isLoopbackHost (const juce::String& host)
{
    const auto h = host.toLowerCase().removeCharacters ("[]");

    if (h == "localhost" || h == "::1")
        return true;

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

std::unique_ptr<juce::InputStream> HttpRequest::open (int& status) const
{
    const auto origin = originOf (url.toString (false));
    // The first hop uses the request's own URL: a copy would duplicate an upload's whole part.
    // Later hops are held by pointer: JUCE 7 copy-assigns an empty POST body through memcpy (nullptr).
    const juce::URL* current = &url;
    std::unique_ptr<juce::URL> redirected;
    auto usePost = post;

    for (int hop = 0;; ++hop)
    {
        const auto sameOrigin = originOf (current->toString (false)) == origin;
        juce::StringPairArray responseHeaders;
        status = 0;

        auto options = juce::URL::InputStreamOptions (usePost ? juce::URL::ParameterHandling::inPostData
                                                              : juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders (leadingHeaders
                                              + (sameOrigin ? sessionHeaders : juce::String())
                                              // a POST turned into a GET has no body left to describe
                                              + (usePost || ! post ? trailingHeaders : juce::String()))
                           .withConnectionTimeoutMs (timeoutMs)
                           .withNumRedirectsToFollow (0)
                           .withStatusCode (&status)
                           .withResponseHeaders (&responseHeaders);

        auto stream = current->createInputStream (options);

        if (stream == nullptr)
        {
            status = 0;
            return nullptr;
        }

        if (! isRedirect (status) || hop >= maxRedirects)
            return stream;

        const auto location = locationOf (responseHeaders);

        if (location.isEmpty())
            return stream;

        auto next = juce::URL::createWithoutParsing (resolve (current->toString (false), location));
        const auto nextScheme = schemeOf (next.toString (false));

        // Never leave https for plain http, and never follow anything but http(s).
        if ((schemeOf (current->toString (false)) == "https" && nextScheme != "https")
            || (nextScheme != "http" && nextScheme != "https"))
            return stream;

        // 301, 302 and 303 turn a POST into a GET without body, as browsers and curl do.
        if (usePost && status != 307 && status != 308)
            usePost = false;
        else if (usePost)
            next = next.withPOSTData (current->getPostDataAsMemoryBlock());

        redirected = std::make_unique<juce::URL> (next);
        current = redirected.get();
    }
}

HttpRequest::Response HttpRequest::fetchText() const
{
    Response response;

    if (auto stream = open (response.status))
    {
        juce::MemoryOutputStream text;
        const auto received = text.writeFromInputStream (*stream, -1);

        // An answer cut before its announced length was not received: no status, no text.
        const auto announced = stream->getTotalLength();
        if (announced >= 0 && received < announced)
            response.status = 0;
        else
            response.text = WireText::decode (text.getData(), text.getDataSize());
    }

    return response;
}

int HttpRequest::fetchToFile (const juce::File& destination, juce::int64& bytesWritten) const
{
    int status = 0;
    bytesWritten = -1;
    auto stream = open (status);

    if (stream == nullptr || status != 200)
        return status;

    Folders::ensureFolder (destination.getParentDirectory());
    destination.deleteFile();
    juce::FileOutputStream out (destination, 8192);

    if (! out.openedOk())
        return status;

    juce::HeapBlock<char> block (8192);
    juce::int64 total = 0;

    for (;;)
    {
        const auto n = stream->read (block.get(), 8192);

        if (n <= 0)
            break;

        if (! out.write (block.get(), (size_t) n))
            return status;

        total += n;
    }

    out.flush();

    // An answer cut before its announced length is incomplete, whatever its size.
    const auto announced = stream->getTotalLength();
    const auto complete = announced < 0 || total >= announced;
    bytesWritten = out.getStatus().wasOk() && complete ? total : -1;
    return status;
}
