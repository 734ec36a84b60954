// The monitor engine on descriptors of the test's own: a socket pair as the line, pipes as input
// and output, an eventfd as the stop. Each way the monitor can end, also with an output that
// takes nothing, a board that floods the line or takes nothing from it, and a flood of keys.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "session/monitor.h"

namespace {

using namespace std::chrono_literals;
using Kind = MonitorEnd::Kind;

enum class Output {
    kRead,         // a pipe the test reads after the run
    kFull,         // /dev/full: every write fails
    kSink,         // /dev/null: takes everything
    kNobodyReads,  // a pipe nobody reads, full from the start
};

struct Case {
    const char* name = "";
    std::string board{};        // what the board has sent when the monitor starts
    bool boardHangsUp = false;  // the board's end of the line is closed after that
    bool boardFloods = false;   // the board keeps sending until the monitor has ended
    bool boardDeaf = false;     // the board reads nothing, and the line holds little
    std::string typed{};        // what waits on the input
    bool keys = false;          // the input is a terminal's keys
    const char* expect = nullptr;
    double timeout = 0;  // seconds; 0: none
    Output output = Output::kRead;
    int laterMs = -1;  // when typedLater is typed and stopLater raised
    std::string typedLater{};
    bool stopLater = false;
    bool stopped = false;  // the stop descriptor is readable from the start
    Kind kind = Kind::kExpected;
    int status = 0;
    std::string report{};                // kUnmet: the whole report
    std::optional<std::string> shown{};  // what reached the output
    std::optional<std::string> sent{};   // what reached the board
    bool unshown = false;                // shown text was left for an output that took nothing
    // Every typed byte before the end key is accounted for: at the board, counted as unsent,
    // or (piped input) still waiting on the input.
    bool typedAccounted = false;
};

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Writes bytes to a descriptor that does not block, waiting for room as long as it takes.
void WriteWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        pollfd room{fd, POLLOUT, 0};
        ASSERT_GE(::poll(&room, 1, 5000), 1) << "the test's own write did not go";
    }
}

std::string Filler(std::size_t size) {
    std::string filler;
    while (filler.size() < size) {
        filler += "0123456789abcdef";
    }
    filler.resize(size);
    return filler;
}

const std::string kFlooded = Filler(150 * 1024);   // far more than any window of 64 KiB
const std::string kManyKeys = Filler(200 * 1024);  // more than the line and the monitor hold

