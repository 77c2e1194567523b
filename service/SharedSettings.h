#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "service/ServiceError.h"

#include <map>
#include <optional>

// The settings file that every process of the user shares: two hosts, the VST3 and LV2 builds in
// one host, the command-line client beside them. Each change is written at once, under a lock
// between processes (a lock file beside the settings, see UserLock), after reading the file
// again: the keys this process changed since it last read or wrote the file take its values,
// every other key keeps what the other processes wrote. A change that could not be written (a
// folder that cannot be written into, a full disk, a lock that could not be taken) stays in
// memory and goes with the next write that succeeds; the failure is logged once and told to
// listeners (a change message, then saveFailure()).
class SharedSettings : public juce::PropertiesFile
{
public:
    SharedSettings (const juce::File& where, const Options& chosen);
    explicit SharedSettings (const Options& chosen);
    // A last try at the changes not written yet.
    ~SharedSettings() override;

    // Writes this process's changes (and any earlier ones not written yet) over what is on disk
    // now; true when written.
    bool merge();

    // Why the last write failed; none since one succeeded.
    const ServiceError& saveFailure() const noexcept { return failure; }
    bool hasUnsaved() const noexcept { return ! unsaved.empty(); }
    // The same for any settings file: none for one that is not shared.
    static const ServiceError& saveFailureOf (const juce::PropertiesFile& settings);

private:
    juce::StringPairArray baseline;   // the values as last read or written
    // This process's changes not on disk yet: a value, or none for a removed key.
    std::map<juce::String, std::optional<juce::String>> unsaved;
    ServiceError failure;
    bool merging = false;

    void propertyChanged() override;
    void failed (const ServiceError& why);

    static Options withoutSaving (Options chosen);
};
