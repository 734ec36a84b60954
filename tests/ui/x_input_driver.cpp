#include "x_input_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace {

// The pointer rests a moment between moving and clicking, as a hand does, so that the program
// sees the pointer enter its widget before the button goes down.
constexpr auto kSettle = std::chrono::milliseconds(30);

// Windows come and go while the tree is read; a request on one that has just gone is no reason
// to end the driver, which Xlib's own handler would do.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

XInputDriver::~XInputDriver() {
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

bool XInputDriver::Open(const std::string& display) {
    m_display = XOpenDisplay(display.c_str());
    if (m_display == nullptr) {
        return false;
    }
    XSetErrorHandler(IgnoreError);
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor) != 0;
}

std::vector<unsigned long> XInputDriver::Children(unsigned long window) const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> result;
    if (XQueryTree(m_display, window, &root, &parent, &children, &count) != 0) {
        result.assign(children, children + count);
        if (children != nullptr) {
            XFree(children);
        }
    }
    return result;
}

std::string XInputDriver::Title(unsigned long window) const {
    const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(m_display, window, netName, 0, 1024, False, utf8, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

long XInputDriver::CardinalProperty(unsigned long window, const char* name) const {
    const Atom property = XInternAtom(m_display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(m_display, window, property, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1 && format == 32) {
        // Xlib hands 32-bit properties over as longs.
        value = *reinterpret_cast<const long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

std::vector<XInputDriver::Window> XInputDriver::WindowsOf(pid_t pid) const {
    std::vector<Window> found;
    const ::Window root = XDefaultRootWindow(m_display);
    // A window manager puts each client window inside a frame of its own: the whole tree is
    // searched, not only the root's children.
    std::vector<unsigned long> pending = Children(root);
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const unsigned long window = pending[next];
        const std::vector<unsigned long> children = Children(window);
        pending.insert(pending.end(), children.begin(), children.end());
        if (CardinalProperty(window, "_NET_WM_PID") != pid) {
            continue;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        Window shown;
        shown.id = window;
        shown.title = Title(window);
        shown.width = attributes.width;
        shown.height = attributes.height;
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, root, 0, 0, &shown.x, &shown.y, &child);
        ::Window owner = 0;
        if (XGetTransientForHint(m_display, window, &owner) != 0) {
            shown.transientFor = owner;
        }
        found.push_back(shown);
    }
    return found;
}

unsigned long XInputDriver::WindowAt(int x, int y) const {
    // The root's children come bottom first.
    const std::vector<unsigned long> stack = Children(XDefaultRootWindow(m_display));
    for (auto top = stack.rbegin(); top != stack.rend(); ++top) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, *top, &attributes) == 0 ||
            attributes.map_state != IsViewable || x < attributes.x || y < attributes.y ||
            x >= attributes.x + attributes.width + 2 * attributes.border_width ||
            y >= attributes.y + attributes.height + 2 * attributes.border_width) {
            continue;
        }
        std::vector<unsigned long> pending{*top};
        for (std::size_t next = 0; next < pending.size(); ++next) {
            if (CardinalProperty(pending[next], "_NET_WM_PID") > 0) {
                return pending[next];
            }
            const std::vector<unsigned long> children = Children(pending[next]);
            pending.insert(pending.end(), children.begin(), children.end());
        }
        return 0;
    }
    return 0;
}

unsigned long XInputDriver::Focus() const {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus;
}

bool XInputDriver::WindowManagerRunning() const {
    return CardinalProperty(XDefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK") > 0;
}

bool XInputDriver::Key(const std::string& keysym) {
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
    if (code == 0) {
        return false;
    }
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
    return true;
}

bool XInputDriver::Chord(const std::vector<std::string>& keysyms) {
    std::vector<KeyCode> codes;
    for (const std::string& name : keysyms) {
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_display, symbol);
        if (code == 0) {
            return false;
        }
        codes.push_back(code);
    }
    for (const KeyCode code : codes) {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(m_display, *code, False, CurrentTime);
    }
    XSync(m_display, False);
    return true;
}

void XInputDriver::Click(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
    std::this_thread::sleep_for(kSettle);
    XTestFakeButtonEvent(m_display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
    XSync(m_display, False);
}

void XInputDriver::Drag(int fromX, int fromY, int toX, int toY) {
    XTestFakeMotionEvent(m_display, -1, fromX, fromY, CurrentTime);
    XSync(m_display, False);
    std::this_thread::sleep_for(kSettle);
    XTestFakeButtonEvent(m_display, Button1, True, CurrentTime);
    XSync(m_display, False);
    // A few steps on the way, as a hand moves, so that the program sees the drag.
    constexpr int kSteps = 4;
    for (int step = 1; step <= kSteps; ++step) {
        XTestFakeMotionEvent(m_display, -1, fromX + (toX - fromX) * step / kSteps,
                             fromY + (toY - fromY) * step / kSteps, CurrentTime);
        XSync(m_display, False);
        std::this_thread::sleep_for(kSettle);
    }
    XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
    XSync(m_display, False);
}

std::string XInputDriver::Selection(const std::string& name, int limitMs) {
    const Atom selection = XInternAtom(m_display, name.c_str(), False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    const Atom property = XInternAtom(m_display, "Z417_TEST_SELECTION", False);
    const ::Window root = XDefaultRootWindow(m_display);
    // An unmapped window of the driver's own receives the text.
    const ::Window receiver = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(m_display, selection, utf8, property, receiver, CurrentTime);
    XFlush(m_display);
    std::string text;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        XEvent event{};
        if (XCheckTypedWindowEvent(m_display, receiver, SelectionNotify, &event) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        answered = true;
        if (event.xselection.property == None) {
            break;  // no owner, or it has no text
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, receiver, property, 0, 1 << 20, True, AnyPropertyType,
                               &type, &format, &items, &after, &data) == Success &&
            data != nullptr && format == 8) {
            text.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data != nullptr) {
            XFree(data);
        }
    }
    XDestroyWindow(m_display, receiver);
    XSync(m_display, False);
    return text;
}

void XInputDriver::DropSelection(const std::string& name) {
    XSetSelectionOwner(m_display, XInternAtom(m_display, name.c_str(), False), None, CurrentTime);
    XSync(m_display, False);
}

bool XInputDriver::SelectionOwned(const std::string& name) const {
    return XGetSelectionOwner(m_display, XInternAtom(m_display, name.c_str(), False)) != None;
}
