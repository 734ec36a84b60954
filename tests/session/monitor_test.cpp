// The monitor engine on descriptors of the test's own: a socket pair as the line, pipes as input
// and output, an eventfd as the stop. Each way the monitor can end.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"
#include "session/monitor.h"

namespace {

struct Case {
    const char* name;
    std::string board;   // what the board has sent when the monitor starts
    bool boardHangsUp;   // the board's end of the line is closed after that
    std::string typed;   // what waits on the input
    bool keys;           // the input is a terminal's keys
    const char* expect;  // nullptr: nothing expected
    int timeoutMs;       // 0: none
    bool outputFull;     // the output refuses every byte
    bool stopped;        // the stop descriptor is readable
    MonitorEnd::Kind kind;
    int status;
    std::string report;  // kUnmet: the whole report
    std::string shown;   // what reached the output
    std::string sent;    // what reached the board
};

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST(Monitor, EachWayToTheEnd) {
    using Kind = MonitorEnd::Kind;
    const Case cases[] = {
        {"expected text", "boot\r\nHello!", false, "", false, "Hello!", 5000, false, false,
         Kind::kExpected, 0, "", "boot\r\nHello!", ""},
        {"bytes shown escaped", "a\x01\xFF", false, "", false, nullptr, 20, false, false,
         Kind::kTimeUp, 0, "", "a\\x01\\xFF", ""},
        {"text that does not come", "Booting\r\n", false, "", false, "Ready", 20, false, false,
         Kind::kUnmet, 1,
         "\"Ready\" did not arrive; not within 0.02 s; 9 bytes arrived: \"Booting\\r\\n\"",
         "Booting\r\n", ""},
        {"line hung up", "bye", true, "", false, nullptr, 0, false, false, Kind::kUnmet, 1,
         "the line hung up; 3 bytes arrived: \"bye\"", "bye", ""},
        {"end key", "", false,
         "ab\x1D"
         "cd",
         true, nullptr, 0, false, false, Kind::kEndKey, 0, "", "", "ab"},
        {"end key before the text", "", false, "x\x1D", true, "Ready", 0, false, false,
         Kind::kUnmet, 1, "\"Ready\" did not arrive; ended by Ctrl-]; nothing arrived", "", "x"},
        {"end key byte from a pipe is sent", "", false, "a\x1D", false, nullptr, 20, false, false,
         Kind::kTimeUp, 0, "", "", "a\x1D"},
        {"output refuses", "x", false, "", false, nullptr, 0, true, false, Kind::kOutputFailed, 1,
         "", "", ""},
        {"stop", "", false, "", false, nullptr, 0, false, true, Kind::kStopped, 1, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int line[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, line), 0);
        CUniqueFd host(line[0]);
        CUniqueFd board(line[1]);
        int input[2];
        int output[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC | O_NONBLOCK), 0);
        CUniqueFd inputRead(input[0]);
        CUniqueFd inputWrite(input[1]);
        CUniqueFd outputRead(output[0]);
        CUniqueFd outputWrite(c.outputFull ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : output[1]);
        if (c.outputFull) {
            ::close(output[1]);
        }
        const CUniqueFd stop(::eventfd(c.stopped ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));

        ASSERT_EQ(::write(board.Get(), c.board.data(), c.board.size()),
                  static_cast<ssize_t>(c.board.size()));
        if (c.boardHangsUp) {
            board.Close();
        }
        ASSERT_EQ(::write(inputWrite.Get(), c.typed.data(), c.typed.size()),
                  static_cast<ssize_t>(c.typed.size()));

        MonitorSettings settings;
        if (c.expect != nullptr) {
            settings.expect = c.expect;
        }
        if (c.timeoutMs > 0) {
            settings.timeout = std::chrono::milliseconds(c.timeoutMs);
        }
        const MonitorEnd end =
            CMonitor(host.Get(), inputRead.Get(), outputWrite.Get(), stop.Get(), settings)
                .Run(c.keys);
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.report, c.report);
        if (c.outputFull) {
            EXPECT_EQ(end.error, ENOSPC);
        } else {
            EXPECT_EQ(ReadAvailable(outputRead.Get()), c.shown);
        }
        if (board.Valid()) {
            EXPECT_EQ(ReadAvailable(board.Get()), c.sent);
        }
        // The stop is the caller's to take.
        std::uint64_t pending = 0;
        EXPECT_EQ(::read(stop.Get(), &pending, sizeof pending) > 0, c.stopped);
    }
}

}  // namespace
