// The real signals sent to the real z417-load while it works on simulated boards: a download, or
// several, ends at its next block with each line put back and each lock removed, records and a
// summary where there are boards, and then ends by the signal; a station ends after the
// downloads under way with its summary and the exit status of its boards. Any signal that would
// end the program does so, not only the three that ask for it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "monitor_process.h"
#include "serial/uucp_lock.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The line's settings as the device holds them now; false when it cannot be asked.
bool LineSettingsOf(const std::string& device, termios& settings) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

std::string LockPath(const std::string& device) {
    return CUucpLock::DefaultDirectories().front() + "/" + CUucpLock::LockName(device);
}

bool LocksWritable() {
    return ::access(CUucpLock::DefaultDirectories().front().c_str(), W_OK) == 0;
}

// Waits at most ten seconds for the file to reach bytes in size.
bool WaitForSize(const std::string& path, std::uintmax_t bytes) {
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        if (std::filesystem::file_size(path, error) >= bytes && !error) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Standard input from /dev/null, and no core file for a signal that would write one.
void StdinWithoutCore() {
    StdinFromNull();
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

struct DownloadCase {
    const char* name;
    int boards;
    int signalNumber;
    bool quiet = false;  // -q
};

TEST(SignalTest, DownloadsEndAtTheirNextBlockPutEachLineBackAndEndByTheSignal) {
    const std::string fade = std::string(Z417_SOURCE_DIR) + "/examples/fade.hex";
    if (!std::filesystem::exists(fade)) {
        GTEST_SKIP() << "no examples/fade.hex";
    }
    const DownloadCase cases[] = {
        {"one board, Ctrl-C", 1, SIGINT},
        {"one board, Ctrl-C, quiet", 1, SIGINT, true},
        {"two boards, Ctrl-C", 2, SIGINT},
        {"two boards, SIGTERM", 2, SIGTERM},
        {"two boards, SIGHUP", 2, SIGHUP},
        // Every other signal that would end the program puts the lines back first as well.
        {"one board, SIGQUIT (Ctrl-\\)", 1, SIGQUIT},
        {"two boards, SIGQUIT", 2, SIGQUIT},
        {"one board, SIGUSR1", 1, SIGUSR1},
        {"two boards, SIGUSR2", 2, SIGUSR2},
        {"one board, SIGALRM", 1, SIGALRM},
        {"two boards, SIGABRT", 2, SIGABRT},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string report = dir.Path() + "/boards.csv";
        std::vector<std::unique_ptr<SimulatedBoard>> boards;
        std::vector<std::string> captures;
        std::vector<termios> before(static_cast<std::size_t>(c.boards));
        std::vector<std::string> args = {"-b", "9600"};
        if (c.quiet) {
            args.push_back("-q");
        }
        for (int i = 0; i < c.boards; ++i) {
            captures.push_back(dir.Path() + "/wire" + std::to_string(i));
            // Paced as a real line: the download takes about ten seconds.
            boards.push_back(std::make_unique<SimulatedBoard>(
                std::vector<std::string>{"--baud", "9600", "--capture", captures.back()}));
            ASSERT_FALSE(boards.back()->Device().empty());
            ASSERT_TRUE(
                LineSettingsOf(boards.back()->Device(), before[static_cast<std::size_t>(i)]));
            args.insert(args.end(), {"-p", boards.back()->Device()});
        }
        if (c.boards > 1) {
            args.insert(args.end(), {"--report", report});
        }
        args.push_back(fade);
        bool locked = !LocksWritable();
        const MonitorRun r = RunMonitor(args, StdinWithoutCore, [&](pid_t pid, const std::string&) {
            // Every board is well into its data blocks.
            for (const std::string& capture : captures) {
                ASSERT_TRUE(WaitForSize(capture, 300));
            }
            if (!locked) {
                locked = ::access(LockPath(boards.back()->Device()).c_str(), F_OK) == 0;
            }
            ::kill(pid, c.signalNumber);
        });
        EXPECT_EQ(r.signal, c.signalNumber) << r.err;
        EXPECT_TRUE(locked) << "the loader held no lock that could be left behind";
        for (int i = 0; i < c.boards; ++i) {
            const std::string& device = boards[static_cast<std::size_t>(i)]->Device();
            SCOPED_TRACE(device);
            termios after{};
            ASSERT_TRUE(LineSettingsOf(device, after));
            EXPECT_TRUE(SameSettings(before[static_cast<std::size_t>(i)], after));
            EXPECT_NE(::access(LockPath(device).c_str(), F_OK), 0) << "lock left behind";
            // Far from the whole file: the download did end early.
            EXPECT_LT(std::filesystem::file_size(captures[static_cast<std::size_t>(i)]), 5000u);
        }
        if (c.boards > 1) {
            EXPECT_TRUE(Contains(r.err, "z417-load: 0 of 2 boards loaded, 2 failed: ")) << r.err;
            const std::string records = ReadFile(report);
            // Stopped before a block went out, or while one went out unanswered.
            EXPECT_EQ(CountOf(records, ",interrupted,stopped on request before the ") +
                          CountOf(records, ",interrupted,stopped on request while the "),
                      2)
                << records;
            for (const auto& board : boards) {
                EXPECT_TRUE(Contains(r.err, board->Device() + ": stopped on request")) << r.err;
            }
        } else {
            // The shell shows the signal; what it left on the board is said, as for several
            // boards, unless -q asks for silence.
            EXPECT_EQ(Contains(r.err, "z417-load: stopped on request before the ") ||
                          Contains(r.err, "z417-load: stopped on request while the "),
                      !c.quiet)
                << r.err;
            EXPECT_EQ(Contains(r.err, " was sent; the target holds part of the program.\n"),
                      !c.quiet)
                << r.err;
            EXPECT_FALSE(Contains(r.err, "Data trasmission failed.")) << r.err;
        }
    }
}

// A standard output that takes nothing (a pipe nobody reads) holds neither the board in the middle
// of its dialogue nor the stop: the download ends with the board loaded and its line put back, and
// SIGTERM then ends the loader, whose reader lines were still waiting.
TEST(SignalTest, AStandardOutputNobodyReadsHoldsNeitherTheDownloadNorTheStop) {
    SimulatedBoard board({});
    ASSERT_FALSE(board.Device().empty());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Full: nothing more goes in until somebody reads, and nobody does.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(ends[1], chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
    bool loaded = false;
    const MonitorRun r = RunMonitor(
        {"-q", "-p", board.Device(), DataFile("one_byte.hex")},
        [&] {
            StdinFromNull();
            ::dup2(ends[1], STDOUT_FILENO);
        },
        [&](pid_t pid, const std::string&) {
            for (int i = 0; i < 4 && !loaded; ++i) {
                for (std::string line; !(line = board.ReadLine()).empty();) {
                    if (Contains(line, "dialogue complete")) {
                        loaded = true;
                        break;
                    }
                }
            }
            ::kill(pid, SIGTERM);
        });
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_TRUE(loaded) << "the board was not loaded while standard output took nothing";
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    EXPECT_NE(::access(LockPath(board.Device()).c_str(), F_OK), 0) << "lock left behind";
}

struct StationCase {
    const char* name;
    std::vector<std::string> board;
    int signalNumber;
    const char* record;  // the outcome recorded before the signal
    int status;
    const char* summary;
};

// The station is named the simulated board's pseudo-terminal, which no hot-plug event announces:
// it is there at the start, so it is loaded at once.
TEST(SignalTest, StationEndsAfterItsDownloadsWithItsSummaryAndTheStatusOfItsBoards) {
    const StationCase cases[] = {
        {"Ctrl-C",
         {},
         SIGINT,
         "\"outcome\":\"success\"",
         0,
         "z417-load: station stopped: 1 board loaded, 0 failed, "},
        {"SIGTERM",
         {"--silent"},
         SIGTERM,
         "\"outcome\":\"no-answer\"",
         1,
         "z417-load: station stopped: 0 boards loaded, 1 failed\n"},
        {"SIGQUIT",
         {},
         SIGQUIT,
         "\"outcome\":\"success\"",
         0,
         "z417-load: station stopped: 1 board loaded, 0 failed, "},
        {"SIGUSR1",
         {"--silent"},
         SIGUSR1,
         "\"outcome\":\"no-answer\"",
         1,
         "z417-load: station stopped: 0 boards loaded, 1 failed\n"},
    };
    for (const StationCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string report = dir.Path() + "/boards.jsonl";
        SimulatedBoard board(c.board);
        ASSERT_FALSE(board.Device().empty());
        const MonitorRun r = RunMonitor(
            {"--wait", "-p", board.Device(), "--report", report, DataFile("one_byte.hex")},
            StdinWithoutCore, [&](pid_t pid, const std::string&) {
                for (int i = 0; i < 500 && !Contains(ReadFile(report), c.record); ++i) {
                    std::this_thread::sleep_for(10ms);
                }
                ::kill(pid, c.signalNumber);
            });
        EXPECT_EQ(r.signal, 0) << "ended by its own signal\n" << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.summary)) << r.err;
        EXPECT_EQ(CountOf(ReadFile(report), "\"outcome\""), 1) << ReadFile(report);
        // Where udev's daemon does not run (as in many containers), the station says so.
        EXPECT_EQ(Contains(r.err, "udev's daemon is not running"),
                  !std::filesystem::exists("/run/udev/control"))
            << r.err;
    }
}

}  // namespace
