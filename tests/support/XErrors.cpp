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
}
