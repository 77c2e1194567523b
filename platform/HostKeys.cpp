#include "platform/HostKeys.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xatom.h>
 #include <X11/Xutil.h>
 #include <X11/keysym.h>
 #include <vector>
 // X names its key events KeyPress and KeyRelease, as macros: keep their values, free the names.
 constexpr int xKeyPressEvent = KeyPress, xKeyReleaseEvent = KeyRelease;
 #undef KeyPress
 #undef KeyRelease
#endif

namespace HostKeys
{
XKey toXKey (const juce::KeyPress& key)
{
    // JUCE names keys from their X keysym: the character for printable keys, the keysym's low
    // byte for Tab, Return, Escape and Backspace, and the low byte with its own "extended" flag
    // for arrows, pages, Home, End, Insert, Delete and the function keys.
    constexpr int extended = 0x10000000;
    const auto code = key.getKeyCode();
    XKey x;

    if ((code & extended) != 0)
        x.keysym = 0xff00ul | (unsigned long) (code & 0xff);
    else if (code == 0x08 || code == 0x09 || code == 0x0d || code == 0x1b)
        x.keysym = 0xff00ul | (unsigned long) code;
    else if (code >= 0x20 && code < 0x100)
        x.keysym = (unsigned long) code;
    else if (code >= 0x100 && code <= 0x10ffff)
        x.keysym = 0x01000000ul | (unsigned long) code;

    const auto mods = key.getModifiers();
    x.state = (mods.isShiftDown() ? 1u : 0u)      // ShiftMask
            | (mods.isCtrlDown() ? 4u : 0u)       // ControlMask
            | (mods.isAltDown() ? 8u : 0u);       // Mod1Mask
    return x;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    bool hasWmState (Display* display, Window window, Atom wmState)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const auto found = XGetWindowProperty (display, window, wmState, 0, 0, False, AnyPropertyType,
                                               &type, &format, &count, &after, &data) == Success
                           && type != None;
        if (data != nullptr)
            XFree (data);
        return found;
    }

    // The host's top-level window around ours: the nearest ancestor the window manager looks after
    // (it carries WM_STATE), or without a window manager the ancestor just below the root. None
    // when our window is a top-level one itself.
    Window hostWindowAround (Display* display, Window own)
    {
        const auto wmState = XInternAtom (display, "WM_STATE", True);
        if (wmState != None && hasWmState (display, own, wmState))
            return None;

        std::vector<Window> ancestors;
        for (auto window = own;;)
        {
            Window root = None, parent = None, * children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return None;
            if (children != nullptr)
                XFree (children);
            if (parent == None || parent == root)
                break;
            ancestors.push_back (parent);
            window = parent;
        }

        if (wmState != None)
            for (auto window : ancestors)
                if (hasWmState (display, window, wmState))
                    return window;

        return ancestors.empty() ? None : ancestors.back();
    }

    std::vector<long> longs (Display* display, Window window, const char* name, Atom type)
    {
        std::vector<long> values;
        const auto property = XInternAtom (display, name, True);
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (property != None
            && XGetWindowProperty (display, window, property, 0, 4096, False, type, &actual, &format,
                                   &count, &after, &data) == Success
            && actual == type && format == 32)
            values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);
        if (data != nullptr)
            XFree (data);
        return values;
    }

    // A top-level window that is nothing but a frame for one window filling it, as the windows a
    // host opens for plug-in editors (qtractor's), which carry no shortcuts of the host.
    bool isFrameForOne (Display* display, Window window)
    {
        Window root = None, parent = None, * children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;
        const auto only = count == 1 ? children[0] : None;
        if (children != nullptr)
            XFree (children);

        XWindowAttributes outer {}, inner {};
        return only != None && XGetWindowAttributes (display, window, &outer) != 0
               && XGetWindowAttributes (display, only, &inner) != 0
               && inner.x == 0 && inner.y == 0 && inner.width == outer.width && inner.height == outer.height;
    }

    // Where the host's shortcuts live when the window around ours is such a frame: the host's main
    // window, the largest visible top-level window of the same process that is neither a dialog
    // (it names no window it belongs to) nor another such frame. None when there is none.
    Window mainWindowBeside (Display* display, Window frame)
    {
        const auto pid = longs (display, frame, "_NET_WM_PID", XA_CARDINAL);
        if (pid.size() != 1 || ! isFrameForOne (display, frame))
            return None;

        Window best = None;
        long bestArea = 0;
        for (const auto client : longs (display, DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW))
        {
            const auto window = (Window) client;
            Window owner = None;
            XWindowAttributes attributes {};
            if (window == frame || longs (display, window, "_NET_WM_PID", XA_CARDINAL) != pid
                || (XGetTransientForHint (display, window, &owner) != 0 && owner != None)
                || XGetWindowAttributes (display, window, &attributes) == 0
                || attributes.map_state != IsViewable || isFrameForOne (display, window))
                continue;
            const auto area = (long) attributes.width * attributes.height;
            if (area > bestArea)
            {
                best = window;
                bestArea = area;
            }
        }
        return best;
    }
}

bool forward (juce::ComponentPeer& peer, const juce::KeyPress& key)
{
    const auto x = toXKey (key);
    const auto own = (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (x.keysym == 0 || own == None)
        return false;

    // A connection of our own: JUCE's is private to it, and a key press is rare enough.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const auto around = hostWindowAround (display, own);
    const auto main = around != None ? mainWindowBeside (display, around) : None;
    const auto host = main != None ? main : around;
    const auto keycode = XKeysymToKeycode (display, (KeySym) x.keysym);
    const auto sent = host != None && keycode != 0;

    // Toolkits such as Qt act on a window's shortcuts only while the window has the focus: the
    // main window has it for the key, then the focus goes back to where it was.
    Window focused = None;
    int revert = RevertToParent;
    if (sent && main != None)
    {
        XGetInputFocus (display, &focused, &revert);
        XSetInputFocus (display, main, RevertToParent, CurrentTime);
    }

    if (sent)
    {
        XKeyEvent event {};
        event.display = display;
        event.window = host;
        event.root = DefaultRootWindow (display);
        event.subwindow = None;
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = keycode;
        event.state = x.state;

        event.type = xKeyPressEvent;
        XSendEvent (display, host, True, KeyPressMask, reinterpret_cast<XEvent*> (&event));
        event.type = xKeyReleaseEvent;
        XSendEvent (display, host, True, KeyReleaseMask, reinterpret_cast<XEvent*> (&event));
        if (focused != None && focused != PointerRoot)
            XSetInputFocus (display, focused, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    XCloseDisplay (display);
    return sent;
}
#else
bool forward (juce::ComponentPeer&, const juce::KeyPress&)
{
    return false;
}
#endif
}
