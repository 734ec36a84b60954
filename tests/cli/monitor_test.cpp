#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/unique_fd.h"
#include "cli_process.h"
#include "monitor_process.h"
#include "serial/pseudo_terminal.h"
#include "serial/uucp_lock.h"

// z417-load --monitor against a pseudo-terminal whose far end the test plays: it acknowledges
// the download as the bootstrap loader does, then speaks as the downloaded program would.

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// On a short read into still holds the bytes that did come; only the size tells success from a
// partial block.
bool ReadExactly(const PseudoTerminal& line, std::size_t count, std::vector<std::uint8_t>& into) {
    into = line.Receive(count, 5000);
    return into.size() == count;
}

// Answers the download on line: the sync byte and every block are acknowledged; the final
// header (a header announcing no data) ends it. False when the loader stopped half-way.
speed_t LineSpeed(int fd) {
    termios settings{};
    return ::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : B0;
}

bool AcknowledgeDownload(const PseudoTerminal& line, speed_t* speedAtSync = nullptr) {
    std::vector<std::uint8_t> bytes;
    if (!ReadExactly(line, 1, bytes) || bytes[0] != 0x80) {
        return false;
    }
    if (speedAtSync != nullptr) {
        // The loader waits for this answer, so the line is still set for the download.
        *speedAtSync = LineSpeed(line.Board());
    }
    if (!line.Send({0x55})) {
        return false;
    }
    for (;;) {
        std::vector<std::uint8_t> header;
        if (!ReadExactly(line, 8, header) || header[0] != 0x00 || !line.Send({0x55})) {
            return false;
        }
        if (header[4] == 0) {
            return true;
        }
        if (!ReadExactly(line, header[4], bytes) || !line.Send({0x55})) {
            return false;
        }
    }
}

// The bytes that arrive at the far end within timeoutMs, until text is among them.
std::string ReceiveUntil(const PseudoTerminal& line, const std::string& text, int timeoutMs) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Contains(got, text) && std::chrono::steady_clock::now() < deadline) {
        // Taking one byte at a time stops right behind the text, so later bytes stay on the line
        // for the next read. When the deadline passes first, the caller gets the part that came.
        got += Text(line.Receive(1, 100));
    }
    return got;
}

// The program's side of the line: the download is acknowledged, then play runs.
class Board {
public:
    explicit Board(std::function<void(const PseudoTerminal&)> play)
        : m_thread([this, play = std::move(play)] {
              speed_t atSync = B0;
              m_downloaded = AcknowledgeDownload(m_line, &atSync);
              m_speedAtSync = atSync;
              if (m_downloaded) {
                  play(m_line);
              }
          }) {}
    ~Board() { Join(); }
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    const PseudoTerminal& Line() const { return m_line; }
    bool Downloaded() const { return m_downloaded; }
    // The line's speed while the loader waited for the sync byte's answer.
    speed_t SpeedAtSync() const { return m_speedAtSync; }

private:
    PseudoTerminal m_line;
    std::atomic<bool> m_downloaded{false};
    std::atomic<speed_t> m_speedAtSync{B0};
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // uses m_line and m_downloaded at once.
    std::thread m_thread;
};

// The extra options go in front of the file name, which stays the last argument.
std::vector<std::string> Args(const Board& board, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-p", board.Line().Path(), "-b", "19200", "--monitor"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(DataFile("one_byte.hex"));
    return args;
}

struct ShowCase {
    const char* name;
    std::vector<std::string> options;
    std::string shown;
};

TEST(MonitorTest, BoardBytesReachStandardOutputEscapedUnlessRaw) {
    const std::string sent = std::string("Hi\t\\ \x01\xFF\x1B[0m\r\n", 14);
    // Without --raw, the bytes 01, FF and 1B appear as \x01, \xFF and \x1B, while the tab, the
    // backslash and the line end pass unchanged.
    const ShowCase cases[] = {
        {"escaped", {}, "Hi\t\\ \\x01\\xFF\\x1B[0m\r\n"},
        {"raw", {"--raw"}, sent},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board([&](const PseudoTerminal& line) {
            line.Send(std::vector<std::uint8_t>(sent.begin(), sent.end()));
        });
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--timeout", "1.5"});
        const MonitorRun r = RunMonitor(Args(board, options), StdinFromNull);
        // Downloaded is settled only once the thread has ended.
        board.Join();
        ASSERT_TRUE(board.Downloaded());
        // Without --expect the time-out is the planned end, no failure.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, c.shown)) << r.out;
        EXPECT_GE(r.elapsed, 1500ms);
        EXPECT_TRUE(Contains(r.err, "monitoring " + board.Line().Path() + " at 19200 baud"))
            << r.err;
    }
}

