#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a host's stale user time from blocking the keyboard focus of the plug-in's window. JUCE asks
// the X server for the focus with the time found in the window's _NET_WM_USER_TIME property, and
// the server ignores a request older than its last focus change. Some hosts (MusE) write that
// property once onto the embedded window and never again: every later focus request was ignored,
// so nothing typed ever reached the editor. Without the property JUCE asks with the current time,
// which the server always honours. The window managers' use of the property (not stealing the focus
// from a newer window) concerns top-level windows only, never a window embedded in a host's.
namespace HostFocus
{
    // Removes the property from the peer's own X window if a host left one there. Returns true when
    // there was one. Nothing on macOS, nor without an X display.
    bool forgetUserTime (juce::ComponentPeer&);
}
