#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace testing_support
{
    // Runs the message loop until the condition holds or the time runs out; true when it held.
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    // Runs the message loop for a while, for checks that something does *not* happen.
    void runFor (int milliseconds);

    // Runs the message loop until every message posted before this call has been delivered.
    bool flushMessages (int timeoutMs = 20000);

    // Runs one test of this binary (a disabled one, by its full name) in a child process that
    // inherits the environment as it is at the call; stopped when it takes longer than timeoutMs.
    struct ChildTest
    {
        bool started = false, finished = false;
        juce::uint32 exitCode = 0;
        juce::String output;
    };
    ChildTest runTestInChild (const juce::String& testName, int timeoutMs);

    // Points HOME and the XDG folders at a fresh temporary folder for the lifetime of the object,
    // and sets or clears other environment variables; everything is restored afterwards.
    class TempHome
    {
    public:
        TempHome();
        ~TempHome();

        void setEnv (const char* name, const juce::String& value);
        void unsetEnv (const char* name);

        juce::File home() const { return folder.getFile(); }

    private:
        juce::TemporaryFile folder;
        std::map<std::string, std::pair<bool, std::string>> saved;

        void remember (const char* name);
    };

    // The whole text of the log file.
    juce::String readLog();
    // The log's lines that hold the text.
    juce::StringArray logLinesWith (const juce::String& text);

    // Leaves a session in the credential store and the settings as a run that signed in does.
    void keepSession (const juce::String& token, const juce::String& email);
}
