#pragma once

#include <juce_core/juce_core.h>

// A lock between the processes of one user (two hosts, the command-line client, the two plug-in
// formats in one host) and between the threads of one process, on a lock file in a folder of that
// user's own: beside the file it guards. Nothing is shared with another user, whose files are
// elsewhere. A lock that cannot be taken (its file cannot be made or opened, or another process
// held it all along) says so: nothing goes ahead unlocked believing it is locked.
class UserLock
{
public:
    // The lock guarding a file: "<name>.lock" beside it.
    static juce::File besides (const juce::File& guarded) { return guarded.getSiblingFile (guarded.getFileName() + ".lock"); }

    static constexpr int defaultWaitMs = 10000;

    // Takes the lock on the lock file, waiting at most waitMs for whoever holds it.
    class Held
    {
    public:
        explicit Held (const juce::File& lockFile, int waitMs = defaultWaitMs);
        ~Held();

        bool isLocked() const noexcept { return fd >= 0; }
        // Why it could not be taken (an errno: EWOULDBLOCK when it stayed held), 0 when locked.
        int error() const noexcept { return why; }

    private:
        int fd = -1, why = 0;
        JUCE_DECLARE_NON_COPYABLE (Held)
    };
};
