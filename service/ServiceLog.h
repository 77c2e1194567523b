#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

// The shared log: one file in the support folder "Logs" that every process of the user (each
// host's instances, the standalone, the command-line client) appends to.
namespace ServiceLog
{
    // A log over this many bytes is deleted before the next line is written (no backup is kept).
    constexpr juce::int64 sizeLimit = 1000000;

    juce::File file();

    // "7 Mar 2025 9:05:03": day and hour without leading zero, English month.
    juce::String timeStamp (const juce::Time& t);

    // Appends one time-stamped line, its line feeds written CR LF. Thread-safe, and safe beside
    // other processes writing to the same file.
    void append (const juce::String& text);

    // The last failure of each route, so that a failure that goes on (the service out of reach
    // while the poll asks every few seconds) is told once, then again when the answer changes.
    // Thread-safe.
    class Failures
    {
    public:
        // False for a failure (no answer, or a 5xx) that repeats the last one of its route; a
        // success forgets the route's failure.
        bool worthLogging (const juce::String& route, int status);

    private:
        std::mutex lock;
        std::map<juce::String, int> lastFailure;   // by route, while it fails
    };
}
