#pragma once

#include <cstddef>
#include <string>

// A pseudo-terminal whose far end (the slave) plays the board's serial port. The simulator talks
// through the master; the host opens the slave by its path.
//
// The object keeps a descriptor to the slave open for its whole life: without it, the master
// reads EIO whenever the host closes the port between two downloads. The slave is made raw at
// once, so that a byte waiting for the host is neither held in a line buffer nor echoed back.
class CPseudoTerminal {
public:
    CPseudoTerminal() = default;
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    // Creates the pair; on failure returns false and leaves the reason in Error().
    bool Open();
    // Releases both ends; the host then sees the line hang up. A second call does nothing.
    void Close();

    bool IsOpen() const { return m_master >= 0; }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& Error() const { return m_error; }

    // Bytes written through the master that the host has not read yet.
    std::size_t PendingForHost() const;

private:
    bool Fail(const char* what);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
};
