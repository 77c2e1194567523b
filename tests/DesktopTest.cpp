// The desktop around the plug-in: the programs it starts for the user.
#include "platform/WebOpener.h"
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
