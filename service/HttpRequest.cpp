#include "service/HttpRequest.h"
#include "service/HttpStream.h"
#include "service/Uri.h"
#include "service/Json.h"
#include "service/WireText.h"
#include "service/DiskFault.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace
{
    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // The Location header, whole: a comma is an ordinary character of an address. (Repeated
    // headers are joined with commas, so the rare server that sends two Locations is read as
    // sending one address; the origin and scheme rules still apply to it.)
    juce::String locationOf (const HttpStream& answer)
    {
        return answer.getResponseHeader ("Location").trim();
    }

    juce::String sessionHeadersFor (const juce::String& token)
    {
        if (token.isEmpty())
            return {};

        return "Authorization: Bearer " + token + "\r\nX-Auth-Token: " + token + "\r\n";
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
        const auto text = Json::toString (*body, true, 15);
        request.url = request.url.withPOSTData (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        request.post = true;
    }

    // A service answer is small and read whole before anything uses it: one that keeps
    // trickling must not hold the work queued behind it (the purchase poll, the offline checks).
    request.totalTimeoutMs = serviceAnswerMs;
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

namespace
{
    // A connected answer that its Cancellation can still reach while it is read.
    class CancellableStream : public juce::InputStream
    {
    public:
        CancellableStream (std::unique_ptr<HttpStream> s, std::shared_ptr<Cancellation> c)
            : stream (std::move (s)), cancellation (std::move (c)) {}

        ~CancellableStream() override
        {
            if (cancellation != nullptr)
                cancellation->remove (*stream);
        }

        juce::int64 getTotalLength() override       { return stream->getTotalLength(); }
        bool isExhausted() override                 { return stream->isExhausted(); }
        juce::int64 getPosition() override          { return stream->getPosition(); }
        bool setPosition (juce::int64 to) override  { return stream->setPosition (to); }
        int read (void* buffer, int bytes) override { return stream->read (buffer, bytes); }

        bool failed() const noexcept                { return stream->failed(); }
        bool timedOut() const noexcept              { return stream->timedOut(); }

    private:
        std::unique_ptr<HttpStream> stream;
        std::shared_ptr<Cancellation> cancellation;
    };

    juce::StringArray headerLines (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text);
        lines.removeEmptyStrings();
        return lines;
    }
}

namespace
{
    // Opens the request and follows its redirects (see HttpRequest::open).
    std::unique_ptr<CancellableStream> openAnswer (const HttpRequest& request, int& status)
    {
        const auto first = request.url.toString (false);
        const auto origin = Uri::originOf (first);
        const auto& body = request.url.getPostDataAsMemoryBlock();
        auto address = first;
        auto usePost = request.post;
        const auto startedAt = juce::Time::getMillisecondCounter();

        for (int hop = 0;; ++hop)
        {
            const auto sameOrigin = Uri::originOf (address) == origin;
            status = 0;

            HttpStream::Options options;
            options.address = address;
            options.headers = headerLines (request.leadingHeaders
                                           + (sameOrigin ? request.sessionHeaders : juce::String())
                                           // a POST turned into a GET has no body left to describe
                                           + (usePost || ! request.post ? request.trailingHeaders : juce::String()));
            options.body = usePost ? &body : nullptr;
            options.timeoutMs = request.timeoutMs;
            options.slowestBytesPerSecond = request.slowestBytesPerSecond;
            options.slowWindowMs = request.slowWindowMs;

            // The limit covers the whole request, redirects included.
            if (request.totalTimeoutMs > 0)
            {
                const auto spent = (int) (juce::Time::getMillisecondCounter() - startedAt);
                options.totalTimeoutMs = std::max (1, request.totalTimeoutMs - spent);
            }
            options.stopRequested = [&request] { return request.isCancelled(); };

            auto opened = HttpStream::create (std::move (options));
            auto& answer = *opened;

            // Reachable by the Cancellation from here on, until the stream is destroyed.
            if (request.cancellation != nullptr && ! request.cancellation->add (answer))
                return nullptr;

            auto stream = std::make_unique<CancellableStream> (std::move (opened), request.cancellation);

            if (! answer.connect() || request.isCancelled())
                return nullptr;

            status = answer.getStatusCode();

            if (! isRedirect (status) || hop >= request.maxRedirects)
                return stream;

            const auto location = locationOf (answer);

            if (location.isEmpty())
                return stream;

            const auto next = Uri::resolveLocation (address, location);
            const auto nextScheme = Uri::schemeOf (next);

            // Never leave https for plain http, and never follow anything but http(s).
            if ((Uri::schemeOf (address) == "https" && nextScheme != "https")
                || (nextScheme != "http" && nextScheme != "https"))
                return stream;

            // 301, 302 and 303 turn a POST into a GET without body, as browsers and curl do;
            // 307 and 308 send the same body again, which only ever goes to the origin it was
            // written for (an e-mail address and its code, a brief, a part of an upload): such a
            // redirect to another origin is not followed, and its answer is the redirect itself.
            if (usePost && status != 307 && status != 308)
                usePost = false;
            else if (usePost && Uri::originOf (next) != origin)
                return stream;

            address = next;
        }
    }
}

std::unique_ptr<juce::InputStream> HttpRequest::open (int& status) const
{
    auto stream = openAnswer (*this, status);

    if (stream == nullptr)
        status = 0;

    return stream;
}

HttpRequest::Response HttpRequest::fetchText() const
{
    Response response;

    if (auto stream = openAnswer (*this, response.status))
    {
        // An answer longer than allowed is not read to its end.
        const auto announced = stream->getTotalLength();
        juce::MemoryOutputStream text;
        const auto received = announced > maxTextBytes ? maxTextBytes + 1
                                                       : text.writeFromInputStream (*stream, maxTextBytes + 1);

        // An answer cut before its end (its announced length, or the transfer broke off), or one
        // longer than allowed, was not received: no status, no text.
        if ((announced >= 0 && received < announced) || received > maxTextBytes || stream->failed() || isCancelled())
            response.status = 0;
        else
            response.text = WireText::decode (text.getData(), text.getDataSize());
    }

    return response;
}

int HttpRequest::fetchBytes (juce::MemoryBlock& body, juce::int64 maxBytes) const
{
    body.reset();
    int status = 0;
    auto stream = openAnswer (*this, status);

    if (stream == nullptr)
        return 0;

    const auto announced = stream->getTotalLength();

    if (announced > maxBytes)
        return status;

    juce::int64 length = 0;
    {
        juce::MemoryOutputStream received (body, false);
        length = received.writeFromInputStream (*stream, maxBytes + 1);
    }

    if (isCancelled())
    {
        body.reset();
        return 0;
    }

    // Cut short of its length, broken off, or larger than allowed: nothing of it is kept.
    if (length > maxBytes || stream->failed() || (announced >= 0 && length < announced))
        body.reset();

    return status;
}

int HttpRequest::fetchToFile (const juce::File& destination, juce::int64& bytesWritten, const Progress& progress,
                              FileFault* fault) const
{
    constexpr size_t blockBytes = 256 * 1024;
    int status = 0;
    bytesWritten = -1;
    FileFault ignored;
    auto& said = fault != nullptr ? *fault : ignored;
    said = {};
    auto stream = openAnswer (*this, status);

    if (stream == nullptr)
        return 0;

    said.announced = stream->getTotalLength();

    if (status != 200)
        return status;

    // The disk's own errors are kept (errno), so that a full disk or a folder that cannot be
    // written into is told as such.
    const auto folder = destination.getParentDirectory();
    const auto refused = [&said] (int error, const juce::File& where)
    {
        said.diskError = error != 0 ? error : EIO;
        said.folder = where;
    };

    if (const auto error = DiskFault::makeFolder (folder); error != 0)
    {
        refused (error, DiskFault::nearestExisting (folder));
        return status;
    }

    destination.deleteFile();
    juce::int64 total = 0;
    bool complete = false;
    {
        const auto fd = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            refused (errno, folder);
            return status;
        }

        juce::HeapBlock<char> block (blockBytes);
        int writeError = 0;

        for (;;)
        {
            if (isCancelled())
                break;

            const auto n = stream->read (block.get(), (int) blockBytes);

            if (n <= 0)
                break;

            for (ssize_t done = 0; done < n && writeError == 0;)
            {
                const auto w = ::write (fd, block.get() + done, (size_t) (n - done));
                if (w > 0)
                    done += w;
                else if (w < 0 && errno == EINTR)
                    continue;
                else
                    writeError = w < 0 ? errno : ENOSPC;
            }

            if (writeError != 0)
                break;

            total += n;
            if (progress)
                progress (total, said.announced);
        }

        if (::close (fd) != 0 && writeError == 0)
            writeError = errno;

        if (writeError != 0 && ! isCancelled())
        {
            destination.deleteFile();
            refused (writeError, folder);
            return status;
        }

        // An answer cut before its announced length, or broken off, is incomplete, whatever its size.
        const auto announced = stream->getTotalLength();
        complete = ! stream->failed() && (announced < 0 || total >= announced);
        said.tooSlow = stream->failed() && stream->timedOut() && ! isCancelled();
    }

    // Stopped by the owner: nothing of it stays on disk.
    if (isCancelled())
    {
        destination.deleteFile();
        return 0;
    }

    bytesWritten = complete ? total : -1;
    return status;
}
