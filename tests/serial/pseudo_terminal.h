#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/pseudo_terminal.h"

// A pseudo-terminal pair standing in for a serial line, for tests: the shared pseudo-terminal with
// its device end left as a new terminal has it, so that a test sees what the port under test
// sets. Like the simulated board, it keeps a descriptor of its own to the device end open for the
// whole test, so the terminal outlives every open and close of the port under test; the master
// is the far end of the line.
class PseudoTerminal {
public:
    PseudoTerminal() { m_pty.Open(false); }

    bool Ready() const { return m_pty.IsOpen() && m_pty.Slave() >= 0; }
    const std::string& Path() const { return m_pty.SlavePath(); }
    int Master() const { return m_pty.Master(); }
    // A second descriptor to the device end, for looking at its settings.
    int Board() const { return m_pty.Slave(); }

    // Hangs the line up, as an unplugged adapter or a board that went away does.
    void CloseMaster() { m_pty.CloseMaster(); }

    bool Send(const std::vector<std::uint8_t>& bytes) const {
        return write(Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Whatever arrives at the far end within timeoutMs, up to count bytes.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs = 2000) const {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd watched{Master(), POLLIN, 0};
            if (poll(&watched, 1, timeoutMs) <= 0) {
                break;
            }
            std::uint8_t chunk[512];
            const ssize_t n = read(Master(), chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    CPseudoTerminal m_pty;
};

// The number of descriptors this process holds.
inline std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}
