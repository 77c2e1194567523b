// What an idle editor costs: the plug-in's editor on the desktop, signed in, resting on each page
// (the Store, My library with a pack open, Made to order) with nothing playing or downloading.
// After the page has settled, prints the process's CPU over the measured time and, per thread,
// its CPU and how often it woke up (voluntary context switches per second); then the same with the
// editor closed, and with an empty window of the framework's for comparison.
// The stand-in service runs as a process of its own, so its threads are not counted.
// Usage (needs an X display, e.g. under xvfb-run): divova_idle_bench [SECONDS] [STANDIN_BINARY]
#include "Smoke.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/LibraryView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "StandInProcess.h"
#include "support/XErrors.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // The thread that drives the benchmark: left out of the figures.
    int scriptThread = 0;

    struct ThreadFigures
    {
        std::string name;
        double cpuTicks = 0;
        long long wakeUps = 0;
    };

    std::string readFile (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // utime + stime (fields 14 and 15) of a /proc stat line; the name in parentheses may hold spaces.
    double ticksOf (const std::string& stat)
    {
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            return 0;
        std::istringstream in (stat.substr (close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
        {
            if (i == 14) utime = std::atof (field.c_str());
            if (i == 15) stime = std::atof (field.c_str());
        }
        return utime + stime;
    }

    long long statusField (const std::string& status, const std::string& name)
    {
        const auto at = status.find (name + ":");
        return at == std::string::npos ? 0 : std::atoll (status.c_str() + at + name.size() + 1);
    }

    std::map<int, ThreadFigures> sampleThreads()
    {
        std::map<int, ThreadFigures> threads;
        for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto dir = entry.getFullPathName().toStdString();
            ThreadFigures t;
            t.name = juce::String (readFile (dir + "/comm")).trim().toStdString();
            t.cpuTicks = ticksOf (readFile (dir + "/stat"));
            t.wakeUps = statusField (readFile (dir + "/status"), "voluntary_ctxt_switches");
            threads[entry.getFileName().getIntValue()] = t;
        }
        return threads;
    }

    double processTicks() { return ticksOf (readFile ("/proc/self/stat")); }

    // Measures the process as it rests for the given time and prints the figures.
    void measure (const char* page, int seconds)
    {
        const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
        const auto before = sampleThreads();
        const auto processBefore = processTicks();
        const auto start = now();
        std::this_thread::sleep_for (std::chrono::seconds (seconds));
        const auto elapsed = (now() - start) / 1000.0;
        const auto after = sampleThreads();
        const auto processCpu = (processTicks() - processBefore) / ticksPerSecond / elapsed * 100.0;

        std::printf ("%-28s process CPU %.3f %% of a core over %.1f s\n", page, processCpu, elapsed);
        double busiest = 0;
        for (const auto& [tid, t] : after)
        {
            if (tid == scriptThread)
                continue;
            const auto it = before.find (tid);
            const auto& b = it != before.end() ? it->second : ThreadFigures { t.name, 0, 0 };
            const auto cpu = (t.cpuTicks - b.cpuTicks) / ticksPerSecond / elapsed * 100.0;
            const auto wakes = (double) (t.wakeUps - b.wakeUps) / elapsed;
            busiest = std::max (busiest, wakes);
            if (cpu > 0 || wakes > 0.05)
                std::printf ("    thread %-16s %6.3f %% CPU %8.2f wake-ups/s\n", t.name.c_str(), cpu, wakes);
        }
        std::printf ("    most wake-ups of one thread: %.2f per second\n", busiest);
        std::fflush (stdout);
    }

    // The benchmark's steps run on a thread of their own while the message thread runs the
    // framework's own dispatch loop, which sleeps until something wakes it, as in a host.
    // Each step is posted to the message thread and waited for.
    template <typename Result>
    Result onMessageThread (std::function<Result()> work)
    {
        std::promise<Result> done;
        juce::MessageManager::callAsync ([&] { done.set_value (work()); });
        return done.get_future().get();
    }

    // Polls a condition on the message thread every 50 ms until it holds or the time is up.
    bool waitFor (std::function<bool()> condition, int timeoutMs = 60000)
    {
        for (const auto end = now() + timeoutMs; now() < end; std::this_thread::sleep_for (std::chrono::milliseconds (50)))
            if (onMessageThread<bool> (condition))
                return true;
        return false;
    }
}

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 20;
    const juce::String standinBinary = argc > 2 ? argv[2] : DIVOVA_STANDIN_BINARY;

    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    folder.createDirectory();
    for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_CACHE_HOME", "/.cache" },
                              { "XDG_STATE_HOME", "/.state" }, { "XDG_DATA_HOME", "/.data" }, { "XDG_MUSIC_DIR", "/Music" } })
        ::setenv (name, (folder.getFullPathName() + sub).toRawUTF8(), 1);
    ::unsetenv ("DIVOVA_TOVEL_SCALE");

    juce::ScopedJuceInitialiser_GUI juceInit;
    testing_support::ignoreXErrors();

    StandInProcess standin;
    if (! standin.start ({ standinBinary, "--port", "0", "--code", "111111", "--data", folder.getChildFile ("standin").getFullPathName() }))
    {
        std::cerr << "the stand-in service did not start: " << standinBinary << "\n";
        return 1;
    }
    ::setenv ("DIVOVA_TOVEL_API", standin.endpoint.toRawUTF8(), 1);

    std::unique_ptr<LibraryProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    LibraryView* view = nullptr;
    std::atomic<int> status { 0 };

    std::thread script ([&]
    {
        scriptThread = (int) ::gettid();
        const auto fail = [&] (const char* why) { std::cerr << why << "\n"; status = 1; };

        std::atomic<int> signedIn { 0 };
        onMessageThread<bool> ([&]
        {
            processor = std::make_unique<LibraryProcessor>();
            processor->session->verifyCode ("idle@example.com", "111111", [&] (bool ok, const juce::var&, const ServiceError&) { signedIn = ok ? 1 : 2; });
            return true;
        });
        if (! waitFor ([&] { return signedIn != 0; }) || signedIn != 1)
            return fail ("could not sign in");

        onMessageThread<bool> ([&]
        {
            editor.reset (processor->createEditor());
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
            view = dynamic_cast<LibraryEditor&> (*editor).getView();
            return true;
        });

        // Everything asked for has arrived and been painted; then a few quiet seconds.
        const auto settle = [&]
        {
            if (! waitFor ([&] { return ! processor->api.hasPendingWork() && ! view->coversPending(); }))
                fail ("a page did not settle");
            std::this_thread::sleep_for (std::chrono::seconds (sized (3, 1)));
        };

        onMessageThread<bool> ([&] { view->setMode (true); return true; });
        if (! waitFor ([&] { return ! view->storePacks.isEmpty(); }))
            fail ("no catalogue");
        settle();
        measure ("Store", seconds);

        onMessageThread<bool> ([&] { view->setMode (false); return true; });
        if (! waitFor ([&] { return ! view->libraryPacks.isEmpty(); }))
            fail ("no library");
        onMessageThread<bool> ([&] { view->selectPack (view->libraryPacks.getFirst().id); return true; });
        if (! waitFor ([&] { return ! view->soundsPanel.rows.isEmpty(); }))
            fail ("no sounds");
        settle();
        measure ("My library, a pack open", seconds);

        onMessageThread<bool> ([&] { view->showCustom(); return true; });
        settle();
        measure ("Made to order", seconds);

        onMessageThread<bool> ([&] { editor.reset(); view = nullptr; return true; });
        std::this_thread::sleep_for (std::chrono::seconds (1));
        measure ("Editor closed", seconds);

        // The framework's own floor: an empty window of the same size (on Linux its peer repaints
        // on a timer at the display's refresh rate, whatever the window holds).
        std::unique_ptr<juce::Component> bare;
        onMessageThread<bool> ([&]
        {
            bare = std::make_unique<juce::Component>();
            bare->setSize (LibraryEditor::defaultWidth, LibraryEditor::defaultHeight);
            bare->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            bare->setVisible (true);
            return true;
        });
        std::this_thread::sleep_for (std::chrono::seconds (sized (3, 1)));
        measure ("An empty framework window", seconds);
        onMessageThread<bool> ([&] { bare.reset(); processor.reset(); return true; });
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    script.join();
    return status;
}
