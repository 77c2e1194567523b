#pragma once

// The X server, for programs that open windows outside an application.
namespace testing_support
{
    // The framework installs its non-fatal X error handler only inside an application; a program
    // that opens windows needs one of its own, or a bare Xvfb's refusal of a window-manager
    // property ends the process.
    void ignoreXErrors();

    // Moves the pointer as a user would, through a connection of its own.
    void warpPointer (int x, int y);

    // Puts the pointer back where it was when it goes: with no window manager the keyboard focus
    // goes where the pointer is when a window closes, so a pointer left outside the windows takes
    // the focus from the window tests running beside this one on the same display.
    struct PointerKept
    {
        PointerKept();
        ~PointerKept();
        int x = 0, y = 0;
    };
}
