// What a drag of files out of the editor hands to the window it is dropped on.
#include "plugin/FileDragSource.h"
#include "support/TestSupport.h"
#include "support/XErrors.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// X's event names are macros that clash with JUCE's names.
#undef KeyPress
#undef KeyRelease

TEST (FileDragSource, TheUriListPercentEncodesEveryByteButTheUnreservedOnesAndEndsEachLineWithCrLf)
{
    const struct { const char* path; const char* uri; } cases[] = {
        { "/tmp/a.wav", "file:///tmp/a.wav" },
        { "/home/me/Music/Lead Wet.wav", "file:///home/me/Music/Lead%20Wet.wav" },
        // The library's own folder name, as UTF-8 bytes.
        { "/m/divova.tov\xc3\xa9l library/x.wav", "file:///m/divova.tov%C3%A9l%20library/x.wav" },
        // Characters that mean something in a URI, and the ones receivers have misread (JUCE reads '+' as a space).
        { "/a/50% #1+2?&=;,'(x)~_-.wav", "file:///a/50%25%20%231%2B2%3F%26%3D%3B%2C%27%28x%29~_-.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FileDragSource::uriList ({ juce::String::fromUTF8 (c.path) }), juce::String (c.uri) + "\r\n") << c.path;

    EXPECT_EQ (FileDragSource::uriList ({ "/a b", "/c" }), "file:///a%20b\r\nfile:///c\r\n");
    EXPECT_EQ (FileDragSource::uriList ({}), "");
}

namespace
{
    // A drop target that behaves as Qt's does (qtractor, MusE): on the drag's first position it
    // asks for the data and waits for it on the thread that also runs the drag's source window,
    // handling no other event meanwhile; it takes the drop as a move, as qtractor answers.
    struct BlockingTarget
    {
        Display* display = XOpenDisplay (nullptr);
        Window window = 0;
        Atom aware = atom ("XdndAware"), enter = atom ("XdndEnter"), position = atom ("XdndPosition"),
             status = atom ("XdndStatus"), drop = atom ("XdndDrop"), finished = atom ("XdndFinished"),
             leave = atom ("XdndLeave"), selection = atom ("XdndSelection"), uriList = atom ("text/uri-list"),
             move = atom ("XdndActionMove"), property = atom ("DIVOVA_DROPPED");

        Atom atom (const char* name) const { return display != nullptr ? XInternAtom (display, name, False) : None; }

        explicit BlockingTarget (int x, int y)
        {
            if (display == nullptr)
                return;
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            window = XCreateWindow (display, DefaultRootWindow (display), x, y, 300, 200, 0, CopyFromParent, InputOutput,
                                    nullptr, CWOverrideRedirect, &attributes);
            const long version = 5;
            XChangeProperty (display, window, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&version), 1);
            XMapRaised (display, window);
            XSync (display, False);
        }

        ~BlockingTarget()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        // The next event of that type for our window (a client message of that type, or any with
        // None), waited for without handling anything else.
        bool waitFor (int type, Atom message, XEvent& event, int milliseconds)
        {
            for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
                 juce::Time::getMillisecondCounter() < end;)
            {
                while (XCheckTypedWindowEvent (display, window, type, &event))
                    if (type != ClientMessage || message == None || event.xclient.message_type == message)
                        return true;
                juce::Thread::sleep (5);
            }
            return false;
        }

        void tellSource (Window source, Atom type, long l1, long l4)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = source;
            event.xclient.message_type = type;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) window;
            event.xclient.data.l[1] = l1;
            event.xclient.data.l[4] = l4;
            XSendEvent (display, source, False, NoEventMask, &event);
            XFlush (display);
        }

        // Asks for the dragged data and waits for it, as QMimeData::urls() does.
        juce::String data (Time time)
        {
            XConvertSelection (display, selection, uriList, property, window, time);
            XFlush (display);
            XEvent event;
            if (! waitFor (SelectionNotify, None, event, 3000) || event.xselection.property == None)
                return "(no data)";
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* bytes = nullptr;
            XGetWindowProperty (display, window, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after, &bytes);
            const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) count);
            if (bytes != nullptr)
                XFree (bytes);
            return text;
        }
    };

    void press (Display* display, bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XSync (display, False);
    }
}

// The host's GUI thread (here the test's, which also runs the framework's windows) waits for the
// data without handling any other event: the drag's own thread answers, the drop comes, and the
// files reach the target whole.
TEST (FileDragSourceOnItsOwnDisplay, AHostWaitingForTheDataOnItsGuiThreadGetsItAndTheDrop)
{
    testing_support::ignoreXErrors();
    BlockingTarget target (700, 300);
    ASSERT_NE (target.display, nullptr);
    auto* display = target.display;

    juce::Component editor;
    editor.setBounds (100, 100, 300, 200);
    editor.addToDesktop (0);
    editor.setVisible (true);
    testing_support::runFor (200);

    XTestFakeMotionEvent (display, -1, 250, 200, CurrentTime);
    press (display, true);
    testing_support::runFor (100);

    FileDragSource source;
    const juce::StringArray files { "/tmp/Lead Wet.wav", juce::String::fromUTF8 ("/tmp/divova.tov\xc3\xa9l/Dry.wav") };
    ASSERT_TRUE (source.start (editor, files));
    EXPECT_TRUE (source.isDragging());

    // Onto the target in a few steps; from here on the test's thread only waits.
    for (int step = 1; step <= 5; ++step)
    {
        XTestFakeMotionEvent (display, -1, 250 + step * 120, 200 + step * 40, CurrentTime);
        XSync (display, False);
        juce::Thread::sleep (20);
    }

    XEvent event;
    ASSERT_TRUE (target.waitFor (ClientMessage, target.enter, event, 3000)) << "no XdndEnter";
    const auto sourceWindow = (Window) event.xclient.data.l[0];
    EXPECT_EQ ((Atom) event.xclient.data.l[2], target.uriList);
    ASSERT_TRUE (target.waitFor (ClientMessage, target.position, event, 3000)) << "no XdndPosition";
    EXPECT_EQ (target.data ((Time) event.xclient.data.l[3]), FileDragSource::uriList (files));
    target.tellSource (sourceWindow, target.status, 1, (long) target.move);

    // Every position is answered, as targets do, until the drop.
    press (display, false);
    bool dropped = false;
    while (! dropped && target.waitFor (ClientMessage, None, event, 3000))
    {
        if (event.xclient.message_type == target.position)
            target.tellSource (sourceWindow, target.status, 1, (long) target.move);
        dropped = event.xclient.message_type == target.drop;
    }
    ASSERT_TRUE (dropped) << "no XdndDrop";
    EXPECT_EQ (target.data ((Time) event.xclient.data.l[2]), FileDragSource::uriList (files));
    target.tellSource (sourceWindow, target.finished, 1, (long) target.move);
    EXPECT_FALSE (target.waitFor (ClientMessage, target.leave, event, 100)) << "a leave after the drop";

    // The framework's own drag in the window is over too: the button is up for it.
    testing_support::runFor (200);
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    EXPECT_FALSE (source.isDragging());
    editor.removeFromDesktop();
}
