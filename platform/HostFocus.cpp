#include "platform/HostFocus.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>

namespace HostFocus
{
bool forgetUserTime (juce::ComponentPeer& peer)
{
    const auto own = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (own == None)
        return false;

    // A connection of our own (JUCE's is private to it), opened once and kept for the process: the
    // pointer crossing the editor's children comes here often while the window has no focus.
    // Message thread only.
    static Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto userTime = XInternAtom (display, "_NET_WM_USER_TIME", True);
    auto found = false;

    if (userTime != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, own, userTime, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success)
            found = type != None;
        if (data != nullptr)
            XFree (data);

        // Done and seen by the server before JUCE reads the property for the next focus request.
        if (found)
            XDeleteProperty (display, own, userTime);
        XSync (display, False);
    }

    return found;
}
}
#else
namespace HostFocus
{
bool forgetUserTime (juce::ComponentPeer&) { return false; }
}
#endif
