// A second process of the user's: sets its own settings and stars its own sounds, one at a
// time, as a host beside another would (divova_shared_writer TAG COUNT), writes lines to the
// log (divova_shared_writer --log TAG COUNT), or signs out and in again with a new token, as the
// command-line client does (divova_shared_writer --sign-in-again EMAIL TOKEN). Started by root
// with "--as UID GID" first, it runs as that user (without the session bus of the user who
// started it). With --dragged TAG COUNT it hands over files one drag at a time and records a
// download of each in a library of its home, as a host dragging fresh downloads would.
#include "service/ApiClient.h"
#include "service/DiskFault.h"
#include "service/DownloadIndex.h"
#include "service/DraggedFiles.h"
#include "service/Favourites.h"

#include <cstdlib>
#include <grp.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc > 3 && juce::String (argv[1]) == "--as")
    {
        const auto uid = (uid_t) std::atoi (argv[2]);
        const auto gid = (gid_t) std::atoi (argv[3]);
        if (::setgroups (0, nullptr) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0)
            return 3;
        ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        argc -= 3;
        argv += 3;
    }

    if (argc == 4 && juce::String (argv[1]) == "--log")
    {
        for (int i = 0; i < std::atoi (argv[3]); ++i)
            ApiClient::log (juce::String (argv[2]) + " line " + juce::String (i) + juce::String::repeatedString ("-", 200));
        return 0;
    }
    if (argc == 4 && juce::String (argv[1]) == "--dragged")
    {
        const juce::String tag (argv[2]);
        const auto library = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("library");
        const auto folder = library.getChildFile (tag);
        // Two writers make the library's folder at once: the framework's maker can give up on it.
        if (DiskFault::makeFolder (folder) != 0)
            return 1;
        DraggedFiles dragged;
        for (int i = 0; i < std::atoi (argv[3]); ++i)
        {
            const auto file = folder.getChildFile ("Sound " + juce::String (i) + ".wav");
            if (! file.replaceWithText ("x") || ! DownloadIndex::record (library, tag, "Sound " + juce::String (i) + ".wav", file)
                || ! dragged.add ({ file.getFullPathName() }))
                return 1;
        }
        return 0;
    }
    if (argc == 4 && juce::String (argv[1]) == "--sign-in-again")
    {
        juce::MessageManager::getInstance();
        {
            ApiClient api;
            if (api.token.isEmpty())
                return 1;
            api.signOut();
            // The service hears of the sign-out before the new session opens.
            while (api.hasPendingWork())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            api.token = juce::String::fromUTF8 (argv[3]);
            api.email = juce::String::fromUTF8 (argv[2]);
            api.saveSession();
        }
        juce::MessageManager::deleteInstance();
        return 0;
    }
    if (argc != 3)
        return 2;

    juce::MessageManager::getInstance();
    {
        const juce::String tag (argv[1]);
        const auto count = std::atoi (argv[2]);
        ApiClient api;
        Favourites favourites;
        for (int i = 0; i < count; ++i)
        {
            api.getSettings().setValue (tag + juce::String (i), i);
            if (! favourites.set (tag, "Sound " + juce::String (i) + ".wav", true))
                return 1;
        }
    }
    juce::MessageManager::deleteInstance();
    return 0;
}
