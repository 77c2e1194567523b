#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>

// The settings file that every process of the user shares: two hosts, the VST3 and LV2 builds in
// one host, the command-line client beside them. Each change is written at once, under a lock
// between processes, after reading the file again: the keys this process changed since it last
// read or wrote the file take its values, every other key keeps what the other processes wrote.
namespace detail
{
    // Made before the file it guards: the file is read as it is constructed.
    struct SettingsLock
    {
        juce::InterProcessLock settingsLock { "divova.tovel settings" };
    };
}

class SharedSettings : private detail::SettingsLock, public juce::PropertiesFile
{
public:
    SharedSettings (const juce::File& file, const Options& options);
    explicit SharedSettings (const Options& options);

    // Writes this process's changes over what is on disk now; true when written.
    bool merge();

private:
    juce::StringPairArray baseline;   // the values as last read or written
    bool merging = false;

    void propertyChanged() override;

    static Options withLock (Options options, juce::InterProcessLock& lock);
};
