// The desktop around the plug-in: the programs it starts for the user, the files it shares with
// the user's other processes.
#include "platform/WebOpener.h"
#include "service/ApiClient.h"
#include "service/Favourites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testing_support;

namespace
{
    int threadsOfThisProcess()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    // This process's children, by their state letter ("S" running or sleeping, "Z" not reaped).
    juce::StringArray childStates()
    {
        juce::StringArray states;
        for (const auto& stat : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "[0-9]*"))
        {
            // "pid (name) state ppid ...": the name may hold spaces, the fields after it do not.
            const auto fields = juce::StringArray::fromTokens (stat.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid())
                states.add (fields[0]);
        }
        return states;
    }
}

TEST (Opener, TheBrowserStartsOnItsOwnWithoutTheHostsLoaderSettingsAndNothingOfOursWaitsForIt)
{
    TempHome home;
    // A stand-in xdg-open on the PATH that stays a while, as a browser does, and writes down its
    // arguments and environment.
    const auto bin = home.home().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = home.home().getChildFile ("opened.txt");
    const auto fake = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (fake.replaceWithText ("#!/bin/sh\n{ printf 'arg %s\\n' \"$@\"; env | grep '^LD_' ; } > '" + record.getFullPathName() + ".tmp'\n"
                                       "mv '" + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\nsleep 1\n",
                                       false, false, "\n"));
    ASSERT_TRUE (fake.setExecutePermission (true));
    home.setEnv ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    home.setEnv ("LD_LIBRARY_PATH", "/opt/host/lib");
    home.setEnv ("LD_PRELOAD", "libhost-hook.so");
    home.setEnv ("LD_BIND_NOW", "1");

    const auto threads = threadsOfThisProcess();
    ASSERT_TRUE (WebOpener::open ("https://shop.example/pay?x=1"));
    // Nothing of ours stays behind to wait for the browser.
    EXPECT_EQ (threadsOfThisProcess(), threads);
    EXPECT_TRUE (childStates().isEmpty()) << childStates().joinIntoString (" ");

    ASSERT_TRUE (runUntil ([&] { return record.existsAsFile(); }, 5000));
    const auto lines = juce::StringArray::fromLines (record.loadFileAsString().trim());
    EXPECT_EQ (lines, juce::StringArray ({ "arg https://shop.example/pay?x=1", "LD_BIND_NOW=1" }));

    // A program that cannot be started is a failure.
    home.setEnv ("PATH", home.home().getChildFile ("nowhere").getFullPathName());
    EXPECT_FALSE (WebOpener::open ("https://shop.example/"));
    EXPECT_TRUE (childStates().isEmpty()) << childStates().joinIntoString (" ");
}

TEST (SharedFiles, TwoProcessesKeepEachOthersSettingsAndStars)
{
    TempHome home;
    const auto writer = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("divova_shared_writer");
    ASSERT_TRUE (writer.existsAsFile());

    // This process has a setting and a star of its own, read before the others write.
    auto api = std::make_unique<ApiClient>();
    api->getSettings().setValue ("lang", "fr");
    Favourites mine;
    ASSERT_TRUE (mine.set ("here", "Mine.wav", true));

    // Two other processes at once, each setting its own keys and starring its own sounds.
    constexpr int count = 25;
    juce::ChildProcess a, b;
    ASSERT_TRUE (a.start (juce::StringArray { writer.getFullPathName(), "a", juce::String (count) }, 0));
    ASSERT_TRUE (b.start (juce::StringArray { writer.getFullPathName(), "b", juce::String (count) }, 0));
    ASSERT_TRUE (a.waitForProcessToFinish (60000) && b.waitForProcessToFinish (60000));
    EXPECT_EQ (a.getExitCode(), 0u);
    EXPECT_EQ (b.getExitCode(), 0u);

    // A change here after theirs: theirs stay.
    api->getSettings().setValue ("sync", true);
    ASSERT_TRUE (mine.set ("here", "Mine too.wav", true));
    api.reset();

    const auto again = std::make_unique<ApiClient>();
    auto& settings = again->getSettings();
    EXPECT_EQ (settings.getValue ("lang"), "fr");
    EXPECT_TRUE (settings.getBoolValue ("sync"));
    Favourites all;
    EXPECT_EQ (all.size(), (size_t) (2 * count + 2));
    for (const auto* tag : { "a", "b" })
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ (settings.getValue (tag + juce::String (i)), juce::String (i)) << tag << i;
            EXPECT_TRUE (all.contains (tag, "Sound " + juce::String (i) + ".wav")) << tag << i;
        }
}

TEST (SharedFiles, AnUnreadableFavouritesFileIsKeptAsideNotWrittenOver)
{
    TempHome home;
    const auto file = Favourites::defaultFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("{\"favourites\": [{\"pack\": \"a\", \"path\": \"Lead.wav\"},"));   // cut short

    Favourites favourites;
    EXPECT_EQ (favourites.size(), 0u);
    ASSERT_TRUE (favourites.set ("b", "Hook.wav", true));

    const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "favourites (unreadable *).json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].loadFileAsString().startsWith ("{\"favourites\": [{\"pack\": \"a\""));
    EXPECT_TRUE (Favourites().contains ("b", "Hook.wav"));
}
