#include "service/ServiceLog.h"

#include "platform/Folders.h"
#include "service/DiskFault.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Every line feed not already preceded by a carriage return becomes CR LF.
    juce::String withCrLf (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
        // Holds the last source character, not the last one written: "\r\n" passes unchanged,
        // while "\n\n" becomes two CR LF pairs.
        juce::juce_wchar previous = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '\n' && previous != '\r')
                out << "\r\n";
            else
                out += juce::String::charToString (c);

            previous = c;
        }

        return out;
    }
}

namespace ServiceLog
{
    juce::File file()
    {
        return Folders::support ("Logs").getChildFile ("divova.tovel Library.log");
    }

    juce::String timeStamp (const juce::Time& t)
    {
        // Indexed by getMonth(), which counts from 0 for January.
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        return juce::String (t.getDayOfMonth()) + " " + months[t.getMonth()] + " " + juce::String (t.getYear())
             + " " + juce::String (t.getHours()) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2)
             + ":" + juce::String (t.getSeconds()).paddedLeft ('0', 2);
    }

    void append (const juce::String& text)
    {
        static juce::CriticalSection logLock;
        const juce::ScopedLock sl (logLock);

        const auto log = file();

        // Made with a maker that counts a folder another process has just made as made: the
        // framework's gave up on a parent made meanwhile, and the first line went nowhere.
        if (! log.existsAsFile())
            DiskFault::makeFolder (log.getParentDirectory());
        else if (log.getSize() > sizeLimit)
            log.deleteFile();

        // Appended in one write by the system: the other processes of the user (another host, the
        // command-line client) write into the same file, and no line covers another.
        const auto line = withCrLf (timeStamp (juce::Time::getCurrentTime()) + "  " + text + "\n").toStdString();
        const auto fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        [[maybe_unused]] const auto written = ::write (fd, line.data(), line.size());
        ::close (fd);
    }

    bool Failures::worthLogging (const juce::String& route, int status)
    {
        const std::scoped_lock sl (lock);
        // A 4xx counts as an answer, so it clears the route. Statuses 503, 503, 0, 200 return
        // true, false, true, true.
        const auto failed = status == 0 || status >= 500;
        const auto it = lastFailure.find (route);
        const auto repeated = failed && it != lastFailure.end() && it->second == status;
        if (failed)
            lastFailure[route] = status;
        else if (it != lastFailure.end())
            lastFailure.erase (it);
        return ! repeated;
    }
}
