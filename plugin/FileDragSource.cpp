// The framework's X declarations (its display, its lock) come with its header when asked for.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/FileDragSource.h"

#include <atomic>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/cursorfont.h>
 #include <X11/keysym.h>
 #include <poll.h>
#endif

juce::String FileDragSource::uriList (const juce::StringArray& paths)
{
    juce::MemoryOutputStream out;
    for (const auto& path : paths)
    {
        out << "file://";
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            // Unsigned, so that bytes from 0x80 up do not turn negative and spoil the two
            // hexadecimal digits.
            const auto c = (unsigned char) *p;
            // The slash stays as it is because it separates the folders of the path; a "%" in a
            // file name is itself escaped, to "%25".
            const auto keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                              || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (keep)
                out.writeByte ((char) c);
            else
                out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        out << "\r\n";
    }
    return out.toString();
}

#if JUCE_LINUX || JUCE_BSD
// X names its key event KeyPress, a name the framework's header has freed for its own class.
constexpr int xKeyPress = 2;

// One drag from the grab to the target's answer, on an X connection of its own. The message thread
// calls open(), grab() and launch() in that order; from then on the connection and the plain
// fields belong to the drag's thread, and the two sides share just the three atomics until the
// destructor has joined the thread.
struct FileDragSource::Drag
{
    ~Drag()
    {
        // The thread looks at this flag between waits of at most 50 ms. It must have ended before
        // close(), which frees the connection it works on. When open() or grab() failed there is
        // no thread to join.
        cancel = true;
        if (thread.joinable())
            thread.join();
        close();
    }

    // On the message thread: the connection, a window for the drag's messages, the selection.
    bool open (const char* displayName, const juce::String& uris)
    {
        display = XOpenDisplay (displayName);
        if (display == nullptr)
            return false;

        root = DefaultRootWindow (display);
        const auto atom = [this] (const char* name) { return XInternAtom (display, name, False); };
        aware = atom ("XdndAware");
        proxyAtom = atom ("XdndProxy");
        selection = atom ("XdndSelection");
        enter = atom ("XdndEnter");
        position = atom ("XdndPosition");
        status = atom ("XdndStatus");
        leave = atom ("XdndLeave");
        drop = atom ("XdndDrop");
        finished = atom ("XdndFinished");
        copy = atom ("XdndActionCopy");
        typeList = atom ("XdndTypeList");
        uriListType = atom ("text/uri-list");
        targets = atom ("TARGETS");

        XSetWindowAttributes attributes {};
        // Keeps the window manager away from this window, which is not mapped: it exists to own
        // the selection and to receive the target's messages.
        attributes.override_redirect = True;
        // serverTime() blocks until a property event arrives, so without this mask it would wait
        // for ever.
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow (display, root, -10, -10, 1, 1, 0, 0, InputOnly, nullptr,
                                CWOverrideRedirect | CWEventMask, &attributes);
        // Xlib takes 32-bit property items as an array of long, which is the size of an Atom, so
        // the atom's own address can be passed.
        XChangeProperty (display, window, typeList, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&uriListType), 1);
        startTime = serverTime();

        XSetSelectionOwner (display, selection, window, startTime);
        // Setting the owner reports no failure, and the server ignores a request older than the
        // selection's last change; asking back is how a refusal shows.
        if (XGetSelectionOwner (display, selection) != window)
            return false;

