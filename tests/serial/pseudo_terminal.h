#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A pseudo-terminal pair standing in for a serial line. Like the simulated board, it keeps a
// descriptor of its own to the device end open for the whole test, so the terminal outlives
// every open and close of the port under test; the master is the far end of the line.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            return;
        }
        char name[128] = {};
        if (ptsname_r(m_master, name, sizeof name) != 0) {
            return;
        }
        m_path = name;
        m_board = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() {
        CloseMaster();
        if (m_board >= 0) {
            close(m_board);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ready() const { return m_master >= 0 && m_board >= 0; }
    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }
    // A second descriptor to the device end, for looking at its settings.
    int Board() const { return m_board; }

    // Hangs the line up, as an unplugged adapter or a board that went away does.
    void CloseMaster() {
        if (m_master >= 0) {
            close(m_master);
            m_master = -1;
        }
    }

    bool Send(const std::vector<std::uint8_t>& bytes) const {
        return write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Whatever arrives at the far end within timeoutMs, up to count bytes.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs = 2000) const {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            pollfd watched{m_master, POLLIN, 0};
            if (poll(&watched, 1, timeoutMs) <= 0) {
                break;
            }
            std::uint8_t chunk[512];
            const ssize_t n = read(m_master, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    int m_master = -1;
    int m_board = -1;
    std::string m_path;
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
