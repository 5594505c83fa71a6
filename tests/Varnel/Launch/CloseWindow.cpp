/*
 * Acts on an X server for the launch tests: sends messages and keys to a window, moves the
 * pointer, clicks, and reads pop-ups and pixels. Functions given a window id use the environment's
 * display, those given a name use that one. Each call works through a short-lived Connection, so
 * only the loaded libXtst outlasts it. Messages made with XSendEvent go straight to one window,
 * while the test extension's events enter the server as real input and land wherever pointer or
 * focus is.
 */
#include "tests/Varnel/Launch/CloseWindow.h"

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <thread>

// Xlib last and alone: its macros (None, Bool, Status) clash with others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varnel::test {

namespace {

// A display opened for the calls of one helper. An error the server sends
// back (a window that went away between two calls, an area off the screen)
// fails that call, as its return says, and no longer ends the whole test
// process as Xlib's own handler does.
class Connection {
public:
    // A null name stands for the DISPLAY variable. The error handler belongs to the whole process
    // and not to this display, so the old one is kept for the destructor.
    explicit Connection(const char* name) : display_(XOpenDisplay(name)) {
        if (display_) previous_ = XSetErrorHandler(&Connection::failedCall);
    }
    // Closing comes first because it still collects errors of queued requests. With the old
    // handler already back, such an error could end the process.
    ~Connection() {
        if (!display_) return;
        XCloseDisplay(display_);  // flushes what is still queued
        XSetErrorHandler(previous_);
    }
    // A copy would close the same display twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

private:
    // Xlib ignores the returned value. A request that waits for a reply then reports the failure
    // through its own result.
    static int failedCall(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

}  // namespace

// True means that the request was sent, not that the window exists or agreed to close.
bool askToClose(unsigned long window) {
    const Connection connection(nullptr);
    if (!connection) return false;
    Display* display = connection.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // With format 32 Xlib takes the data from the array of longs, even where a long has 64 bits.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask the server hands the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    return true;
}

// Listens on the root window before it sends the ping, so a quick answer is not lost. A time of
// zero gives false without looking.
bool answersPing(unsigned long window, int milliseconds) {
    const Connection connection(nullptr);
    if (!connection) return false;
    Display* display = connection.get();
    const Window root = DefaultRootWindow(display);
    // The answer goes to the root window, for those that watch it (Qt sends
    // it to the root's structure listeners, window managers to its children's).
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = CurrentTime;
    // The answer carries this id back, which tells it apart from another window's answer to a
    // ping.
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        // Xlib's queue is emptied before the poll, since events already read from the socket would
        // not make it readable again. Other events of the root window are dropped here.
        while (XPending(display) > 0) {
            XEvent answer{};
            XNextEvent(display, &answer);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
                Atom(answer.xclient.data.l[0]) == ping && (unsigned long)(answer.xclient.data.l[2]) == window)
                return true;
        }
        // Waits at most 50 ms at a time so that the deadline is looked at again; the whole wait
        // can overrun it by about that much.
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        ::poll(&readable, 1, 50);
    }
    return false;
}

// When `seen` is already more than a second past, the sleep returns at once.
bool pastLaunchCheck(unsigned long window, std::chrono::steady_clock::time_point seen) {
    // fixed wait: the check is due a second after launch, by the program's own timer
    std::this_thread::sleep_until(seen + std::chrono::seconds(1));
    // The second ping is sent only after the first was answered, so this takes at most about a
    // minute.
    return answersPing(window, 30000) && answersPing(window, 30000);
}

bool pressControlKey(unsigned long window, const char* keyName) {
    const Connection connection(nullptr);
    if (!connection) return false;
    Display* display = connection.get();
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // Lets the server handle the focus change before the key events are sent.
    XSync(display, False);
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.subwindow = 0;
    key.time = CurrentTime;
    key.same_screen = True;
    // No Control key is pressed; the modifier exists only in this field, which the press and the
    // release share.
    key.state = ControlMask;
    key.keycode = XKeysymToKeycode(display, XStringToKeysym(keyName));
    for (const int type : {KeyPress, KeyRelease}) {
        key.type = type;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&key));
    }
    return true;
}

