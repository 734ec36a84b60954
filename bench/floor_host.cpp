// The least a host can do to load one board, for bench/floor_ratio.py to measure the loader
// against (bench/least_host.cpp is the same for several boards at once, from a wire file): the
// file read and planned as the loader plans it, the line set raw at the rate, one read of up to a
// reply time for a stray byte, the sync byte and its answer, each block and its reply (sent again
// while no acknowledge comes, up to the transmission limit), close. Nothing else: no lock, no
// look for other holders, no settings put back, no progress. A reply may come no sooner than the
// block can have left the line, so each reply time counts from the block's wire time.
//
//   z417-bench-floor DEVICE BAUD DESTINATION FILE     (DESTINATION: 1 EEPROM, 2 SRAM)
//
// Exit status 0 when the final header was accepted. Not a test.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/image_file.h"
#include "download/protocol.h"
#include "serial/line_speed.h"

namespace {

using Clock = std::chrono::steady_clock;

// One reply byte, waited for until the deadline; false when none came.
bool ReadReply(int fd, Clock::time_point deadline, std::uint8_t& byte) {
    for (;;) {
        if (read(fd, &byte, 1) == 1) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{fd, POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left.count()) + 1);
    }
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        pollfd watched{fd, POLLOUT, 0};
        poll(&watched, 1, -1);
    }
    return true;
}

// Sends bytes and waits for their answer, a reply time after they can have left the line.
bool Exchange(int fd, std::uint32_t baud, const std::uint8_t* data, std::size_t count,
              int transmissions) {
    const auto wire = std::chrono::nanoseconds(static_cast<std::int64_t>(count) * kBitsPerByte *
                                               1'000'000'000LL / baud);
    for (int i = 0; i < transmissions; ++i) {
        WriteAll(fd, data, count);
        const auto deadline = Clock::now() + wire + std::chrono::milliseconds(kReplyTimeoutMs);
        std::uint8_t reply = 0;
        if (ReadReply(fd, deadline, reply) && reply == kAcknowledgeByte) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: z417-bench-floor DEVICE BAUD DESTINATION FILE\n");
        return 2;
    }
    const auto baud = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const int destination = std::atoi(argv[3]);
    CHexImage image;
    const HexLoadResult loaded =
        CImageFile(argv[4], std::nullopt).Load(image, std::nullopt, [](std::string_view) {});
    if (!loaded.opened) {
        std::fprintf(stderr, "cannot read %s\n", argv[4]);
        return 2;
    }
    const CDownloadPlan plan = CDownloadPlan::Make(image, destination, kBlockSize);

    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios line{};
    tcgetattr(fd, &line);
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &line);
    SetCustomLineSpeed(fd, baud);

    std::uint8_t stray = 0;
    ReadReply(fd, Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs), stray);
    const std::uint8_t sync = kSyncByte;
    bool ok = Exchange(fd, baud, &sync, 1, 1);
    for (const CDownloadPlan::Block& block : plan.Blocks()) {
        if (!ok) {
            break;
        }
        ok = Exchange(fd, baud, block.bytes.data(), block.bytes.size(), kTransmissionLimit);
    }
    close(fd);
    return ok ? 0 : 1;
}
