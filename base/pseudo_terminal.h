#pragma once

#include <cstddef>
#include <string>

// A pseudo-terminal standing in for a serial line: the slave is the device a loader opens by its
// path, the master the far end (the simulated board, or a test playing the board).
//
// The object keeps a descriptor to the slave open for its whole life: without it, the master
// reads EIO whenever the host closes the port between two downloads. The master does not block.
class CPseudoTerminal {
public:
    CPseudoTerminal() = default;
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    // Creates the pair; on failure returns false and leaves the reason in Error(). With raw, the
    // slave is made raw at once, so that a byte waiting for the host is neither held in a line
    // buffer nor echoed back; without, it keeps the settings a new terminal has (for tests of a
    // port that must set the line itself).
    bool Open(bool raw = true);
    // Releases both ends; the host then sees the line hang up. A second call does nothing.
    void Close();
    // Releases the master alone: the line hangs up, as an unplugged adapter does.
    void CloseMaster();

    bool IsOpen() const { return m_master >= 0; }
    int Master() const { return m_master; }
    // The object's own descriptor to the slave, for looking at the line's settings.
    int Slave() const { return m_slave; }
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
