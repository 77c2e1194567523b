/*
 * Shares one settings file between processes by a three-way merge. baseline holds the values as
 * last read or written, and merge compares the current values with it to find this process's own
 * changes before it reads the file again. propertyChanged runs merge at each change; the merging
 * flag keeps merge's own edits from starting another.
 */
#include "service/SharedSettings.h"

SharedSettings::Options SharedSettings::withLock (Options options, juce::InterProcessLock& processLock)
{
    options.processLock = &processLock;
    options.millisecondsBeforeSaving = -1;   // written by merge, at each change
    return options;
}

SharedSettings::SharedSettings (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, withLock (options, settingsLock))
{
    baseline = getAllProperties();
}

SharedSettings::SharedSettings (const Options& options)
    : juce::PropertiesFile (withLock (options, settingsLock))
{
    baseline = getAllProperties();
}

void SharedSettings::propertyChanged()
{
    sendChangeMessage();
    if (! merging)
        merge();
}

bool SharedSettings::merge()
{
    const juce::ScopedValueSetter<bool> busy (merging, true);
    const juce::InterProcessLock::ScopedLockType locked (settingsLock);

    // What this process changed since the file was last read or written.
    const auto mine = getAllProperties();
    // With a=1 and b=1 in baseline, a set to 2 here and b to 3 elsewhere, changed holds only a and
    // the result is a=2, b=3.
    std::map<juce::String, juce::String> changed;
    juce::StringArray removed;
    for (const auto& key : mine.getAllKeys())
        if (! baseline.containsKey (key) || baseline[key] != mine[key])
            changed[key] = mine[key];
    for (const auto& key : baseline.getAllKeys())
        if (! mine.containsKey (key))
            removed.add (key);

    // The file as the other processes left it, with those changes on top.
    getAllProperties().clear();
    // reload adds to the values in memory, so without the clear a key removed by another process
    // would stay.
    if (! reload())
        getAllProperties() = baseline;
    for (const auto& [key, value] : changed)
        setValue (key, value);
    for (const auto& key : removed)
        removeValue (key);

    const auto written = save();
    baseline = getAllProperties();
    return written;
}
