// Keys the plug-in's window has no use for, handed on to the host's window.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"
#include "platform/HostKeys.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <unistd.h>
// X's event names are macros that clash with JUCE's KeyPress.
constexpr int xKeyPressMask = KeyPressMask, xKeyPressEvent = KeyPress, xFocusIn = FocusIn;
#undef KeyPress
#undef KeyRelease

using namespace testing_support;

TEST (HostKeys, KeysAreNamedAsTheXServerNamesThem)
{
    const auto shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
               alt = juce::ModifierKeys::altModifier;
    const struct { juce::KeyPress key; unsigned long keysym; unsigned int state; } cases[] = {
        { juce::KeyPress (' '), XK_space, 0 },
        { juce::KeyPress ('a'), XK_a, 0 },
        { juce::KeyPress ('S', shift, 'S'), XK_S, ShiftMask },
        { juce::KeyPress ('s', ctrl, 0), XK_s, ControlMask },
        { juce::KeyPress ('1', alt | ctrl, 0), XK_1, ControlMask | Mod1Mask },
        { juce::KeyPress (juce::KeyPress::returnKey), XK_Return, 0 },
        { juce::KeyPress (juce::KeyPress::escapeKey), XK_Escape, 0 },
        { juce::KeyPress (juce::KeyPress::backspaceKey), XK_BackSpace, 0 },
        { juce::KeyPress (juce::KeyPress::tabKey, shift, 0), XK_Tab, ShiftMask },
        { juce::KeyPress (juce::KeyPress::deleteKey), XK_Delete, 0 },
        { juce::KeyPress (juce::KeyPress::leftKey), XK_Left, 0 },
        { juce::KeyPress (juce::KeyPress::pageDownKey), XK_Page_Down, 0 },
        { juce::KeyPress (juce::KeyPress::F5Key), XK_F5, 0 },
        { juce::KeyPress (0xe9), XK_eacute, 0 },
        { juce::KeyPress (0x20ac), 0x010020ac, 0 },   // the euro sign, a Unicode keysym
        { juce::KeyPress (0x01), 0, 0 },              // a control character names no key
    };

    for (const auto& c : cases)
    {
        const auto x = HostKeys::toXKey (c.key);
        EXPECT_EQ (x.keysym, c.keysym) << c.key.getTextDescription();
        EXPECT_EQ (x.state, c.state) << c.key.getTextDescription();
    }
}

namespace
{
    // A bare X window standing in for a host's plug-in window, the editor embedded in it.
    // Like a host, it keeps X errors from ending the process: JUCE leaves them to the host inside a
    // plug-in, and sets a property or two that a bare X server does not know.
    struct HostWindow
    {
        Display* display = XOpenDisplay (nullptr);
        Window window = 0;
        XErrorHandler previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        HostWindow()
        {
            if (display == nullptr)
                return;
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 800, 0, 0, 0);
            XSelectInput (display, window, xKeyPressMask);
            XMapWindow (display, window);
            XSync (display, False);
        }

        ~HostWindow()
        {
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
            XSetErrorHandler (previousHandler);
        }

        // The keysyms of the key presses the window received within a short while.
        std::vector<unsigned long> received()
        {
            std::vector<unsigned long> keys;
            runFor (150);
            XSync (display, False);
            XEvent event;
            while (XCheckWindowEvent (display, window, xKeyPressMask, &event))
                keys.push_back (XLookupKeysym (&event.xkey, (event.xkey.state & ShiftMask) != 0 ? 1 : 0));
            return keys;
        }
    };
}

namespace
{
    // As the formats do: the editor inside a component of the wrapper's, on the host's window.
    struct Embedded
    {
        Embedded (LibraryProcessor& processor, const HostWindow& host) : editor (processor)
        {
            wrapper.setSize (editor.getWidth(), editor.getHeight());
            wrapper.addAndMakeVisible (editor);
            wrapper.addToDesktop (0, (void*) (juce::pointer_sized_uint) host.window);
            wrapper.setVisible (true);
            peer = wrapper.getPeer();
            runFor (100);
        }
        ~Embedded() { wrapper.removeFromDesktop(); }

        LibraryEditor editor;
        juce::Component wrapper;
        juce::ComponentPeer* peer = nullptr;
    };
}

