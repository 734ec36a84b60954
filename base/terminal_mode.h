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
    // For a stop: the settings as they were found go back, and are kept for Resume.
    void Suspend();
    // After a stop: raw input again, derived from the settings found by EnterRaw (the terminal
    // may still be raw after a stop that no shell saw). Only while the program is in the
    // terminal's foreground: a job continued in the background leaves the shell's terminal
    // alone, and is raw again when it is brought to the foreground and continued once more.
    void Resume();
    // Puts the saved settings back; does nothing when nothing was changed.
    void Restore();

private:
    struct Saved;  // the terminal's settings as they were found

    bool Apply();

    int m_fd = -1;
    std::unique_ptr<Saved> m_saved;
    bool m_raw = false;  // the terminal holds our raw settings now
};