TEST(MonitorTest, ExpectedTextEndsWithSuccessAsSoonAsItHasArrived) {
    // The text comes in two pieces, with the line quiet in between.
    Board board([](const PseudoTerminal& line) {
        // The first piece ends in "Hel", so the match has to survive the pause and be completed by
        // "lo!" from a later read.
        line.Send({'b', 'o', 'o', 't', '\r', '\n', 'H', 'e', 'l'});
        std::this_thread::sleep_for(300ms);
        line.Send({'l', 'o', '!'});
    });
    const MonitorRun r =
        RunMonitor(Args(board, {"--expect", "Hello!", "--timeout", "15"}), StdinFromNull);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "boot\r\nHello!")) << r.out;
    // The limit lies well under the 15 s time-out, which shows that the text ended the run and not
    // the clock.
    EXPECT_LT(r.elapsed, 10s);
}

// The board's text that ends without a line feed gets one at the end, so that what follows
// (a prompt, a CI log's next line) starts on a line of its own; raw bytes stay as they came.
TEST(MonitorTest, ShownTextEndsItsLastLineUnlessRaw) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "escaped");
        Board board([](const PseudoTerminal& line) {
            line.Send({'b', 'o', 'o', 't', '\n', 'H', 'i'});
        });
        std::vector<std::string> options = {"--expect", "Hi", "--timeout", "15"};
        if (raw) {
            options.push_back("--raw");
        }
        const MonitorRun r = RunMonitor(Args(board, options), StdinFromNull);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string tail = raw ? "boot\nHi" : "boot\nHi\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
}

struct UnmetCase {
    const char* name;
    std::string sent;
    std::string timeout;              // --timeout as given
    std::vector<std::string> report;  // parts of the line on standard error
};

TEST(MonitorTest, TimeOutWithoutTheTextFailsAndSaysWhatArrived) {
    const UnmetCase cases[] = {
        {"nothing", "", "1", {"\"Ready\" did not arrive; not within 1 s; nothing arrived"}},
        {"a little",
         std::string("Booting\x01\r\n", 10),
         "1",
         {"\"Ready\" did not arrive", "10 bytes arrived: \"Booting\\x01\\r\\n\""}},
        {"a lot",
         "<" + std::string(400, 'a') + ">",
         "1",
         {"402 bytes arrived: \"<aaa", "...", "aa>\""}},
        // Told as given, not rounded to a whole millisecond (nor to nothing).
        {"less than a millisecond", "", "0.0004", {"; not within 0.0004 s; "}},
        {"a time with many digits", "", "1.0625", {"; not within 1.0625 s; "}},
    };
    for (const UnmetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board([&](const PseudoTerminal& line) {
            line.Send(std::vector<std::uint8_t>(c.sent.begin(), c.sent.end()));
        });
        const MonitorRun r =
            RunMonitor(Args(board, {"--expect", "Ready", "--timeout", c.timeout}), StdinFromNull);
        EXPECT_EQ(r.status, 1);
        EXPECT_GE(r.elapsed, std::chrono::duration<double>(std::stod(c.timeout)));
        const std::size_t start = r.err.find("z417-load: \"Ready\"");
        ASSERT_NE(start, std::string::npos) << r.err;
        const std::string report = r.err.substr(start, r.err.find('\n', start) - start);
        for (const std::string& part : c.report) {
            EXPECT_TRUE(Contains(report, part)) << report;
        }
        EXPECT_LT(report.size(), 200u) << report;
    }
}

TEST(MonitorTest, PipedInputReachesTheLineAndItsEndEndsNothing) {
    std::string received;
    Board board([&](const PseudoTerminal& line) {
        received = ReceiveUntil(line, "ping\r", 5000);
        // Standard input has ended by now; the monitor must still be listening.
        std::this_thread::sleep_for(500ms);
        line.Send({'p', 'o', 'n', 'g'});
    });
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    // The five bytes fit in the pipe's buffer, so writing before there is a reader does not block.
    // Closing the write end right afterwards, before the monitor starts, is what gives it end of
    // input behind "ping\r".
    ASSERT_EQ(::write(input[1], "ping\r", 5), 5);
    ::close(input[1]);
    const MonitorRun r = RunMonitor(Args(board, {"--expect", "pong", "--timeout", "15"}),
                                    [&] { ::dup2(input[0], STDIN_FILENO); });
    ::close(input[0]);
    board.Join();
    EXPECT_EQ(received, "ping\r");
    // Success needs "pong", which is sent half a second after the input was received, so the
    // monitor outlived the end of its input.
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(MonitorTest, MonitorRateReplacesTheDownloadRate) {
    Board board([](const PseudoTerminal& line) {
        for (int i = 0; i < 100 && LineSpeed(line.Board()) != B9600; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        line.Send({'o', 'k'});
    });
    const MonitorRun r =
        RunMonitor(Args(board, {"--monitor-baud", "9600", "--expect", "ok", "--timeout", "10"}),
                   StdinFromNull);
    board.Join();
    EXPECT_EQ(board.SpeedAtSync(), B19200);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "at 9600 baud")) << r.err;
}

