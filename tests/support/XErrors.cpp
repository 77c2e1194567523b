// The framework installs its non-fatal X error handler only inside an application; a test
// binary that opens windows needs one of its own, or a bare Xvfb's refusal of a window-manager
// property ends the process.
#include <X11/Xlib.h>

namespace testing_support
{
    void ignoreXErrors()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    // Moves the pointer as a user would, through a connection of its own: the server then sends the
    // window's connection its enter, motion and leave events. (The framework's own warp waits in
    // its connection's buffer, and asking where the pointer is to send it reads those events into
    // the framework's queue behind the back of its event loop.)
    void warpPointer (int x, int y)
    {
        if (auto* display = XOpenDisplay (nullptr))
        {
            XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, x, y);
            XSync (display, False);
            XCloseDisplay (display);
        }
    }
}
