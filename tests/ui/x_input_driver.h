#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

// One connection to an X server for driving another program's windows the way a user does: key
// presses and mouse clicks go in through the XTEST extension, so they pass through the server,
// the window manager and the program's toolkit like real input. Windows are found in the server's
// own tree, by the process that made them. Kept apart from the toolkit's headers, with which the
// X headers do not mix.
class XInputDriver {
public:
    // A top-level window of a client, as the server sees it.
    struct Window {
        unsigned long id = 0;
        std::string title;
        int x = 0;  // the client area's origin on the screen
        int y = 0;
        int width = 0;
        int height = 0;
        unsigned long transientFor = 0;  // the window it belongs to, 0 for none
    };

    XInputDriver() = default;
    ~XInputDriver();
    XInputDriver(const XInputDriver&) = delete;
    XInputDriver& operator=(const XInputDriver&) = delete;

    // Connects to the display; false when that fails or the server has no XTEST.
    bool Open(const std::string& display);

    // The mapped windows that the process pid made, in the server's stacking order.
    std::vector<Window> WindowsOf(pid_t pid) const;
    // The client window that a click at the screen position would reach: the topmost window
    // there, looked into for the window a client made (a window manager's frame holds it), or 0.
    unsigned long WindowAt(int x, int y) const;
    // The window that has the keyboard focus, 0 for none.
    unsigned long Focus() const;
    // True once a window manager has announced itself on the root window.
    bool WindowManagerRunning() const;

    // Presses and releases a key, named as X names its key symbols ("Return", "Tab", "space").
    bool Key(const std::string& keysym);
    // Presses the keys in order and releases them in reverse: {"Alt_L", "m"} is Alt+M.
    bool Chord(const std::vector<std::string>& keysyms);
    // Moves the pointer to the screen position and clicks the left button there.
    void Click(int x, int y);
    // Presses the left button at one screen position, moves the pointer to the other and
    // releases it there: a drag that selects text.
    void Drag(int fromX, int fromY, int toX, int toY);
    // The text of the X selection named ("PRIMARY": what was selected last), as its owner hands
    // it over as UTF-8 within limitMs; empty when there is none or no answer came.
    std::string Selection(const std::string& name, int limitMs);
    // Takes the X selection named away from its owner, so that it has none until a program
    // selects anew; SelectionOwned tells when one has. A program takes the selection when the
    // button of a drag comes up, which it may handle well after the server delivered it: the
    // text asked for before then is the one selected before.
    void DropSelection(const std::string& name);
    bool SelectionOwned(const std::string& name) const;

private:
    std::vector<unsigned long> Children(unsigned long window) const;
    std::string Title(unsigned long window) const;
    long CardinalProperty(unsigned long window, const char* name) const;

    _XDisplay* m_display = nullptr;
};
