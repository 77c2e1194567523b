#include "platform/WebOpener.h"

#if ! JUCE_MAC && ! JUCE_WINDOWS
 #include <spawn.h>
 #include <sys/wait.h>
 #include <thread>
extern char** environ;
#endif

namespace
{
    // Starts a program with its arguments, no shell involved, and reaps it when it ends.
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
        std::vector<std::string> storage;
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        pid_t pid = 0;
        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
        return true;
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
