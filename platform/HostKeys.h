#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hands the keys that the plug-in's window has no use for to the window of the host that embeds
// it, so that the host's shortcuts (its space bar first) keep working after a click in the plug-in.
// On Linux a click gives the embedded window the X focus, and from then on the host saw no key at
// all. macOS hosts get unused keys through the responder chain: nothing to do there.
namespace HostKeys
{
    // A key as the X server names it: a keysym (0 when the key has none) and the modifier state.
    struct XKey
    {
        unsigned long keysym = 0;
        unsigned int state = 0;
    };
    XKey toXKey (const juce::KeyPress&);

    // True when the key was sent to the host's window; false for a window of its own (the
    // standalone app), a window not on screen, or a key the keyboard cannot type.
    bool forward (juce::ComponentPeer&, const juce::KeyPress&);
}
