/*
 * Turns a write that failed on disk into a ServiceError that names the folder concerned.
 * fromErrno() sorts an errno already in hand, while probe() obtains a fresh one by making the
 * folder if needed and writing a trial file. makeFolder() returns 0 or an errno, so its failure
 * goes straight to fromErrno().
 */
#include "service/DiskFault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DiskFault
{
    ServiceError fromErrno (int error, const juce::File& folder, ServiceError::During during)
    {
        const auto full = error == ENOSPC
                       #ifdef EDQUOT
                          || error == EDQUOT
                       #endif
                          || error == EFBIG;
        return ServiceError::onDisk (full ? ServiceError::Kind::diskFull : ServiceError::Kind::notWritable, during, folder);
    }

    juce::File nearestExisting (const juce::File& folder)
    {
        auto f = folder;
        // The root is its own parent, which ends the climb.
        while (! f.isDirectory() && f.getParentDirectory() != f)
            f = f.getParentDirectory();
        return f;
    }

    int makeFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return 0;

        const auto parent = folder.getParentDirectory();
        if (parent != folder)
            if (const auto error = makeFolder (parent); error != 0)
                return error;

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
            return 0;

        // Saved before isDirectory() can change it. EEXIST stays an error when a plain file has
        // the name.
        const auto error = errno;
        return error == EEXIST && folder.isDirectory() ? 0 : error;
    }

    ServiceError probe (const juce::File& folder, ServiceError::During during)
    {
        // Taken before makeFolder() runs, as any parents it makes would change the answer.
        const auto where = nearestExisting (folder);
        if (where != folder)
            if (const auto error = makeFolder (folder); error != 0)
                return fromErrno (error, where, during);

        const auto trial = folder.getChildFile (".write-check-" + juce::Uuid().toString().substring (0, 12));
        const auto fd = ::open (trial.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return fromErrno (errno, folder, during);

        // An empty file can often still be made on a full disk, so real bytes are written.
        char block[4096] = {};
        const auto written = ::write (fd, block, sizeof (block));
        const auto error = written < 0 ? errno : 0;
        ::close (fd);
        ::unlink (trial.getFullPathName().toRawUTF8());

        return fromErrno (error == 0 ? EACCES : error, folder, during);
    }

    int nameLimit (const juce::File& folder)
    {
        const auto limit = ::pathconf (nearestExisting (folder).getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        // pathconf gives -1 on failure or for no limit; both become 255.
        return limit > 0 ? (int) juce::jmin (limit, 255L) : 255;
    }
}
