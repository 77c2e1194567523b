/*
 * Keeps the message loop running while a test waits, runs a single test in a process of its own,
 * and gives tests a temporary home. The waits share runUntil, which dispatches messages itself and
 * so belongs on the message thread. TempHome notes each variable's first value before changing it
 * and restores them all when destroyed.
 */
#include "support/TestSupport.h"
#include "service/ApiClient.h"

#include <cstdlib>

namespace testing_support
{
    bool runUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition is tested before the deadline, so one that already holds succeeds even
        // with a timeout of 0.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void runFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    ChildTest runTestInChild (const juce::String& testName, int timeoutMs)
    {
        ChildTest result;
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // The child is this same executable, narrowed to one test; the first flag lets it run a
        // test that is disabled in ordinary runs.
        result.started = child.start (juce::StringArray { self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + testName });
        if (! result.started)
            return result;

        result.finished = child.waitForProcessToFinish (timeoutMs);
        // Reading the output goes on until the pipe closes, so a child that is still running has
        // to be ended first.
        if (! result.finished)
            child.kill();
        result.output = child.readAllProcessOutput();
        result.exitCode = child.getExitCode();
        return result;
    }

    bool flushMessages (int timeoutMs)
    {
        // Shared with the callback, which may still be queued after a timeout, when this call's
        // locals are gone.
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        return runUntil ([delivered] { return *delivered; }, timeoutMs);
    }

    TempHome::TempHome()
    {
        folder.getFile().createDirectory();
        const auto root = folder.getFile().getFullPathName();
        setEnv ("HOME", root);
        setEnv ("XDG_CONFIG_HOME", root + "/.config");
        setEnv ("XDG_CACHE_HOME", root + "/.cache");
        setEnv ("XDG_STATE_HOME", root + "/.local/state");
        setEnv ("XDG_DATA_HOME", root + "/.local/share");
        unsetEnv ("DIVOVA_TOVEL_API");
    }

    TempHome::~TempHome()
    {
        for (const auto& [name, value] : saved)
        {
            // A variable that was unset is removed again, not left as an empty string.
            if (value.first)
                ::setenv (name.c_str(), value.second.c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        folder.getFile().deleteRecursively();
    }

    void TempHome::remember (const char* name)
    {
        // Only the first change counts: if HOME goes from /a to /b to /c, /a is kept and restored.
        if (saved.count (name) == 0)
        {
            const auto* current = std::getenv (name);
            saved[name] = { current != nullptr, current != nullptr ? current : "" };
        }
    }

    void TempHome::setEnv (const char* name, const juce::String& value)
    {
        remember (name);
        ::setenv (name, value.toRawUTF8(), 1);
    }

    void TempHome::unsetEnv (const char* name)
    {
        remember (name);
        ::unsetenv (name);
    }

    juce::String readLog()
    {
        return ApiClient::supportFolder ("Logs").getChildFile ("divova.tovel Library.log").loadFileAsString();
    }

    juce::StringArray logLinesWith (const juce::String& text)
    {
        juce::StringArray lines, matching;
        lines.addLines (readLog());
        for (const auto& line : lines)
            if (line.contains (text))
                matching.add (line);
        return matching;
    }

    void keepSession (const juce::String& token, const juce::String& email)
    {
        ApiClient api;
        api.token = token;
        api.email = email;
        api.saveSession();
    }
}
