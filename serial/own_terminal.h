#pragma once

#include <cerrno>
#include <string>

// Tells whether a device is the terminal the program itself runs in. Taking that one as a
// serial port would set the user's terminal raw and send the protocol to the screen, while
// the board sits on another line.
class COwnTerminal {
public:
    // The errno that a refused open leaves: the terminal is in use by this very program.
    static constexpr int kError = EDEADLK;

    // Whether devicePath names the controlling terminal of this process (/dev/tty included)
    // or the terminal behind its standard input, output or error.
    static bool Is(const std::string& devicePath);
};
