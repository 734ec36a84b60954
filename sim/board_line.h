#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "base/pseudo_terminal.h"
#include "base/unique_fd.h"

// The board's end of the serial line: a pseudo-terminal of its own, whose slave the host opens,
// or a tty it is given, whose far end reaches the host some other way (an emulator's serial
// device joined to a pseudo-terminal, a real UART). A given tty is set raw, unless asked to keep
// its settings, and is put back as it was found when the line closes.
class CBoardLine {
public:
    CBoardLine() = default;
    ~CBoardLine();
    CBoardLine(const CBoardLine&) = delete;
    CBoardLine& operator=(const CBoardLine&) = delete;

    // On failure these return false and leave the reason in Error().
    bool OpenPseudoTerminal(bool raw);
    bool OpenTty(const std::string& path, bool raw);
    // Releases the line (the host of a pseudo-terminal sees it hang up). A second call does
    // nothing.
    void Close();

    // The board's descriptor: read and written without blocking.
    int Fd() const;
    // The device to name on standard output: the pseudo-terminal's slave, or the tty given.
    const std::string& DevicePath() const;
    // True for a pseudo-terminal of the board's own, whose openings by the host can be watched.
    bool OwnPseudoTerminal() const { return m_terminal.IsOpen(); }
    const std::string& Error() const { return m_error; }

    // Bytes the board wrote that the host has not taken yet (on a tty: not yet sent out).
    std::size_t PendingForHost() const;

private:
    bool Fail(const std::string& what);

    CPseudoTerminal m_terminal;
    CUniqueFd m_tty;
    std::string m_ttyPath;
    termios m_found{};
    bool m_restore = false;  // m_found holds the given tty's settings to put back
    std::string m_error;
};