TEST(Monitor, EachWayToTheEnd) {
    const Case cases[] = {
        {.name = "expected text",
         .board = "boot\r\nHello!",
         .expect = "Hello!",
         .timeout = 5,
         .kind = Kind::kExpected,
         .shown = "boot\r\nHello!",
         .sent = ""},
        {.name = "bytes shown escaped",
         .board = "a\x01\xFF",
         .timeout = 0.02,
         .kind = Kind::kTimeUp,
         .shown = "a\\x01\\xFF",
         .sent = ""},
        {.name = "text that does not come",
         .board = "Booting\r\n",
         .expect = "Ready",
         .timeout = 0.02,
         .kind = Kind::kUnmet,
         .status = 1,
         .report =
             "\"Ready\" did not arrive; not within 0.02 s; 9 bytes arrived: \"Booting\\r\\n\"",
         .shown = "Booting\r\n",
         .sent = ""},
        {.name = "a time shorter than a millisecond is told as given",
         .expect = "Ready",
         .timeout = 0.0004,
         .kind = Kind::kUnmet,
         .status = 1,
         .report = "\"Ready\" did not arrive; not within 0.0004 s; nothing arrived"},
        {.name = "line hung up",
         .board = "bye",
         .boardHangsUp = true,
         .kind = Kind::kUnmet,
         .status = 1,
         .report = "the line hung up; 3 bytes arrived: \"bye\"",
         .shown = "bye"},
        {.name = "end key",
         .typed = "ab\x1D"
                  "cd",
         .keys = true,
         .kind = Kind::kEndKey,
         .shown = "",
         .sent = "ab"},
        {.name = "end key before the text",
         .typed = "x\x1D",
         .keys = true,
         .expect = "Ready",
         .kind = Kind::kUnmet,
         .status = 1,
         .report = "\"Ready\" did not arrive; ended by Ctrl-]; nothing arrived",
         .shown = "",
         .sent = "x"},
        {.name = "end key byte from a pipe is sent",
         .typed = "a\x1D",
         .timeout = 0.02,
         .kind = Kind::kTimeUp,
         .shown = "",
         .sent = "a\x1D"},
        {.name = "output refuses",
         .board = "x",
         .output = Output::kFull,
         .kind = Kind::kOutputFailed,
         .status = 1},
        {.name = "stop", .stopped = true, .kind = Kind::kStopped, .status = 1, .shown = ""},
        // The output takes nothing while the board keeps talking: the time, a stop and the end
        // key still end the monitor, at once.
        {.name = "output that takes nothing, the time ends it",
         .board = "boot\r\n",
         .boardFloods = true,
         .timeout = 0.3,
         .output = Output::kNobodyReads,
         .kind = Kind::kTimeUp,
         .unshown = true},
        {.name = "output that takes nothing, a stop ends it",
         .board = "boot\r\n",
         .boardFloods = true,
         .output = Output::kNobodyReads,
         .laterMs = 200,
         .stopLater = true,
         .kind = Kind::kStopped,
         .status = 1},
        {.name = "output that takes nothing, the end key ends it",
         .board = "boot\r\n",
         .boardFloods = true,
         .keys = true,
         .timeout = 10,
         .output = Output::kNobodyReads,
         .laterMs = 200,
         .typedLater = "\x1D",
         .kind = Kind::kEndKey,
         .unshown = true},
        // The text comes first and a flood after it, all before the monitor looks.
        {.name = "expected text followed by a flood",
         .board = "READY\r\n" + kFlooded,
         .expect = "READY",
         .timeout = 5,
         .output = Output::kSink,
         .kind = Kind::kExpected},
        // A board that takes nothing while keys keep coming: the end key is still seen, and what
        // found no room is counted, not sent later.
        {.name = "keys into a board that takes nothing, then the end key",
         .boardDeaf = true,
         .typed = kManyKeys + "\x1D",
         .keys = true,
         .timeout = 5,
         .kind = Kind::kEndKey,
         .shown = "",
         .typedAccounted = true},
        // Piped input into such a board is held back instead: nothing of it is lost.
        {.name = "piped input into a board that takes nothing",
         .boardDeaf = true,
         .typed = kManyKeys,
         .timeout = 1,
         .kind = Kind::kTimeUp,
         .shown = "",
         .typedAccounted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int line[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, line), 0);
        CUniqueFd host(line[0]);
        CUniqueFd board(line[1]);
        // Room for the whole flood before the monitor starts; little room towards a deaf board.
        const int roomy = 1 << 20;
        ASSERT_EQ(::setsockopt(board.Get(), SOL_SOCKET, SO_SNDBUF, &roomy, sizeof roomy), 0);
        if (c.boardDeaf) {
            const int tight = 1;
            ASSERT_EQ(::setsockopt(host.Get(), SOL_SOCKET, SO_SNDBUF, &tight, sizeof tight), 0);
        }
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
        CUniqueFd inputRead(input[0]);
        CUniqueFd inputWrite(input[1]);
        // The typed bytes wait on the input whole.
        ASSERT_GT(::fcntl(inputWrite.Get(), F_SETPIPE_SZ, 1 << 20), 0);
        CUniqueFd outputRead(output[0]);
        CUniqueFd outputWrite(output[1]);
        if (c.output == Output::kFull || c.output == Output::kSink) {
            outputWrite = CUniqueFd(::open(c.output == Output::kFull ? "/dev/full" : "/dev/null",
                                           O_WRONLY | O_CLOEXEC));
        }
        if (c.output == Output::kNobodyReads) {
            const std::string page = Filler(4096);
            while (::write(outputWrite.Get(), page.data(), page.size()) > 0) {
            }
        }
        const CUniqueFd stop(::eventfd(c.stopped ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));

        WriteWhole(board.Get(), c.board);
        if (c.boardHangsUp) {
            board.Close();
        }
        WriteWhole(inputWrite.Get(), c.typed);

        // The board's flood and what comes later, on a thread of their own; a run that has not
        // ended after ten seconds is stopped, so that a fault fails the case instead of hanging.
        std::atomic<bool> ended{false};
        std::atomic<bool> watchdog{false};
        std::thread later([&] {
            const auto start = std::chrono::steady_clock::now();
            const std::string chunk = Filler(4096);
            bool done = c.laterMs < 0;
            while (!ended) {
                const auto now = std::chrono::steady_clock::now();
                if (!done && now - start >= std::chrono::milliseconds(c.laterMs)) {
                    done = true;
                    WriteWhole(inputWrite.Get(), c.typedLater);
                    if (c.stopLater) {
                        ASSERT_EQ(::eventfd_write(stop.Get(), 1), 0);
                    }
                }
                if (now - start > 10s) {
                    watchdog = true;
                    ASSERT_EQ(::eventfd_write(stop.Get(), 1), 0);
                    return;
                }
                if (!c.boardFloods || ::write(board.Get(), chunk.data(), chunk.size()) < 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });

        MonitorSettings settings;
        if (c.expect != nullptr) {
            settings.expect = c.expect;
        }
        if (c.timeout > 0) {
            settings.timeout = std::chrono::duration<double>(c.timeout);
        }
        const MonitorEnd end =
            CMonitor(host.Get(), inputRead.Get(), outputWrite.Get(), stop.Get(), settings)
                .Run(c.keys);
        ended = true;
        later.join();
        EXPECT_FALSE(watchdog) << "the monitor did not end by itself";
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.report, c.report);
        EXPECT_EQ(end.unshown > 0, c.unshown) << end.unshown;
        if (c.output == Output::kFull) {
            EXPECT_EQ(end.error, ENOSPC);
        }
        if (c.shown) {
            EXPECT_EQ(ReadAvailable(outputRead.Get()), *c.shown);
        }
        const std::string atBoard = board.Valid() ? ReadAvailable(board.Get()) : "";
        if (c.sent) {
            EXPECT_EQ(atBoard, *c.sent);
        }
        if (c.typedAccounted) {
            const std::size_t typed = c.typed.find('\x1D');
            const std::size_t waiting = c.keys ? 0 : ReadAvailable(inputRead.Get()).size();
            EXPECT_EQ(atBoard.size() + end.unsent + waiting,
                      typed == std::string::npos ? c.typed.size() : typed);
            EXPECT_EQ(atBoard, c.typed.substr(0, atBoard.size()));
            EXPECT_GT(end.unsent, 0u);
        } else {
            EXPECT_EQ(end.unsent, 0u);
        }
        // The stop is the caller's to take.
        std::uint64_t pending = 0;
        EXPECT_EQ(::read(stop.Get(), &pending, sizeof pending) > 0, c.stopped || c.stopLater);
    }
}

}  // namespace