        data.append (uris.toRawUTF8(), uris.getNumBytesAsUTF8());
        return true;
    }

    // On the message thread, once the framework has let the pointer go.
    bool grab()
    {
        cursor = XCreateFontCursor (display, XC_hand2);
        const auto mask = (unsigned int) (ButtonMotionMask | PointerMotionMask | ButtonReleaseMask);
        // The framework's release reaches the server before our request; a host may hold the
        // pointer for a moment (a window manager replaying the click).
        for (int attempt = 0; attempt < 20 && ! pointerGrabbed; ++attempt)
        {
            // Owner events are off and the grab is on the root, so the pointer's events come to
            // this connection whichever window lies below. The sleeps between attempts add up to
            // about 100 ms at most, spent on the message thread.
            pointerGrabbed = XGrabPointer (display, root, False, mask, GrabModeAsync, GrabModeAsync,
                                           None, cursor, CurrentTime) == GrabSuccess;
            if (! pointerGrabbed)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (! pointerGrabbed)
            return false;

        ::Window rootBack = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int buttons = 0;
        // Gives the starting position and the state of the buttons now that the grab holds. If the
        // button went up before the grab, its release went elsewhere and this drag would wait for
        // it in vain, so it is given up; the destructor then returns the pointer.
        XQueryPointer (display, root, &rootBack, &child, &x, &y, &wx, &wy, &buttons);
        if ((buttons & Button1Mask) == 0)
            return false;

        // Escape gives up the drag; without the keyboard the drag still works.
        keyboardGrabbed = XGrabKeyboard (display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        XSync (display, False);
        lastX = x;
        lastY = y;
        return true;
    }

    void launch()
    {
        thread = std::thread ([this] { run(); });
    }

    std::atomic<bool> cancel { false }, running { true };
    // The button is up: only the target's answer is awaited.
    std::atomic<bool> pointerFree { false };

private:
    ::Display* display = nullptr;
    ::Window root = 0, window = 0;
    ::Cursor cursor = 0;
    Atom aware = 0, proxyAtom = 0, selection = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0,
         finished = 0, copy = 0, typeList = 0, uriListType = 0, targets = 0;
    // The server's time when the drag began: it dates the claim on the selection and the first
    // position message.
    Time startTime = CurrentTime;
    juce::MemoryBlock data;
    std::thread thread;
    bool pointerGrabbed = false, keyboardGrabbed = false;

    // The drag, on its thread.
    ::Window target = 0, targetProxy = 0;
    int version = 0;
    // waitingForStatus: a position was sent and not yet answered. positionPending: the pointer has
    // moved since. accepted: the target's latest answer. released: the button is up. dropped: the
    // drop message is out, after which no leave may follow.
    bool waitingForStatus = false, positionPending = false, accepted = false, released = false,
         dropped = false, done = false;
    int lastX = 0, lastY = 0;
    Time lastTime = CurrentTime;
    // In milliseconds of JUCE's counter; 0 means no limit, which holds for as long as the button
    // is down.
    juce::uint32 deadline = 0;

    // A timestamp from the server (a zero-length change to our window's property).
    Time serverTime()
    {
        // Appending nothing leaves the type list as it was, yet the server still reports a
        // property change with its time. The event taken may be the one from writing the list in
        // open(), whose time serves as well.
        XChangeProperty (display, window, typeList, XA_ATOM, 32, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent (display, window, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    void run()
    {
        lastTime = startTime;
        // The window already under the pointer is entered at once, without waiting for a first
        // movement.
        moveTo (lastX, lastY, startTime);
        XFlush (display);

        while (! done)
        {
            if (cancel)
            {
                if (! dropped)
                    leaveTarget();
                break;
            }
            if (deadline != 0 && juce::Time::getMillisecondCounter() > deadline)
            {
                // No status for the release, or no end of the drop: the target is left as it is.
                if (! dropped)
                    leaveTarget();
                break;
            }

            // XNextEvent would block on an empty queue, so it is called while events are known to
            // be there. Emptying the queue also matters for the wait below: poll() sees the
            // socket, not events Xlib has already read from it.
            while (! done && XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                handle (event);
            }
            XFlush (display);

            if (! done)
            {
                pollfd descriptor { ConnectionNumber (display), POLLIN, 0 };
                // The 50 ms limit lets the loop notice a cancel or a passed deadline even when the
                // server sends nothing.
                poll (&descriptor, 1, 50);
            }
        }

        ungrab();
        XSync (display, False);
        // Set last, once the server has processed the release of the grabs, so isDragging() does
        // not report the end while the pointer is still held.
        running = false;
    }

    void handle (XEvent& event)
    {
        switch (event.type)
        {
            case MotionNotify:
            {
                // Only where the pointer is now matters.
                while (XCheckTypedEvent (display, MotionNotify, &event)) {}
                if (! released)
                    moveTo (event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
                break;
            }
            case ButtonRelease:
                if (event.xbutton.button == Button1 && ! released)
                    release (event.xbutton.time);
                break;
            case xKeyPress:
                // Once the button is up the drop is settled by the target's answer, and Escape no
                // longer changes it.
                if (XLookupKeysym (&event.xkey, 0) == XK_Escape && ! released)
                {
                    leaveTarget();
                    done = true;
                }
                break;
            case ClientMessage:
                clientMessage (event.xclient);
                break;
            // Answered at any stage, as a target may ask for the data while the pointer is still
            // over it; the data does not change after open().
            case SelectionRequest:
                answer (event.xselectionrequest);
                break;
            case SelectionClear:
                // Another drag took the selection over.
                if (! dropped)
                    leaveTarget();
                done = true;
                break;
            // The property event that serverTime() left in the queue ends up here.
            default:
                break;
        }
    }

    void clientMessage (const XClientMessageEvent& message)
    {
        // The first item names the window that answers. A late answer from a window the pointer
        // has already left is dropped here, so it cannot count for the new target.
        if (target == 0 || (::Window) message.data.l[0] != target)
            return;

        if (message.message_type == status && waitingForStatus)
        {
            waitingForStatus = false;
            // Whatever action the target takes: qtractor answers a drop of files from another
            // program with XdndActionMove (the framework's own source took only Copy and sent
            // XdndLeave instead of the drop). The files stay: the selection offers no DELETE.
            accepted = (message.data.l[1] & 1) != 0 && (Atom) message.data.l[4] != None;
            // The release goes before a pending position: the answer just received decides the
            // drop, and no further position is sent.
            if (released)
                afterRelease();
            else if (positionPending)
                sendPosition();
        }
        else if (message.message_type == finished && dropped)
        {
            done = true;
        }
    }

    // Follows the pointer: finds the window below, sends leave and enter when it has changed, then
    // a position. One position at a time is under way: if the pointer passes x = 10, 11 and 12
    // before the status comes, the next message carries 12 alone.
    void moveTo (int x, int y, Time time)
    {
        lastX = x;
        lastY = y;
        lastTime = time;

        int newVersion = 0;
        ::Window newProxy = 0;
        const auto found = findTarget (x, y, newVersion, newProxy);
        if (found != target)
        {
            // Also clears waitingForStatus, so the new target gets its first position at once
            // instead of waiting for the old one's answer.
            leaveTarget();
            target = found;
            targetProxy = newProxy;
            version = newVersion;
            // The version sits in the top byte (5 gives 0x05000000). The lowest bit stays 0, which
            // says that the types all fit in this message: one type and two empty places.
            if (target != 0)
                send (enter, (long) version << 24, (long) uriListType, 0, 0);
        }

        if (target == 0)
            return;
        if (waitingForStatus)
            positionPending = true;
        else
            sendPosition();
    }

    void sendPosition()
    {
        positionPending = false;
        waitingForStatus = true;
        // Both root coordinates share one item, x in the upper half: 300, 200 gives 0x012C00C8.
        // The mask keeps the sign bits of a negative y out of x.
        send (position, 0, ((long) lastX << 16) | (lastY & 0xffff), (long) lastTime, (long) copy);
    }

    void release (Time time)
    {
        released = true;
        // From here isDragging() is false and a new drag may start, although this one may still
        // wait for its target.
        pointerFree = true;
        lastTime = time;
        // The pointer goes back to the user at once, however long the target takes to answer.
        ungrab();

        // Without a target there is nothing to wait for. With a position unanswered, the status
        // decides, for at most 2 seconds; otherwise the last status already received does.
        if (target == 0)
            done = true;
        else if (waitingForStatus)
            deadline = juce::Time::getMillisecondCounter() + 2000;
        else
            afterRelease();
    }

    // Reached from release() when the target's answer is known, or from clientMessage() when it
    // arrives after the release.
    void afterRelease()
    {
        if (accepted)
        {
            // The target asks for the data and then says it has finished; until then the
            // selection stays ours and is answered here.
            send (drop, 0, (long) lastTime, 0, 0);
            dropped = true;
            // A host may ask a question first (MusE: the sample rate) and answer afterwards.
            deadline = juce::Time::getMillisecondCounter() + 60000;
        }
        else
        {
            leaveTarget();
            done = true;
        }
    }

    void leaveTarget()
    {
        // The message goes out before the fields are cleared, since send() reads the target from
        // them. Without a target nothing is sent.
        if (target != 0)
            send (leave, 0, 0, 0, 0);
        target = targetProxy = 0;
        waitingForStatus = positionPending = accepted = false;
    }

    void send (Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        // Names the real target even when the event is delivered to its proxy, which can thus tell
        // which window is meant. The first data item is our window, where the answers come back.
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) window;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, targetProxy != 0 ? targetProxy : target, False, NoEventMask, &event);
    }

    // Reads a property holding a single 32-bit item. The result is -1 when it is absent, empty or
    // of another type, which fails the callers' tests (a proxy above 0, a version of at least 3).
    long windowProperty (::Window w, Atom property, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        long result = -1;
        if (XGetWindowProperty (display, w, property, 0, 1, False, type, &actualType, &format, &count,
                                &after, &value) == Success
            && actualType == type && format == 32 && count == 1)
            result = *reinterpret_cast<long*> (value);
        if (value != nullptr)
            XFree (value);
        return result;
    }

    // The outermost window under the pointer that takes drops (XdndAware, version 3 or later, or
    // its proxy): a top-level window handles the drops on its children.
    ::Window findTarget (int x, int y, int& foundVersion, ::Window& foundProxy)
    {
        auto w = root;
        for (int depth = 0; depth < 64; ++depth)
        {
            if (w != root)
            {
                const auto proxy = windowProperty (w, proxyAtom, XA_WINDOW);
                // A window with a proxy is judged by the proxy's version, not by its own.
                const auto v = windowProperty (proxy > 0 ? (::Window) proxy : w, aware, XA_ATOM);
                if (v >= 3)
                {
                    // The lower of both sides' versions is spoken: a target announcing 7 is
                    // addressed with 5, one announcing 3 with 3.
                    foundVersion = (int) juce::jmin (v, 5L);
                    foundProxy = proxy > 0 ? (::Window) proxy : 0;
                    return w;
                }
            }
            ::Window child = 0;
            int cx = 0, cy = 0;
            // Steps down to the child under the point. No child means that the point lies on this
            // window itself, and neither it nor its ancestors took drops.
            if (! XTranslateCoordinates (display, root, w, x, y, &cx, &cy, &child) || child == None)
                return 0;
            w = child;
        }
        return 0;
    }

    void answer (const XSelectionRequestEvent& request)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that it was refused; it stays so for another selection or a
        // type not offered.
        reply.xselection.property = None;
        // Old clients name no property: the target's name is the property.
        const auto property = request.property != None ? request.property : request.target;

        if (request.selection == selection && request.target == uriListType)
        {
            XChangeProperty (display, request.requestor, property, uriListType, 8, PropModeReplace,
                             static_cast<const unsigned char*> (data.getData()), (int) data.getSize());
            reply.xselection.property = property;
        }
        else if (request.selection == selection && request.target == targets)
        {
            const Atom offered[] = { targets, uriListType };
            XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (offered), 2);
            reply.xselection.property = property;
        }

        // Sent after the property is written, because the requestor reads the property as soon as
        // this arrives.
        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }

    // The flags make a second call do nothing: release() calls it first, then the end of run(),
    // then close().
    void ungrab()
    {
        if (pointerGrabbed)
            XUngrabPointer (display, CurrentTime);
        if (keyboardGrabbed)
            XUngrabKeyboard (display, CurrentTime);
        pointerGrabbed = keyboardGrabbed = false;
    }

    // Also serves a drag that failed halfway, hence the tests for what was created. Destroying the
    // window gives up the selection too.
    void close()
    {
        if (display == nullptr)
            return;
        ungrab();
        if (window != 0)
            XDestroyWindow (display, window);
        if (cursor != 0)
            XFreeCursor (display, cursor);
        XCloseDisplay (display);
        display = nullptr;
    }
};

FileDragSource::FileDragSource() = default;
// Destroying the source during a drag ends it: the Drag's destructor cancels and waits for its
// thread.
FileDragSource::~FileDragSource() = default;

bool FileDragSource::isDragging() const
{
    return drag != nullptr && drag->running && ! drag->pointerFree;
}

// Takes the drag over from the framework: opens the connection, makes the framework let the
// pointer go, grabs it and starts the thread. The drag is stored once all of this has worked; a
// failed one is destroyed on return. Message thread only, as open() and grab() are.
bool FileDragSource::start (juce::Component& from, const juce::StringArray& paths)
{
    if (isDragging() || paths.isEmpty())
        return false;
    // A drop still waiting for its target's answer gives way.
    drag.reset();

    auto* peer = from.getPeer();
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* frameworkDisplay = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (peer == nullptr || frameworkDisplay == nullptr)
        return false;

    auto next = std::make_unique<Drag>();
    // The same server as the framework's, by name, but a separate connection. A failure here comes
    // before the framework's grab is touched.
    if (! next->open (DisplayString (frameworkDisplay), uriList (paths)))
        return false;

    {
        // The framework holds the pointer since the button went down in its window.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XUngrabPointer (frameworkDisplay, CurrentTime);
        // Requests on two connections have no order between them: this waits until the server has
        // processed the release, before grab() asks on the other one.
        XSync (frameworkDisplay, False);
    }

    if (! next->grab())
        return false;

    next->launch();
    drag = std::move (next);

    // The framework no longer sees the pointer: its own drag (the image, the table's drag) ends as
    // if the button had gone up where the pointer is.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&from)]
    {
        // This runs later from the message loop, when the component may have been deleted or taken
        // off its window.
        auto* component = safe.getComponent();
        auto* owner = component != nullptr ? component->getPeer() : nullptr;
        if (owner == nullptr)
            return;
        const auto mods = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        // Cleared in the shared state as well as in the event below, so that code asking for the
        // current modifiers also finds the button up.
        juce::ModifierKeys::currentModifiers = mods;
        owner->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                 owner->globalToLocal (juce::Desktop::getMousePosition().toFloat()), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::Time::currentTimeMillis());
    });
    return true;
}
#else
// Elsewhere there is no such drag: the type is empty, and start() returns false so that the caller
// knows none has begun.
struct FileDragSource::Drag {};
FileDragSource::FileDragSource() = default;
FileDragSource::~FileDragSource() = default;
bool FileDragSource::isDragging() const { return false; }
bool FileDragSource::start (juce::Component&, const juce::StringArray&) { return false; }
#endif
