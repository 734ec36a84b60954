#pragma once

#include <memory>

// Puts a terminal that the user types on into raw input for the length of one object's life:
// each key reaches the program at once, unechoed, with no key turned into a signal. The
// settings as they were found go back on Restore and when the object goes. On Windows the
// terminal is the console, and its input mode is what changes.
class CTerminalMode {
public:
    CTerminalMode();
    ~CTerminalMode();
    CTerminalMode(const CTerminalMode&) = delete;
    CTerminalMode& operator=(const CTerminalMode&) = delete;

    // Saves fd's settings and switches its input to raw. Output processing is left on, so that
    // the lines the program writes still start at the left edge. False, with nothing changed,
    // when fd is no terminal or refuses the settings.
    bool EnterRaw(int fd);
    // Puts the saved settings back (letting pending output out first); does nothing when
    // nothing was changed.
    void Restore();

private:
    struct Saved;  // the terminal's settings as they were found

    int m_fd = -1;
    std::unique_ptr<Saved> m_saved;
};
