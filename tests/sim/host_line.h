#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/protocol.h"

// The host's end of the simulated board's line for the board's own tests: the pseudo-terminal's
// slave, raw, written and read byte for byte.
class HostLine {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit HostLine(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        if (m_fd >= 0 && tcgetattr(m_fd, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(m_fd, TCSANOW, &settings);
        }
    }
    ~HostLine() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    bool Send(const Bytes& bytes) {
        return write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }

    // Sends the bytes and returns the reply, if one comes within 1 s.
    std::optional<std::uint8_t> Exchange(const Bytes& bytes) {
        if (!Send(bytes)) {
            return std::nullopt;
        }
        return Read();
    }
    std::optional<std::uint8_t> Read() { return ReadWithin(std::chrono::seconds(1)); }
    // One byte, if one comes within the limit.
    std::optional<std::uint8_t> ReadWithin(std::chrono::milliseconds limit) {
        pollfd line{m_fd, POLLIN, 0};
        std::uint8_t reply = 0;
        if (poll(&line, 1, static_cast<int>(limit.count())) != 1 || read(m_fd, &reply, 1) != 1) {
            return std::nullopt;
        }
        return reply;
    }

    // Reads until expected has arrived (true) or the limit has passed (false); everything read
    // is kept in Received().
    bool ReadUntil(const std::string& expected, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_received.find(expected) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd line{m_fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&line, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char chunk[256];
            const ssize_t count = read(m_fd, chunk, sizeof chunk);
            if (count <= 0) {
                return false;
            }
            m_received.append(chunk, static_cast<std::size_t>(count));
        }
        return true;
    }
    const std::string& Received() const { return m_received; }
    void Forget() { m_received.clear(); }

    // Sends each block and checks that the acknowledge byte comes back for it, skipping any
    // program output that arrives before it.
    bool Download(const std::vector<Bytes>& blocks) {
        for (const Bytes& block : blocks) {
            m_received.clear();
            if (!Send(block) || !ReadUntil(std::string(1, static_cast<char>(kAcknowledgeByte)),
                                           std::chrono::seconds(2))) {
                return false;
            }
        }
        m_received.clear();
        return true;
    }

private:
    int m_fd = -1;
    std::string m_received;
};
