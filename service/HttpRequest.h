#pragma once

#include <juce_core/juce_core.h>

#include "service/Cancellation.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One request to the service, prepared on the message thread and run on a pool thread.
// Redirects are followed here rather than by the network layer, so that the session headers
// and a request's body only ever reach the endpoint's own origin and an https address is never
// left for plain http.
class HttpRequest
{
public:
    struct Response
    {
        int status = 0;          // 0 when no answer was received
        juce::String text;
    };

    // A JSON exchange: GET without body, POST with the body serialised on one line. Its answer
    // must arrive whole within serviceAnswerMs.
    static constexpr int serviceAnswerMs = 60000;
    static HttpRequest json (const juce::String& address, const juce::String& token, const juce::var* body);

    // A GET carrying only the session headers (sound downloads), or no header at all when the
    // token is empty (extracts, the version file).
    static HttpRequest get (const juce::String& address, const juce::String& token, int timeoutMs);

    // A POST of raw bytes with the session headers, then "Content-Type: application/octet-stream".
    static HttpRequest rawPost (const juce::String& address, const juce::String& token, juce::MemoryBlock body, int timeoutMs);

    // Opens the request and follows up to maxRedirects redirects. The stream is null when no
    // answer was received, or when the request was cancelled; status is 0 then. The stream is
    // read on the thread that opened it, while this request exists (it sends this request's body).
    std::unique_ptr<juce::InputStream> open (int& status) const;

    // Opens the request and reads the whole answer as text. An answer cut short of its announced
    // length, broken off (totalTimeoutMs included) or longer than maxTextBytes counts as no
    // answer (status 0).
    Response fetchText() const;

    // Opens the request and reads the answer's bytes into `body`, which is left empty unless the
    // answer arrived whole and holds no more than maxBytes (a larger one is not read to its end).
    // Returns the status; 0 when no answer came or the request was cancelled.
    int fetchBytes (juce::MemoryBlock& body, juce::int64 maxBytes) const;

    // Opens the request and, on status 200, streams the answer into the file in blocks of 256 KiB.
    // Returns the status; bytesWritten is -1 when nothing was written or the answer was cut short
    // of its announced length. A cancelled request removes what it wrote and returns 0. progress,
    // when given, hears the bytes written and the length announced (-1 when none) after each block.
    // fault, when given, hears what went wrong beyond the status: the disk's own error (the
    // folder, the file or a write refused: a full disk is not a network fault), an answer that
    // came too slowly, and the length announced.
    using Progress = std::function<void (juce::int64 written, juce::int64 announced)>;
    struct FileFault
    {
        int diskError = 0;            // the errno of the write that failed; 0 when none did
        juce::File folder;            // where it failed (a folder that could not be made: its nearest parent)
        bool tooSlow = false;         // ended as slower than slowestBytesPerSecond
        juce::int64 announced = -1;   // the length the answer announced; -1 when none
    };
    int fetchToFile (const juce::File& destination, juce::int64& bytesWritten, const Progress& progress = {},
                     FileFault* fault = nullptr) const;

    juce::URL url;
    juce::String leadingHeaders;   // sent to every address, first
    juce::String sessionHeaders;   // sent only to the origin the request started at
    juce::String trailingHeaders;  // sent to every address, last (the content type)
    bool post = false;
    int timeoutMs = 15000;
    int maxRedirects = 5;
    int totalTimeoutMs = 0;                        // the whole exchange; 0: none (downloads, uploads)
    // An answer slower than this on average over the window ends (see HttpStream::Options).
    int slowestBytesPerSecond = 100;
    int slowWindowMs = 0;                          // 0: timeoutMs
    juce::int64 maxTextBytes = 64 * 1024 * 1024;   // the longest answer fetchText() accepts
    std::shared_ptr<Cancellation> cancellation;   // none: the request always runs to its end

    bool isCancelled() const noexcept { return cancellation != nullptr && cancellation->isCancelled(); }
};
