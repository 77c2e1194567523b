// Keys the plug-in's window has no use for, handed on to the host's window.
#include "support/ViewFixture.h"
#include "plugin/PluginEditor.h"
#include "platform/HostKeys.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
// X's event names are macros that clash with JUCE's KeyPress.
constexpr int xKeyPressMask = KeyPressMask;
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
