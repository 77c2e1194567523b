#include "service/CurlStream.h"

#include <juce_events/juce_events.h>
#include <curl/curl.h>

#include <vector>

namespace
{
    constexpr size_t receiveBufferBytes = 256 * 1024;   // curl's read size per callback
    constexpr size_t uploadBufferBytes = 512 * 1024;    // curl's send size per write
    constexpr size_t pauseAboveBytes = 4 * 1024 * 1024; // what a slow reader may let pile up
    constexpr int longestWaitMs = 1000;                 // a wait is cut shorter by wake() and by curl's timers

    void initialiseOnce()
    {
        static const auto code = curl_global_init (CURL_GLOBAL_DEFAULT);
        juce::ignoreUnused (code);
    }

    // The multi handle of the calling thread. Its connection cache outlives each exchange, so the
    // next exchange of this thread with the same origin reuses the connection.
    CURLM* threadMulti()
    {
        struct Connections
        {
            Connections()  { initialiseOnce(); multi = curl_multi_init(); }
            ~Connections() { curl_multi_cleanup (multi); }
            CURLM* multi = nullptr;
        };

        thread_local Connections connections;
        return connections.multi;
    }

    // Header lines are usually ASCII; anything else is read as UTF-8 when it is, else as Latin-1.
    juce::String headerText (const char* data, size_t bytes)
    {
        if (juce::CharPointer_UTF8::isValidString (data, (int) bytes))
            return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + bytes));

        juce::String text;
        text.preallocateBytes (bytes * 2);
        for (size_t i = 0; i < bytes; ++i)
            text += (juce::juce_wchar) (unsigned char) data[i];
        return text;
    }
}

//==============================================================================
struct CurlStream::Transfer
{
    Transfer (Options o, Tunnel t) : options (std::move (o)), tunnel (t)
    {
        // The message thread lives as long as the process and seldom asks for anything: a
        // connection kept there would sit idle for the app's whole life, so it closes its own.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            initialiseOnce();
            ownMulti = curl_multi_init();
            multi = ownMulti;
        }
        else
        {
            multi = threadMulti();
        }
    }

    ~Transfer()
    {
        detach();
        curl_easy_cleanup (easy);
        curl_slist_free_all (headerList);

        if (ownMulti != nullptr)
            curl_multi_cleanup (ownMulti);
    }

    bool start()
    {
        easy = curl_easy_init();

        if (multi == nullptr || easy == nullptr)
            return false;

        headerList = curl_slist_append (headerList, "Expect:");   // no 100-continue round trip before a body
        for (const auto& header : options.headers)
            if (header.trim().isNotEmpty())
                headerList = curl_slist_append (headerList, header.trim().toRawUTF8());

        const auto slowWindowMs = options.slowWindowMs > 0 ? options.slowWindowMs : options.timeoutMs;
        const auto slowSeconds = (long) std::max (1, (slowWindowMs + 999) / 1000);
        address = options.address.toStdString();
        userAgent = juce::String ("divova-tovel-library/" DIVOVA_VERSION " curl/") + curl_version_info (CURLVERSION_NOW)->version;

        bool ok = curl_easy_setopt (easy, CURLOPT_URL, address.c_str()) == CURLE_OK
              #if LIBCURL_VERSION_NUM >= 0x075500
               && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
              #else
               && curl_easy_setopt (easy, CURLOPT_PROTOCOLS, (long) (CURLPROTO_HTTP | CURLPROTO_HTTPS)) == CURLE_OK
              #endif
               && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK   // redirects are the caller's
               && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
              #if LIBCURL_VERSION_NUM >= 0x075700
                // Ending a transfer while its host name is being looked up leaves the look-up
                // to finish on curl's resolver thread instead of waiting for it: a DNS server
                // that never replies would hold whoever ends the request (the owner going
                // away) for tens of seconds.
               && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
              #endif
               && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) std::max (1, options.timeoutMs)) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, (long) std::max (1, options.slowestBytesPerSecond)) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, slowSeconds) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, (long) receiveBufferBytes) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_UPLOAD_BUFFERSIZE, (long) uploadBufferBytes) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::onData) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_PRIVATE, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HTTPPROXYTUNNEL, tunnel == Tunnel::always ? 1L : 0L) == CURLE_OK
                // A proxy's answer to CONNECT is not the service's: only the answer through the
                // tunnel reaches the header callback.
               && curl_easy_setopt (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;

        if (ok && options.totalTimeoutMs > 0)
            ok = curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) options.totalTimeoutMs) == CURLE_OK;

        if (ok && options.body != nullptr)
            ok = curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) options.body->getSize()) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, options.body->getSize() > 0 ? options.body->getData() : "") == CURLE_OK;

        if (! ok || curl_multi_add_handle (multi, easy) != CURLM_OK)
            return false;

        attached = true;
        return true;
    }

    size_t available() const noexcept   { return buffer.size() - head; }
    bool stopRequested() const          { return options.stopRequested != nullptr && options.stopRequested(); }

    // One round of the network: lets curl send and receive what it can, then, when that brought
    // nothing for this reader, waits for the network (or wake()). False once nothing more can come.
    bool step (bool forHeaders)
    {
        if (done)
            return false;

        if (stopRequested())
            return end (true);

        int running = 0;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            return end (true);

        collectEndedTransfers();

        if (done || available() > 0 || into.filled > 0 || (forHeaders && headersDone))
            return ! done;

        if (curl_multi_poll (multi, nullptr, 0, longestWaitMs, nullptr) != CURLM_OK)
            return end (true);

        return true;
    }

    // Ended transfers of this thread's multi handle: this one, or another stream's of the same thread.
    void collectEndedTransfers()
    {
        int left = 0;

        while (auto* message = curl_multi_info_read (multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            Transfer* owner = nullptr;
            curl_easy_getinfo (message->easy_handle, CURLINFO_PRIVATE, &owner);

            if (owner != nullptr)
            {
                owner->timedOut = message->data.result == CURLE_OPERATION_TIMEDOUT;
                owner->end (message->data.result != CURLE_OK);
            }
        }
    }

    bool end (bool withError)
    {
        done = true;
        error = error || withError;
        detach();   // a finished connection goes back to the thread's cache; a cut one is closed
        return false;
    }

    void detach()
    {
        if (attached)
            curl_multi_remove_handle (multi, easy);

        attached = false;
    }

    void resumeIfDrained()
    {
        if (paused && available() == 0 && attached)
        {
            paused = false;
            curl_easy_pause (easy, CURLPAUSE_CONT);
        }
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        const auto line = headerText (data, bytes).trimEnd();

        if (line.startsWithIgnoreCase ("HTTP/"))
        {
            // A new answer: the one before was informational (100 Continue, 103 Early Hints).
            transfer.headers.clear();
            transfer.headersDone = false;
        }
        else if (line.isEmpty())
        {
            long code = 0;
            curl_easy_getinfo (transfer.easy, CURLINFO_RESPONSE_CODE, &code);

            // Status 0 is not an answer of the server asked (a proxy's reply to CONNECT reads so).
            if (code >= 200)
            {
                transfer.status = (int) code;
                transfer.headersDone = true;
            }
        }
        else if (line.containsChar (':'))
        {
            // Repeated headers are joined with commas, as HTTP allows.
            const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto before = transfer.headers[name];
            transfer.headers.set (name, before.isEmpty() ? value : before + "," + value);
        }

        return bytes;
    }

    static size_t onData (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;

        if (transfer.available() >= pauseAboveBytes)
        {
            transfer.paused = true;
            return CURL_WRITEFUNC_PAUSE;   // curl hands these bytes again once resumed
        }

        // While the reader waits with nothing left over, its block takes what fits straight away;
        // only the rest is kept here.
        auto& into = transfer.into;
        size_t taken = 0;

        if (into.block != nullptr && transfer.available() == 0)
        {
            taken = std::min (bytes, into.space - into.filled);
            memcpy (into.block + into.filled, data, taken);
            into.filled += taken;
        }

        if (transfer.head == transfer.buffer.size())
        {
            transfer.buffer.clear();
            transfer.head = 0;
        }

        transfer.buffer.insert (transfer.buffer.end(), data + taken, data + bytes);
        return bytes;
    }

    Options options;
    Tunnel tunnel;
    CURLM* multi = nullptr;
    CURLM* ownMulti = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string address;
    juce::String userAgent;
    bool attached = false, started = false, startedOk = false;
    bool headersDone = false, done = false, error = false, paused = false, timedOut = false;
    int status = 0;
    juce::StringPairArray headers;
    std::vector<char> buffer;
    size_t head = 0;
    juce::int64 position = 0;

    // The reader's block, while read() lets the network run.
    struct ReaderBlock { char* block = nullptr; size_t space = 0, filled = 0; } into;
};

