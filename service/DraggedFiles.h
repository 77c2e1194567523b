#pragma once

#include <juce_core/juce_core.h>

#include <set>

// The files the plug-in handed to a host in a drag: the host's projects may still use them (a
// host that links rather than copies, or a project saved before it copied), so freeing space keeps
// them unless the producer says otherwise. A small JSON file beside the settings, per user, for
// every process (each change written under a lock between processes over the file as read again
// then, so that no process drops another's); files no longer on disk are dropped from it as it
// is written. A file that cannot be read is kept aside under another name, never written over.
// Any thread.
class DraggedFiles
{
public:
    explicit DraggedFiles (juce::File file = defaultFile());

    // dragged.json beside the settings.
    static juce::File defaultFile();

    // Remembers the files of a drag; false when the record could not be written.
    bool add (const juce::StringArray& paths);

    // The files remembered, as read from disk now (another process may have added some).
    std::set<juce::String> read() const;
    bool contains (const juce::File& f) const { return read().count (f.getFullPathName()) > 0; }

    const juce::File file;

private:
    // The paths in the file; false when it exists and cannot be read.
    static bool readInto (const juce::File& file, std::set<juce::String>& into);
};
