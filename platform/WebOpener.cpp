#include "platform/WebOpener.h"

#if ! JUCE_MAC && ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
extern char** environ;
#endif

namespace
{
    // Starts a program with its arguments, no shell involved, detached from this process.
    bool spawn (const juce::StringArray& arguments)
    {
       #if JUCE_MAC
        if (arguments.size() < 2)
            return false;
        // NSWorkspace (behind the framework's opener) takes the address as data, not as a command.
        const auto& target = arguments[arguments.size() - 1];
        return target.startsWith ("/") ? juce::File (target).startAsProcess()
                                       : juce::URL (target).launchInDefaultBrowser();
       #elif JUCE_WINDOWS
        return arguments.size() >= 2 && juce::URL (arguments[arguments.size() - 1]).launchInDefaultBrowser();
       #else
        // Everything the children need is made before the fork: after it, in a process with
        // threads, only system calls are safe.
        std::vector<std::string> storage;
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // The host's own loader settings are not the browser's.
        std::vector<char*> envp;
        for (auto** e = environ; e != nullptr && *e != nullptr; ++e)
            if (std::strncmp (*e, "LD_PRELOAD=", 11) != 0 && std::strncmp (*e, "LD_LIBRARY_PATH=", 16) != 0)
                envp.push_back (*e);
        envp.push_back (nullptr);

        // A pipe closed by a successful exec: a byte in it says the program could not start.
        int failed[2];
        if (pipe2 (failed, O_CLOEXEC) != 0)
            return false;

        // Started twice removed: the child starts the opener and leaves at once, so the opener
        // belongs to the system, and nothing of this process (no thread inside a plug-in binary
        // the host may unload) waits for it.
        const auto child = fork();
        if (child < 0)
        {
            close (failed[0]);
            close (failed[1]);
            return false;
        }

        if (child == 0)
        {
            setsid();
            const auto opener = fork();
            if (opener == 0)
            {
                execvpe (argv[0], argv.data(), envp.data());
                const char byte = 1;
                [[maybe_unused]] const auto written = write (failed[1], &byte, 1);
                _exit (127);
            }
            _exit (opener < 0 ? 1 : 0);
        }

        close (failed[1]);
        int status = 0;
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}

        char byte = 0;
        ssize_t got = 0;
        while ((got = read (failed[0], &byte, 1)) < 0 && errno == EINTR) {}
        close (failed[0]);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
       #endif
    }

    WebOpener::Launcher& launcher()
    {
        static WebOpener::Launcher current;
        return current;
    }

    bool launch (const juce::StringArray& arguments)
    {
        return launcher() != nullptr ? launcher() (arguments) : spawn (arguments);
    }
}

namespace WebOpener
{
    bool isWebAddress (const juce::String& address)
    {
        const auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        return (scheme == "http" || scheme == "https") && address.length() > scheme.length() + 3
               && ! address.containsAnyOf ("\r\n");
    }

    bool open (const juce::String& address)
    {
        if (! isWebAddress (address))
            return false;

        return launch ({ "xdg-open", address });
    }

    bool revealFolder (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return false;

        return launch ({ "xdg-open", folder.getFullPathName() });
    }

    void setLauncher (Launcher newLauncher)
    {
        launcher() = std::move (newLauncher);
    }
}