namespace {

// The X test extension's two calls, from libXtst at run time: the tests
// need no header of it, and skip where it is missing.
struct XTest {
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned int, int, unsigned long);
    using Key = int (*)(Display*, unsigned int, int, unsigned long);
    Motion motion = nullptr;
    Button button = nullptr;
    Key key = nullptr;
    // The library stays open because the pointers are used until the process ends. A missing
    // library or symbol leaves a null pointer, which usable() reports.
    XTest() {
        void* library = dlopen("libXtst.so.6", RTLD_NOW);
        if (!library) return;
        motion = reinterpret_cast<Motion>(dlsym(library, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button>(dlsym(library, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Key>(dlsym(library, "XTestFakeKeyEvent"));
    }
    // Asks for all three calls, so a library that lacks one of them turns off moving, clicking and
    // typing alike.
    bool usable() const { return motion && button && key; }
};

// Loaded at the first call and then shared, also when loading failed.
const XTest& xtest() {
    static const XTest loaded;
    return loaded;
}

}  // namespace

bool movePointer(const std::string& name, int x, int y) {
    if (!xtest().usable()) return false;
    const Connection connection(name.c_str());
    if (!connection) return false;
    Display* display = connection.get();
    // Screen -1 is the one the pointer is on, and the last argument is a delay in milliseconds.
    xtest().motion(display, -1, x, y, 0);
    XSync(display, False);
    return true;
}

bool clickButton(const std::string& name, int x, int y, unsigned button) {
    if (!xtest().usable()) return false;
    const Connection connection(name.c_str());
    if (!connection) return false;
    Display* display = connection.get();
    xtest().motion(display, -1, x, y, 0);
    // The pointer has arrived before the button goes down, so the press lands at the new point.
    XSync(display, False);
    xtest().button(display, button, True, 0);
    // The release follows 30 ms after the press, and the sync below returns only once the server
    // has handled both.
    xtest().button(display, button, False, 30);
    XSync(display, False);
    return true;
}

bool typeKey(const std::string& name, const char* keyName) {
    if (!xtest().usable()) return false;
    const Connection connection(name.c_str());
    if (!connection) return false;
    Display* display = connection.get();
    // The name is turned into a key without its modifiers, so "A" types a small a.
    const unsigned code = XKeysymToKeycode(display, XStringToKeysym(keyName));
    xtest().key(display, code, True, 0);
    xtest().key(display, code, False, 0);
    XSync(display, False);
    return true;
}

// Looks at the root's direct children, so positions are screen positions. An empty list can also
// mean that the display did not open.
std::vector<PopupWindow> popupWindows(const std::string& name) {
    std::vector<PopupWindow> found;
    const Connection connection(name.c_str());
    if (!connection) return found;
    Display* display = connection.get();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // A window may go away after the tree was read; the call then fails and the window is
            // skipped.
            if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
            if (attributes.map_state != IsViewable || !attributes.override_redirect) continue;
            if (attributes.width < 8 || attributes.height < 8) continue;  // helper windows
            found.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height});
        }
        if (children) XFree(children);
    }
    return found;
}

std::optional<std::vector<uint32_t>> screenPixels(const std::string& name, int x, int y, int width, int height) {
    const Connection connection(name.c_str());
    if (!connection) return std::nullopt;
    Display* display = connection.get();
    // The rectangle has to lie wholly on the screen. Otherwise the server refuses, the image is
    // null and the result is nullopt.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    std::optional<std::vector<uint32_t>> pixels;
    if (image) {
        pixels.emplace();
        pixels->reserve(size_t(width) * size_t(height));
        for (int row = 0; row < height; ++row) {
            // A pixel's index is row * width + column: with a width of 10, column 3 of row 2 is at
            // 23. The mask drops what lies above the lower 24 bits.
            for (int column = 0; column < width; ++column)
                pixels->push_back(uint32_t(XGetPixel(image, column, row) & 0xFFFFFF));
        }
        XDestroyImage(image);
    }
    return pixels;
}

}  // namespace varnel::test