TEST_F (ViewFixture, InsideAHostTheKeysNoControlUsesReachTheHostsWindowAndTheAppKeepsThem)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr);

    for (const auto inside : { true, false })
    {
        SCOPED_TRACE (inside ? "plug-in" : "standalone app");
        recreateProcessorAs (inside ? juce::AudioProcessor::wrapperType_VST3 : juce::AudioProcessor::wrapperType_Standalone);

        Embedded embedded (*processor, host);
        auto& editor = embedded.editor;
        auto* peer = embedded.peer;
        ASSERT_NE (peer, nullptr);
        host.received();

        // Space and Ctrl+S: no control of ours uses them.
        peer->handleKeyPress (juce::KeyPress (' '));
        peer->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
        const auto expected = inside ? std::vector<unsigned long> { XK_space, XK_s } : std::vector<unsigned long>();
        EXPECT_EQ (host.received(), expected);

        // A text field keeps what it types; Tab moves on to the next control.
        auto& field = editor.getView()->header.searchBox;
        field.grabKeyboardFocus();
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        peer->handleKeyPress (juce::KeyPress (' ', {}, ' '));
        peer->handleKeyPress (juce::KeyPress ('a', {}, 'a'));
        EXPECT_EQ (field.getText(), " a");
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        EXPECT_FALSE (field.hasKeyboardFocus (false));
        EXPECT_TRUE (host.received().empty());

    }
}

// qtractor shows a plug-in's editor in a top-level window of its own that holds nothing else, and
// acts on its shortcuts (the space bar) only in its main window, and only while that window has the
// focus: a key sent to the editor's window did nothing. The key goes to the main window, which has
// the focus for it, and the focus comes back to the editor.
TEST_F (ViewFixture, AHostsWindowHoldingOnlyTheEditorPassesTheKeysToTheHostsMainWindowWithTheFocus)
{
    HostWindow main;
    ASSERT_NE (main.display, nullptr);
    auto* display = main.display;
    const auto root = DefaultRootWindow (display);
    const long pid = (long) getpid();
    const auto setLongs = [display] (Window w, const char* name, Atom type, std::vector<long> values)
    {
        XChangeProperty (display, w, XInternAtom (display, name, False), type, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values.data()), (int) values.size());
    };
    // As a window manager marks the windows it looks after.
    const auto managed = [&] (Window w)
    {
        setLongs (w, "_NET_WM_PID", XA_CARDINAL, { pid });
        setLongs (w, "WM_STATE", XInternAtom (display, "WM_STATE", False), { 1, 0 });
    };
    XResizeWindow (display, main.window, 1024, 768);
    XSelectInput (display, main.window, xKeyPressMask | FocusChangeMask);
    managed (main.window);
    // The editor's own window, and a dialog of the main window larger than it (not where keys go).
    const auto frame = XCreateSimpleWindow (display, root, 0, 0, 1100, 660, 0, 0, 0);
    const auto dialog = XCreateSimpleWindow (display, root, 0, 0, 1300, 900, 0, 0, 0);
    XSelectInput (display, frame, xKeyPressMask);
    XSetTransientForHint (display, dialog, main.window);
    for (auto w : { frame, dialog })
    {
        managed (w);
        XMapWindow (display, w);
    }
    setLongs (root, "_NET_CLIENT_LIST", XA_WINDOW, { (long) main.window, (long) dialog, (long) frame });
    XSync (display, False);

    recreateProcessorAs (juce::AudioProcessor::wrapperType_LV2);
    LibraryEditor editor (*processor);
    juce::Component wrapper;
    wrapper.setSize (1100, 660);
    editor.setBounds (0, 0, 1100, 660);
    wrapper.addAndMakeVisible (editor);
    wrapper.addToDesktop (0, (void*) (juce::pointer_sized_uint) frame);
    wrapper.setVisible (true);
    auto* peer = wrapper.getPeer();
    ASSERT_NE (peer, nullptr);
    runFor (100);
    const auto own = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XSetInputFocus (display, own, RevertToParent, CurrentTime);
    XSync (display, False);
    runFor (50);
    XEvent event;
    while (XCheckWindowEvent (display, main.window, xKeyPressMask | FocusChangeMask, &event)) {}

    peer->handleKeyPress (juce::KeyPress (' '));
    XSync (display, False);
    bool mainFocused = false;
    std::vector<unsigned long> keys;
    while (XCheckWindowEvent (display, main.window, xKeyPressMask | FocusChangeMask, &event))
    {
        if (event.type == xFocusIn)
            mainFocused = true;
        if (event.type != xKeyPressEvent)
            continue;
        keys.push_back (XLookupKeysym (&event.xkey, 0));
        EXPECT_TRUE (mainFocused) << "the key came before the focus";
    }
    EXPECT_EQ (keys, std::vector<unsigned long> { XK_space });
    EXPECT_TRUE (mainFocused);
    EXPECT_FALSE (XCheckWindowEvent (display, frame, xKeyPressMask, &event)) << "the key went to the editor's window";
    Window focused = None;
    int revert = 0;
    XGetInputFocus (display, &focused, &revert);
    EXPECT_EQ (focused, own) << "the focus did not come back";

    wrapper.removeFromDesktop();
    XDeleteProperty (display, root, XInternAtom (display, "_NET_CLIENT_LIST", False));
    XDestroyWindow (display, frame);
    XDestroyWindow (display, dialog);
    XSync (display, False);
}

