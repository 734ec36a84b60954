// The least possible host of a download, for bench/multi_board.py to measure the loader against:
// for each device named, on a thread of its own, it opens the line raw at the given rate, reads
// stray bytes for the protocol's 100 ms, sends each exchange of the wire file (the sync byte,
// then every block, as a loader sent them) after the reply to the one before, and closes;
// nothing else, as one process with one thread a board, as the loader is. Prints the wall time
// from the first open to the last close in seconds.
//
//   z417-bench-least-host BAUD WIRE_FILE DEVICE...
//
// Exits 1 when a board gives no reply within a second. Not a test.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "download/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplyWaitMs = 1000;

// The wire cut into what goes out before each reply: the sync byte, each header, each data block.
std::vector<std::string> Exchanges(const std::string& wire) {
    std::vector<std::string> exchanges;
    std::size_t dataLength = 0;
    for (std::size_t i = 0; i < wire.size();) {
        const auto kind = static_cast<std::uint8_t>(wire[i]);
        std::size_t size = 1;
        if (kind == kHeaderBlockType && i + kHeaderLength <= wire.size()) {
            size = kHeaderLength;
            dataLength = static_cast<std::uint8_t>(wire[i + kHeaderLengthOffset]);
        } else if (kind == kDataBlockType) {
            size = dataLength;
        } else if (kind != kSyncByte) {
            std::fprintf(stderr, "byte %02X at %zu starts no block\n", kind, i);
            std::exit(1);
        }
        exchanges.push_back(wire.substr(i, size));
        i += size;
    }
    return exchanges;
}

speed_t Speed(long baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            std::fprintf(stderr, "no such rate %ld\n", baud);
            std::exit(2);
    }
}

bool Board(const std::string& device, speed_t speed, const std::vector<std::string>& exchanges) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    termios line{};
    ::tcgetattr(fd, &line);
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    ::tcsetattr(fd, TCSANOW, &line);
    char buffer[256];
    const auto strayEnd = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (auto now = Clock::now(); now < strayEnd; now = Clock::now()) {
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(strayEnd - now);
        if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) {
            [[maybe_unused]] const ssize_t dropped = ::read(fd, buffer, sizeof buffer);
        }
    }
    bool answered = true;
    for (const std::string& exchange : exchanges) {
        if (::write(fd, exchange.data(), exchange.size()) !=
            static_cast<ssize_t>(exchange.size())) {
            answered = false;
            break;
        }
        pollfd wait{fd, POLLIN, 0};
        char reply = 0;
        bool got = false;
        while (!got && ::poll(&wait, 1, kReplyWaitMs) > 0) {
            got = ::read(fd, &reply, 1) == 1;
        }
        if (!got) {
            answered = false;
            break;
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BAUD WIRE_FILE DEVICE...\n", argv[0]);
        return 2;
    }
    const speed_t speed = Speed(std::strtol(argv[1], nullptr, 10));
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::string> exchanges =
        Exchanges({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    std::atomic<bool> failed{false};
    std::vector<std::thread> boards;
    const auto start = Clock::now();
    for (int i = 3; i < argc; ++i) {
        boards.emplace_back([&, device = std::string(argv[i])] {
            if (!Board(device, speed, exchanges)) {
                std::fprintf(stderr, "%s: no reply\n", device.c_str());
                failed = true;
            }
        });
    }
    for (std::thread& board : boards) {
        board.join();
    }
    std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - start).count());
    return failed ? 1 : 0;
}
