#pragma once

#include <juce_core/juce_core.h>

// Why a request to the service did not succeed. The service layer says what went wrong, during
// what, and passes on the service's own words when its answer gave any; the views turn that into
// words in the interface's language (ui/ErrorText).
struct ServiceError
{
    enum class Kind
    {
        none,             // it succeeded
        network,          // no answer, or an answer cut short
        http,             // an answer with an error status (status)
        sessionExpired,   // the service no longer knows the session (a 401)
        unreadable,       // an answer that could not be read as what was asked
        local,            // refused before anything was sent (an unreadable file, a path outside the library)
        cancelled,        // stopped because its client went away
        diskFull,         // the disk has no room left for it (folder: where it was to go)
        notWritable,      // the folder cannot be written into (read-only, no permission)
        tooSlow           // an answer that kept coming slower than a transfer can use
    };

    // What was being done: the same kind reads differently for a sound or an upload.
    enum class During
    {
        request,          // a call of a route, read as JSON
        download,         // a sound or an extract written to disk
        upload            // an instrumental sent in parts
    };

    Kind kind = Kind::none;
    int status = 0;          // the answer's status, 0 without one
    During during = During::request;
    // The service's own explanation (its answer's "message"), shown as it is; empty when it gave none.
    juce::String said;
    // Which session asked (ApiClient::markOf its token); 0 when none did or it is not known. An
    // expired session is only the one that asked.
    std::size_t sessionMark = 0;
    // The folder a disk fault happened in (diskFull, notWritable).
    juce::File folder;

    static ServiceError of (Kind kind, During during, int status = 0, juce::String said = {})
    {
        return { kind, status, during, std::move (said), 0, {} };
    }

    // A write that failed on the disk, not on the network: diskFull or notWritable in the folder.
    static ServiceError onDisk (Kind kind, During during, const juce::File& folder)
    {
        return { kind, 0, during, {}, 0, folder };
    }
    bool isDiskFault() const noexcept       { return kind == Kind::diskFull || kind == Kind::notWritable; }

    // The same error, marked as asked by a session.
    ServiceError askedBy (std::size_t mark) const { auto marked = *this; marked.sessionMark = mark; return marked; }

    bool failed() const noexcept            { return kind != Kind::none; }
    bool isSessionExpired() const noexcept  { return kind == Kind::sessionExpired; }

    // Which words tell the user about it, when the service said nothing itself (said is empty).
    enum class Words
    {
        none,               // a success, or a stop the user asked for: nothing to tell
        noConnection,       // the service could not be reached
        errorStatus,        // an error status, given as a number
        unreadableAnswer,   // an answer that is no document, with its status
        sessionExpired,     // a sound refused to an ended session
        downloadFailed,     // a sound that did not arrive whole, or could not be written
        downloadStatus,     // a sound refused, with the status
        uploadRefused,      // a part of the instrumental refused
        uploadNoConnection, // a part of the instrumental that no attempt got through
        uploadFailed,       // the instrumental sent but never acknowledged whole
        unreadableFile,     // the instrumental's file could not be read
        diskFull,           // no room left on the disk
        cannotWrite,        // a folder that cannot be written into (its path)
        tooSlow             // a download that all but stopped
    };
    Words words() const noexcept;

    // The error in plain English, for the log and the command line; the views have words of their
    // own in both languages (ui/ErrorText).
    juce::String logText() const;
};