// MusE writes a _NET_WM_USER_TIME onto the embedded window once and never again; JUCE asked the X
// server for the focus with that time, which the server ignores once the focus has moved since:
// nothing typed reached the editor. The pointer entering the editor clears the stale time first.
TEST_F (ViewFixture, AStaleUserTimeAHostLeftOnTheWindowDoesNotKeepTheFocusFromAClickedField)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr);
    const auto userTime = XInternAtom (host.display, "_NET_WM_USER_TIME", False);

    for (const auto inside : { true, false })
    {
        SCOPED_TRACE (inside ? "plug-in" : "standalone app");
        recreateProcessorAs (inside ? juce::AudioProcessor::wrapperType_VST3 : juce::AudioProcessor::wrapperType_Standalone);
        Embedded embedded (*processor, host);
        auto& editor = embedded.editor;
        auto* peer = embedded.peer;
        ASSERT_NE (peer, nullptr);
        const auto own = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // The focus moved on (the host's own window took it), then the host wrote an old time.
        XSetInputFocus (host.display, host.window, RevertToParent, CurrentTime);
        const long stale = 1;
        XChangeProperty (host.display, own, userTime, XA_CARDINAL, 32, PropModeReplace, (const unsigned char*) &stale, 1);
        XSync (host.display, False);
        ASSERT_FALSE (peer->isFocused());

        // The pointer comes over the search field, then a click there asks for the focus.
        auto& field = editor.getView()->header.searchBox;
        const auto at = embedded.wrapper.getLocalPoint (&field, field.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        runFor (50);

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty (host.display, own, userTime, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
        if (data != nullptr)
            XFree (data);

        if (inside)
        {
            EXPECT_EQ (type, (Atom) None) << "the stale time is still on the window";
            field.grabKeyboardFocus();
            EXPECT_TRUE (field.hasKeyboardFocus (false));
            EXPECT_TRUE (peer->isFocused());
        }
        else
        {
            // A window of its own is the window manager's business: its time stays.
            EXPECT_NE (type, (Atom) None);
        }

    }
}

// Under a window manager a click into the embedded editor can focus the host's window after ours
// took the focus for that click (seen in Ardour under openbox, about one first click in five): the
// clicked field lost the focus and typing went nowhere. A loss just after a click inside, with the
// pointer still there, gives the focus back; a later one is the producer's own.
TEST_F (ViewFixture, AHostTakingTheFocusJustAfterAClickInsideGivesItBackToTheClickedField)
{
    HostWindow host;
    ASSERT_NE (host.display, nullptr);
    recreateProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    Embedded embedded (*processor, host);
    auto& editor = embedded.editor;
    auto* peer = embedded.peer;
    ASSERT_NE (peer, nullptr);

    auto& field = editor.getView()->header.searchBox;
    const auto at = embedded.wrapper.getLocalPoint (&field, field.getLocalBounds().getCentre()).toFloat();
    auto mouse = [&] (juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    auto hostTakesTheFocus = [&]
    {
        XSetInputFocus (host.display, host.window, RevertToParent, CurrentTime);
        XSync (host.display, False);
        runFor (150);
    };

    // The pointer itself is over the field, as the click's was.
    const auto onScreen = field.localPointToGlobal (field.getLocalBounds().getCentre());
    XWarpPointer (host.display, None, DefaultRootWindow (host.display), 0, 0, 0, 0, onScreen.x, onScreen.y);
    XSync (host.display, False);
    mouse ({});
    mouse (juce::ModifierKeys::leftButtonModifier);
    mouse ({});
    runFor (100);
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    hostTakesTheFocus();
    EXPECT_TRUE (field.hasKeyboardFocus (false)) << "the click's field lost the focus to the host";
    EXPECT_TRUE (peer->isFocused());

    // Long after the click the host's window may have the focus.
    runFor (700);
    hostTakesTheFocus();
    EXPECT_FALSE (peer->isFocused());
    EXPECT_FALSE (field.hasKeyboardFocus (false));
}