TEST(MonitorTest, HungUpLineEndsWithFailure) {
    Board board([](const PseudoTerminal& line) {
        line.Send({'b', 'y', 'e'});
        // Gives the monitor time to read "bye" before the line goes away; the report must count
        // these 3 bytes.
        std::this_thread::sleep_for(200ms);
        // Play gets a const reference, but the Board's m_line is not a const object, so casting
        // const away is defined here.
        const_cast<PseudoTerminal&>(line).CloseMaster();
    });
    // With neither --expect nor --timeout, the hang-up alone ends this run, and it counts as a
    // failure.
    const MonitorRun r = RunMonitor(Args(board, {}), StdinFromNull);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "the line hung up; 3 bytes arrived: \"bye\"")) << r.err;
}

// Compares field by field, since comparing the raw memory would include padding. Of the two speeds
// only the output speed is checked.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Whether the lock directory takes files: where it does not, no lock is held to be left behind.
bool LocksWritable() {
    return ::access(CUucpLock::DefaultDirectories().front().c_str(), W_OK) == 0;
}

std::string LockPath(const std::string& device) {
    return CUucpLock::DefaultDirectories().front() + "/" + CUucpLock::LockName(device);
}

bool IsRaw(int terminal) {
    termios now{};
    return ::tcgetattr(terminal, &now) == 0 && (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The process's state letter in /proc: 'T' while it is stopped.
char StateOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

// Waits at most five seconds for done.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Types bytes on the terminal as fast as it takes them, for at most five seconds; false when it
// stopped taking them.
bool Type(const PseudoTerminal& user, const std::string& bytes) {
    std::string_view left = bytes;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!left.empty() && std::chrono::steady_clock::now() < limit) {
        const ssize_t written = ::write(user.Master(), left.data(), left.size());
        if (written > 0) {
            left.remove_prefix(static_cast<std::size_t>(written));
        } else {
            pollfd room{user.Master(), POLLOUT, 0};
            ::poll(&room, 1, 100);
        }
    }
    return left.empty();
}

enum class Way {
    kEndKey,          // Ctrl-]
    kSignal,          // a signal that ends the program
    kStopped,         // SIGTSTP, then SIGCONT: as Ctrl-Z and fg under a shell
    kStoppedHard,     // SIGSTOP, the shell's settings put back, SIGCONT
    kIgnored,         // a signal the program was started ignoring
    kPastedIntoDeaf,  // a long paste into a board that reads nothing, then Ctrl-]
};

struct WayOutCase {
    const char* name;
    Way way;
    int signal;  // kSignal, kIgnored: the one sent
};

// z417-load runs as a job on a pseudo-terminal, as in a terminal window under a shell; the test
// types on that terminal's far end and plays the shell's part for stops. Whichever way it ends,
// the terminal, the line's settings and the lock are as they were before, and a signal that ends
// it ends it as that signal; a stop leaves a cooked terminal, and raw mode comes back after.
TEST(MonitorTest, TerminalAndPortArePutBackOnEveryWayOut) {
    const WayOutCase cases[] = {
        {"Ctrl-]", Way::kEndKey, 0},
        {"SIGTERM", Way::kSignal, SIGTERM},
        {"SIGINT", Way::kSignal, SIGINT},
        {"SIGHUP", Way::kSignal, SIGHUP},
        {"SIGQUIT", Way::kSignal, SIGQUIT},
        {"SIGUSR1", Way::kSignal, SIGUSR1},
        {"SIGUSR2", Way::kSignal, SIGUSR2},
        {"SIGALRM", Way::kSignal, SIGALRM},
        {"SIGABRT", Way::kSignal, SIGABRT},
        {"SIGTSTP and SIGCONT", Way::kStopped, SIGTSTP},
        {"SIGSTOP and SIGCONT", Way::kStoppedHard, SIGSTOP},
        {"SIGHUP under nohup", Way::kIgnored, SIGHUP},
        {"a long paste into a board that reads nothing", Way::kPastedIntoDeaf, 0},
    };
    for (const WayOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal user;
        ASSERT_TRUE(user.Ready());
        termios before{};
        ASSERT_EQ(::tcgetattr(user.Board(), &before), 0);
        // After the key for the board: the board reads on until it has a second key, or not at
        // all once it has the first.
        const std::string wanted = c.way == Way::kIgnored ? "xy" : "x";
        std::string received;
        Board board(
            [&](const PseudoTerminal& line) { received = ReceiveUntil(line, wanted, 5000); });
        termios lineBefore{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineBefore), 0);
        bool wasRaw = false;
        bool locked = !LocksWritable();
        bool cookedWhileStopped = true;
        bool rawAgain = true;
        bool pasted = true;
        std::vector<int> ignored;
        if (c.way == Way::kIgnored) {
            ignored.push_back(c.signal);
        }
        const MonitorRun r = RunMonitorAsJob(Args(board, {}), user.Path(), ignored, [&](pid_t pid) {
            wasRaw = WaitFor([&] { return IsRaw(user.Board()); });
            if (!locked) {
                locked = ::access(LockPath(board.Line().Path()).c_str(), F_OK) == 0;
            }
            user.Send({'x'});  // a key for the board, sent at once without Enter
            if (c.way != Way::kIgnored) {
                board.Join();
            }
            switch (c.way) {
                case Way::kEndKey:
                    break;
                case Way::kSignal:
                    ::kill(pid, c.signal);
                    return;
                case Way::kStopped:
                case Way::kStoppedHard:
                    ::kill(pid, c.signal);
                    // SIGSTOP cannot be seen: only SIGTSTP leaves the terminal cooked.
                    cookedWhileStopped = WaitFor([&] {
                        return StateOf(pid) == 'T' &&
                               (c.way == Way::kStoppedHard || !IsRaw(user.Board()));
                    });
                    if (c.way == Way::kStoppedHard) {
                        // The shell puts its own settings back when its job has stopped.
                        ::tcsetattr(user.Board(), TCSANOW, &before);
                    }
                    ::kill(pid, SIGCONT);
                    rawAgain = WaitFor([&] { return IsRaw(user.Board()); });
                    break;
                case Way::kIgnored:
                    ::kill(pid, c.signal);
                    break;
                case Way::kPastedIntoDeaf:
                    pasted = Type(user, std::string(100 * 1024, 'p'));
                    break;
            }
            if (c.way == Way::kIgnored) {
                user.Send({'y'});
                board.Join();
            }
            Type(user, "\x1D");
        });
        board.Join();
        EXPECT_TRUE(wasRaw);
        EXPECT_TRUE(locked) << "the loader held no lock that could be left behind";
        EXPECT_EQ(received, wanted);
        EXPECT_TRUE(cookedWhileStopped) << "the terminal was left raw while stopped";
        EXPECT_TRUE(rawAgain) << "the terminal stayed cooked after the monitor went on";
        EXPECT_TRUE(pasted) << "the monitor stopped reading the keys";
        termios after{};
        ASSERT_EQ(::tcgetattr(user.Board(), &after), 0);
        EXPECT_TRUE(SameSettings(before, after));
        termios lineAfter{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineAfter), 0);
        EXPECT_TRUE(SameSettings(lineBefore, lineAfter));
        EXPECT_NE(::access(LockPath(board.Line().Path()).c_str(), F_OK), 0) << "lock left behind";
        if (c.way == Way::kSignal) {
            EXPECT_EQ(r.signal, c.signal) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Contains(r.err, "Ctrl-] ends")) << r.err;
        }
        EXPECT_EQ(Contains(r.err, "bytes of input were not sent"), c.way == Way::kPastedIntoDeaf)
            << r.err;
    }
}

