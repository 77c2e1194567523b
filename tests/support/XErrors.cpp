#include "support/XErrors.h"

#include <X11/Xlib.h>

namespace testing_support
{
    void ignoreXErrors()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    // Through a connection of its own, the server then sends the window's connection its enter,
    // motion and leave events. (The framework's own warp waits in its connection's buffer, and
    // asking where the pointer is to send it reads those events into the framework's queue behind
    // the back of its event loop.)
    void warpPointer (int x, int y)
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
            XSync (display, False);
            XCloseDisplay (display);
        }
    }

    PointerKept::PointerKept()
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            Window root = 0, child = 0;
            int winX = 0, winY = 0;
            unsigned int mask = 0;
            XQueryPointer (display, DefaultRootWindow (display), &root, &child, &x, &y, &winX, &winY, &mask);
            XCloseDisplay (display);
        }
    }

    PointerKept::~PointerKept()
    {
        warpPointer (x, y);
    }
}
