#include "service/UserLock.h"
#include "service/DiskFault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// flock() rather than fcntl() locks: an fcntl lock belongs to the process, so two openings of the
// file in one process (two clients, two threads) would not exclude each other, and closing either
// would drop both. An flock lock belongs to its opening.
UserLock::Held::Held (const juce::File& lockFile, int waitMs)
{
    if (const auto error = DiskFault::makeFolder (lockFile.getParentDirectory()); error != 0)
    {
        why = error;
        return;
    }

    const auto path = lockFile.getFullPathName();
    const auto handle = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0)
    {
        why = errno;
        return;
    }

    const auto until = juce::Time::getMillisecondCounterHiRes() + waitMs;
    for (;;)
    {
        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
        {
            fd = handle;
            return;
        }

        const auto error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || juce::Time::getMillisecondCounterHiRes() >= until)
        {
            why = error;
            ::close (handle);
            return;
        }
        juce::Thread::sleep (2);
    }
}

UserLock::Held::~Held()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}
