#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <set>

// The files the plug-in handed to a host in a drag: the host's projects may still use them (a
// host that links rather than copies, or a project saved before it copied), so freeing space keeps
// them unless the producer says otherwise. A small JSON file beside the settings, per user, for
// every process (each change written under a lock between processes over the file as read again
// then, so that no process drops another's; a lock not taken is a change not written, never one
// written unlocked). A file missing now stays in it: the drive it is on may only be unmounted for
// a while. A record that cannot be read is told as such (freeing space then keeps every file a
// project may use) and kept aside under another name at the next change, never written over.
// Any thread.
class DraggedFiles
{
public:
    explicit DraggedFiles (juce::File file = defaultFile());

    // dragged.json beside the settings.
    static juce::File defaultFile();

    // Remembers the files of a drag; false when the record could not be written.
    bool add (const juce::StringArray& paths);

    // The files remembered, as read from disk now (another process may have added some); none
    // when the record exists and cannot be read: any file may then be in a project.
    std::optional<std::set<juce::String>> read() const;
    // Whether a project may use the file: remembered, or the record cannot be read.
    bool contains (const juce::File& f) const
    {
        const auto files = read();
        return ! files.has_value() || files->count (f.getFullPathName()) > 0;
    }

    const juce::File file;

private:
    // The paths in the file; false when it exists and cannot be read.
    static bool readInto (const juce::File& file, std::set<juce::String>& into);
};
