#pragma once

#include <memory>

struct termios2;

// A terminal's settings as they were found, kept to be put back when the program lets the
// device go. The whole kernel record is kept, line speeds that have no standard code included.
class CTerminalState {
public:
    CTerminalState();
    ~CTerminalState();
    CTerminalState(const CTerminalState&) = delete;
    CTerminalState& operator=(const CTerminalState&) = delete;

    // Reads the settings of fd. False, with nothing kept, when fd is no terminal.
    bool Save(int fd);
    // Writes the kept settings back to fd and forgets them, in one step with the bytes received
    // and not read dropped, once what was written has left: settings that echo then find
    // nothing to send back, and the next program to open the device finds nothing waiting.
    // False when nothing was kept or the driver refused them.
    bool Restore(int fd);
    void Forget();
    // Clears hang-up on close in the kept settings, so that the driver leaves DTR and RTS as
    // they are when the device is closed after Restore.
    void ClearHangUp();
    bool Saved() const { return m_saved != nullptr; }
    // Whether the kept settings hang up on close (the driver then drops DTR and RTS).
    bool HangsUpOnClose() const;

private:
    std::unique_ptr<termios2> m_saved;
};