//==============================================================================
CurlStream::CurlStream (Options options, Tunnel tunnel)
    : transfer (std::make_unique<Transfer> (std::move (options), tunnel))
{
}

CurlStream::~CurlStream() = default;

bool CurlStream::connect()
{
    auto& t = *transfer;

    if (! t.started)
    {
        t.started = true;
        t.startedOk = t.start();

        if (! t.startedOk)
            t.end (true);
    }

    while (! t.headersDone && t.step (true))
    {
    }

    return t.startedOk && t.headersDone && t.status > 0;
}

int CurlStream::getStatusCode() const                        { return transfer->status; }
juce::String CurlStream::getResponseHeader (const juce::String& name) const { return transfer->headers[name]; }
bool CurlStream::failed() const                              { return transfer->error; }
bool CurlStream::timedOut() const                            { return transfer->timedOut; }

void CurlStream::wake()
{
    if (transfer->multi != nullptr)
        curl_multi_wakeup (transfer->multi);
}

juce::int64 CurlStream::getTotalLength()
{
    if (! connect())
        return -1;

    curl_off_t length = -1;
    curl_easy_getinfo (transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return (juce::int64) length;
}

bool CurlStream::isExhausted()
{
    return transfer->done && transfer->available() == 0;
}

int CurlStream::read (void* destination, int bytes)
{
    if (bytes <= 0 || ! connect())
        return 0;

    auto& t = *transfer;
    auto* out = static_cast<char*> (destination);
    size_t copied = 0;

    while (copied < (size_t) bytes)
    {
        if (t.available() == 0)
        {
            t.resumeIfDrained();

            t.into = { out + copied, (size_t) bytes - copied, 0 };
            const auto more = t.step (false);
            const auto filled = t.into.filled;
            t.into = {};
            copied += filled;

            if (! more && filled == 0 && t.available() == 0)
                break;

            continue;
        }

        const auto n = std::min ((size_t) bytes - copied, t.available());
        memcpy (out + copied, t.buffer.data() + t.head, n);
        t.head += n;
        copied += n;
    }

    t.position += (juce::int64) copied;
    return (int) copied;
}

juce::int64 CurlStream::getPosition()
{
    return transfer->position;
}

bool CurlStream::setPosition (juce::int64 position)
{
    if (position < transfer->position)
        return false;

    char scratch[8192];

    while (transfer->position < position)
    {
        const auto want = (int) std::min<juce::int64> ((juce::int64) sizeof (scratch), position - transfer->position);

        if (read (scratch, want) != want)
            return false;
    }

    return true;
}
