// divova_standin: the local stand-in for the divova.tovél service, with its demo data.
//   divova_standin [--port N] [--code CODE] [--data FOLDER] [--latest VERSION] [--extra-sound FILE]
// --extra-sound adds a pack "extra" holding that file as its one sound, owned by every account
// (benchmarks download big files this way). Prints the endpoint on its first line, then sign-in codes and other events as they happen.
#include "StandInService.h"

#include <csignal>
#include <iostream>

namespace
{
    volatile std::sig_atomic_t quit = 0;

    void onSignal (int) { quit = 1; }

    int usage()
    {
        std::cerr << "usage: divova_standin [--port N] [--code CODE] [--data FOLDER] [--latest VERSION] [--extra-sound FILE]\n";
        return 2;
    }
}

int main (int argc, char** argv)
{
    StandInService::Options options;
    int port = 8787;
    juce::File extraSound;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();

        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::atoi (value.c_str());
        else if (arg == "--code")
            options.fixedCode = value;
        else if (arg == "--data")
            options.dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--latest")
            options.latestVersion = value;
        else if (arg == "--extra-sound")
            extraSound = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return usage();
    }

    StandInService service (options);

    if (extraSound != juce::File())
    {
        if (! extraSound.existsAsFile())
            return usage();
        service.addExtraSound (extraSound);
    }
    if (service.start (port) < 0)
    {
        std::cerr << "divova_standin: port " << port << " is not free on 127.0.0.1\n";
        return 1;
    }

    std::cout << service.endpoint() << std::endl;
    std::cout << "divova.tov\xc3\xa9l stand-in service with demo data; sign-in codes show here"
              << (options.fixedCode.empty() ? "" : " (and " + options.fixedCode + " always works)") << "." << std::endl;

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    while (! quit)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    service.stop();
    return 0;
}
