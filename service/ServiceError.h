#pragma once

#include <juce_core/juce_core.h>

// Why a request to the service did not succeed, and the message to show for it.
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
        cancelled         // stopped because its client went away
    };

    Kind kind = Kind::none;
    int status = 0;          // the answer's status, 0 without one
    juce::String message;    // in the user's words
    // Which session asked (ApiClient::markOf its token); 0 when none did or it is not known. An
    // expired session is only the one that asked.
    std::size_t sessionMark = 0;

    static ServiceError of (Kind kind, juce::String message, int status = 0) { return { kind, status, std::move (message), 0 }; }

    // The same error, marked as asked by a session.
    ServiceError askedBy (std::size_t mark) const { auto marked = *this; marked.sessionMark = mark; return marked; }

    bool failed() const noexcept            { return kind != Kind::none; }
    bool isSessionExpired() const noexcept  { return kind == Kind::sessionExpired; }

    // Where only the words are wanted (a status line, a log).
    operator const juce::String&() const noexcept { return message; }
};
