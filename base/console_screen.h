#pragma once

// The terminal or console that a standard stream shows on, for lines that redraw themselves (a
// progress bar, the boards' status). While an object lives, the screen behind its descriptor
// takes the escape sequences that clear a line to its end: a terminal always does; a Windows
// console does once its virtual-terminal processing is on, and it is put back as it was found.
class CConsoleScreen {
public:
    explicit CConsoleScreen(int fd);
    ~CConsoleScreen();
    CConsoleScreen(const CConsoleScreen&) = delete;
    CConsoleScreen& operator=(const CConsoleScreen&) = delete;

    // Whether fd shows on a terminal or console (not a file, a pipe or, on Windows, the NUL
    // device or a serial port, which the C runtime counts as terminals too).
    static bool IsTerminal(int fd);
    // The screen's width in columns; 0 when fd is no terminal or does not say.
    static int Columns(int fd);

private:
    // What the destructor puts back: the console's mode as found, where it had to be changed.
    // A terminal needs nothing changed, so on such systems this stays as constructed.
    struct FoundScreen {
        int fd = -1;
        bool changed = false;
        unsigned long mode = 0;
    };
    FoundScreen m_found;
};
