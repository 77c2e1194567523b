#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A drag of files out of the editor to another window, on X11, carried by a connection and a thread
// of its own rather than the framework's. Hosts built on Qt (qtractor, MusE) ask for the dragged
// data while the pointer moves over them and wait for it on their GUI thread, which inside the host
// is also the thread that handles the framework's X events: with the framework's drag source the
// data could not be given before the host gave up (five seconds), and the drop never came. Here the
// pointer, the drag's messages and the data's requests are all handled on the drag's own thread,
// whatever the GUI thread is doing.
class FileDragSource
{
public:
    FileDragSource();
    // A drag still going is cancelled (the target is told it left).
    ~FileDragSource();

    // Takes over the pointer from the framework during a drag begun in `from` (the mouse button
    // held) and drags these files; false when it could not (not on X11, a drag of ours still
    // going, the pointer held elsewhere or the button already up), and the framework's drag can
    // have them instead. The framework's own drag in the window is ended.
    bool start (juce::Component& from, const juce::StringArray& paths);

    // The pointer held for a drag of ours (a drop awaiting its target's answer no longer counts).
    bool isDragging() const;

    // What a drop target reads: text/uri-list, one file:// URI a line, every byte but the
    // unreserved ones and '/' percent-encoded, each line ended by CR LF.
    static juce::String uriList (const juce::StringArray& paths);

private:
    struct Drag;
    std::unique_ptr<Drag> drag;

    JUCE_DECLARE_NON_COPYABLE (FileDragSource)
};