struct LostTerminalCase {
    const char* name;
    std::vector<std::string> options;
    int status;
    const char* told;  // on standard error; empty: nothing but the monitor's first line
};

// The monitor's standard input and output are a terminal that is not its controlling terminal
// (a window whose program it was started from elsewhere), so closing the window sends it no
// SIGHUP: the terminal hangs up under it instead. The loader ends as with Ctrl-], puts the line's
// settings back and leaves no lock, instead of holding the board's port until killed.
TEST(MonitorTest, TerminalThatGoesAwayEndsTheMonitorAsCtrlRightBracketDoes) {
    const LostTerminalCase cases[] = {
        {"nothing expected", {}, 0, ""},
        {"a text expected",
         {"--expect", "Ready"},
         1,
         "\"Ready\" did not arrive; the terminal went away; nothing arrived"},
    };
    for (const LostTerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal user;
        ASSERT_TRUE(user.Ready());
        std::string received;
        Board board([&](const PseudoTerminal& line) { received = ReceiveUntil(line, "x", 5000); });
        termios lineBefore{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineBefore), 0);
        bool wasRaw = false;
        const std::string terminal = user.Path();
        const MonitorRun r = RunMonitor(
            Args(board, c.options),
            [&terminal] {
                const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
                ::dup2(fd, STDIN_FILENO);
                ::dup2(fd, STDOUT_FILENO);
            },
            [&](pid_t, const std::string&) {
                wasRaw = WaitFor([&] { return IsRaw(user.Board()); });
                user.Send({'x'});  // the monitor reads the keys
                board.Join();
                user.CloseMaster();
            });
        EXPECT_TRUE(wasRaw);
        EXPECT_EQ(received, "x");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, "Ctrl-] ends")) << r.err;
        if (*c.told != '\0') {
            EXPECT_TRUE(Contains(r.err, c.told)) << r.err;
        }
        termios lineAfter{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineAfter), 0);
        EXPECT_TRUE(SameSettings(lineBefore, lineAfter));
        EXPECT_NE(::access(LockPath(board.Line().Path()).c_str(), F_OK), 0) << "lock left behind";
    }
}

