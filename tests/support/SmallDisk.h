#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <memory>

#if JUCE_LINUX
 #include <sys/mount.h>
#endif

namespace testing_support
{
    // A folder that is a file system of its own while the object lives, for the tests of full
    // and read-only disks: a tmpfs of a given size mounted over the folder, or the folder itself
    // mounted again read-only (a read-only bind mount, keeping what it holds). Needs root (or
    // CAP_SYS_ADMIN); made() is false otherwise, and why() says what the system answered.
    class MountedFolder
    {
    public:
        static std::unique_ptr<MountedFolder> small (const juce::File& folder, juce::int64 bytes)
        {
            auto m = std::unique_ptr<MountedFolder> (new MountedFolder (folder));
           #if JUCE_LINUX
            const auto data = "size=" + juce::String (bytes) + ",mode=0777";
            m->mount ("tmpfs", "tmpfs", 0, data.toRawUTF8());
           #else
            juce::ignoreUnused (bytes);
           #endif
            return m;
        }

        static std::unique_ptr<MountedFolder> readOnly (const juce::File& folder)
        {
            auto m = std::unique_ptr<MountedFolder> (new MountedFolder (folder));
           #if JUCE_LINUX
            if (m->mount (folder.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr)
                && ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                m->failedWith (errno);
           #endif
            return m;
        }

        ~MountedFolder() { unmount(); }

        bool made() const noexcept { return mounted; }
        juce::String why() const { return reason; }

        // The folder as it was before, with what it held then.
        void unmount()
        {
           #if JUCE_LINUX
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
           #endif
            mounted = false;
        }

        const juce::File folder;

    private:
        explicit MountedFolder (const juce::File& f) : folder (f)
        {
            folder.createDirectory();
            reason = "mounting is only tried on Linux";
        }

       #if JUCE_LINUX
        bool mount (const char* source, const char* type, unsigned long flags, const char* data)
        {
            mounted = ::mount (source, folder.getFullPathName().toRawUTF8(), type, flags, data) == 0;
            if (! mounted)
                failedWith (errno);
            return mounted;
        }
       #endif

        void failedWith (int error)
        {
            unmount();
            reason = "mount: " + juce::String (std::strerror (error));
        }

        bool mounted = false;
        juce::String reason;
    };
}

// Skips the test, saying why, when the folder could not be mounted on this machine.
#define SKIP_UNLESS_MOUNTED(m) \
    if (! (m)->made()) GTEST_SKIP() << "a small or read-only file system cannot be mounted here (" << (m)->why() << ")"
