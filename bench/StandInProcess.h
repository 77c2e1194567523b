#pragma once

#include <juce_core/juce_core.h>

// The stand-in service started as a process of its own (so that its threads are not counted in
// the benchmark's figures), listening on a free port of 127.0.0.1.
struct StandInProcess
{
    juce::ChildProcess process;
    juce::String endpoint;

    // The stand-in's binary and its options; true once it has printed its endpoint.
    bool start (const juce::StringArray& command)
    {
        if (! process.start (command))
            return false;

        // The first address line (a debug build of the framework may print a banner first).
        for (int lines = 0; lines < 5; ++lines)
        {
            juce::String line;
            char c = 0;
            while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
                line += c;
            endpoint = line.trim();
            if (endpoint.startsWith ("http://127.0.0.1:"))
                return true;
        }
        return false;
    }

    ~StandInProcess() { process.kill(); }
};