enum class Screen { kPipe, kTerminal };

struct StalledOutputCase {
    const char* name;
    Screen screen;
    int signal;  // 0: --timeout 2 ends it
};

// z417-load --monitor --timeout 2 FILE | sleep 15, against a board that keeps talking: standard
// output takes nothing after its first 64 KiB, yet the time and the signals end the monitor,
// and the stream shared with the test is never made non-blocking.
TEST(MonitorTest, StandardOutputThatNobodyReadsHoldsNothingUp) {
    const StalledOutputCase cases[] = {
        {"a pipe, the time", Screen::kPipe, 0},
        {"a pipe, SIGTERM", Screen::kPipe, SIGTERM},
        {"a pipe, SIGINT", Screen::kPipe, SIGINT},
        {"a terminal, the time", Screen::kTerminal, 0},
    };
    for (const StalledOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ended{false};
        Board board([&](const PseudoTerminal& line) {
            const std::vector<std::uint8_t> chunk(1024, 'b');
            const auto limit = std::chrono::steady_clock::now() + 20s;
            while (!ended && std::chrono::steady_clock::now() < limit) {
                if (!line.Send(chunk)) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        PseudoTerminal screen;
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const CUniqueFd pipeRead(pipeEnds[0]);
        const CUniqueFd pipeWrite(pipeEnds[1]);
        const CUniqueFd screenFd(::open(screen.Path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(screenFd.Valid());
        // The child's standard output shares this open description with the test.
        const int shared = c.screen == Screen::kPipe ? pipeWrite.Get() : screenFd.Get();
        std::vector<std::string> options;
        if (c.signal == 0) {
            options = {"--timeout", "2"};
        }
        std::atomic<bool> madeNonBlocking{false};
        std::thread watcher;
        const MonitorRun r = RunMonitor(
            Args(board, options),
            [&] {
                StdinFromNull();
                ::dup2(shared, STDOUT_FILENO);
            },
            [&](pid_t pid, const std::string&) {
                watcher = std::thread([&] {
                    while (!ended) {
                        if ((::fcntl(shared, F_GETFL) & O_NONBLOCK) != 0) {
                            madeNonBlocking = true;
                        }
                        std::this_thread::sleep_for(1ms);
                    }
                });
                if (c.signal != 0) {
                    // Sent once the pipe is full: the loader has more to write than it takes.
                    EXPECT_TRUE(WaitFor([&] {
                        pollfd room{pipeWrite.Get(), POLLOUT, 0};
                        return ::poll(&room, 1, 0) == 0;
                    }));
                    ::kill(pid, c.signal);
                }
            });
        ended = true;
        watcher.join();
        board.Join();
        EXPECT_FALSE(madeNonBlocking) << "the shared stream was made non-blocking";
        EXPECT_EQ(::fcntl(shared, F_GETFL) & O_NONBLOCK, 0);
        if (c.signal != 0) {
            EXPECT_EQ(r.signal, c.signal) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_GE(r.elapsed, 2s);
            EXPECT_TRUE(Contains(r.err, "were not written: standard output did not take them"))
                << r.err;
        }
    }
}

}  // namespace
