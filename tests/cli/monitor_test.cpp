/*
 * Each test starts a Board, whose thread answers the download and then runs the test's play, and
 * calls RunMonitor, which hands back the exit status or signal, both output streams and the time
 * taken. The plays and typists run on their own threads and write into locals of the test, so a
 * test joins the thread before it reads what was recorded there. The tests cover escaping, the
 * ends by text, time-out, hang-up, key and signal, the flow of standard input, the change of line
 * rate and the restoring of terminal settings.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli_process.h"
#include "monitor_process.h"
#include "serial/pseudo_terminal.h"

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
bool AcknowledgeDownload(const PseudoTerminal& line) {
    std::vector<std::uint8_t> bytes;
    if (!ReadExactly(line, 1, bytes) || bytes[0] != 0x80 || !line.Send({0x55})) {
        return false;
    }
    for (;;) {
        std::vector<std::uint8_t> header;
        if (!ReadExactly(line, 8, header) || header[0] != 0x00 || !line.Send({0x55})) {
            return false;
        }
        // Byte 4 of the header is the length of the block that follows. For one_byte.hex the first
        // header has 0x43 there, so 67 bytes are read next; the closing header has 0 and has
        // already been acknowledged when this returns.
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
    // The thread starts inside the constructor and may call play at any time until Join returns.
    // Locals that play captures by reference must therefore be declared before the Board, so that
    // they outlive it.
    explicit Board(std::function<void(const PseudoTerminal&)> play)
        : m_thread([this, play = std::move(play)] {
              m_downloaded = AcknowledgeDownload(m_line);
              if (m_downloaded) {
                  play(m_line);
              }
          }) {}
    // An ASSERT may leave a test early; destroying a thread that is still joinable would then
    // terminate the whole test program.
    ~Board() { Join(); }
    void Join() {
        // The check lets a test join by hand and the destructor join again afterwards.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    const PseudoTerminal& Line() const { return m_line; }
    // Turns true before play begins, so true does not mean that play has finished. False is final
    // only after Join.
    bool Downloaded() const { return m_downloaded; }

private:
    PseudoTerminal m_line;
    std::atomic<bool> m_downloaded{false};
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

struct UnmetCase {
    const char* name;
    std::string sent;
    std::vector<std::string> report;  // parts of the line on standard error
};

TEST(MonitorTest, TimeOutWithoutTheTextFailsAndSaysWhatArrived) {
    // The cases differ in how much is quoted: nothing, all of 10 bytes with the control byte
    // escaped, and 402 bytes ('<', 400 times 'a', '>'), of which only the head and the tail are
    // shown around "...".
    const UnmetCase cases[] = {
        {"nothing", "", {"\"Ready\" did not arrive; not within 1 s; nothing arrived"}},
        {"a little",
         std::string("Booting\x01\r\n", 10),
         {"\"Ready\" did not arrive", "10 bytes arrived: \"Booting\\x01\\r\\n\""}},
        {"a lot", "<" + std::string(400, 'a') + ">", {"402 bytes arrived: \"<aaa", "...", "aa>\""}},
    };
    for (const UnmetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board board([&](const PseudoTerminal& line) {
            line.Send(std::vector<std::uint8_t>(c.sent.begin(), c.sent.end()));
        });
        const MonitorRun r =
            RunMonitor(Args(board, {"--expect", "Ready", "--timeout", "1"}), StdinFromNull);
        EXPECT_EQ(r.status, 1);
        EXPECT_GE(r.elapsed, 1s);
        const std::size_t start = r.err.find("z417-load: \"Ready\"");
        ASSERT_NE(start, std::string::npos) << r.err;
        // Cuts the one report line out of standard error. Without a newline the count becomes huge
        // and substr stops at the end of the text.
        const std::string report = r.err.substr(start, r.err.find('\n', start) - start);
        for (const std::string& part : c.report) {
            EXPECT_TRUE(Contains(report, part)) << report;
        }
        // Quoting the 402 bytes in full would break this limit.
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

// A failed query gives B0, which equals neither rate the test looks for, so it cannot pass as a
// match.
speed_t LineSpeed(int fd) {
    termios settings{};
    return ::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : B0;
}

TEST(MonitorTest, MonitorRateReplacesTheDownloadRate) {
    speed_t during = B0;
    Board board([&](const PseudoTerminal& line) {
        // Line settings belong to the terminal and not to a descriptor, so the rate set by the
        // loader can be read here through the test's own one.
        during = LineSpeed(line.Board());
        // Waits at most 100 times 20 ms, about 2 s, for the new rate, so that "ok" is normally
        // sent after the switch. The loop gives up after that and sends anyway.
        for (int i = 0; i < 100 && LineSpeed(line.Board()) != B9600; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        line.Send({'o', 'k'});
    });
    const MonitorRun r =
        RunMonitor(Args(board, {"--monitor-baud", "9600", "--expect", "ok", "--timeout", "10"}),
                   StdinFromNull);
    board.Join();
    EXPECT_EQ(during, B19200);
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

enum class Ending { kEndKey, kTerminate };

struct TerminalCase {
    const char* name;
    Ending ending;
};

// z417-load runs in a session of its own with a pseudo-terminal as its controlling terminal
// and standard input, as in a terminal window; the test types on that terminal's far end.
TEST(MonitorTest, TerminalIsPutBackOnEveryWayOut) {
    const TerminalCase cases[] = {{"Ctrl-]", Ending::kEndKey}, {"SIGTERM", Ending::kTerminate}};
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two terminals take part: user stands for the person's terminal window, the Board's line
        // for the serial port. The settings of both are saved before the run and compared after
        // it.
        PseudoTerminal user;
        ASSERT_TRUE(user.Ready());
        termios before{};
        ASSERT_EQ(::tcgetattr(user.Board(), &before), 0);
        std::string received;
        Board board([&](const PseudoTerminal& line) { received = ReceiveUntil(line, "x", 5000); });
        termios lineBefore{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineBefore), 0);
        std::atomic<bool> wasRaw{false};
        std::thread typist;
        const MonitorRun r = RunMonitor(
            Args(board, {}),
            [&] {
                ::setsid();
                // A session leader without a controlling terminal acquires the first terminal it
                // opens without O_NOCTTY, so setsid has to come first.
                const int terminal = ::open(user.Path().c_str(), O_RDWR);  // becomes controlling
                ::dup2(terminal, STDIN_FILENO);
            },
            [&](pid_t pid, const std::string&) {
                // pid is copied because it is a parameter of the callback, which returns while the
                // thread still runs. The rest lives in the test until the join.
                typist = std::thread([&, pid] {
                    termios now{};
                    for (int i = 0; i < 500 && !wasRaw; ++i) {
                        // With line editing, echo and signal keys all off, a key passes through
                        // without Enter. Polling lasts up to 500 times 10 ms, about 5 s.
                        wasRaw = ::tcgetattr(user.Board(), &now) == 0 &&
                                 (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
                        std::this_thread::sleep_for(10ms);
                    }
                    user.Send({'x'});  // a key for the board, sent at once without Enter
                    // No output is expected to contain "never", so this serves as a 300 ms pause
                    // that also drains the terminal, leaving time for 'x' to reach the board.
                    ReceiveUntil(user, "never", 300);
                    if (c.ending == Ending::kEndKey) {
                        // Ctrl clears the upper bits of a key's code: ']' is 0x5D, and 0x5D & 0x1F
                        // is 0x1D.
                        user.Send({0x1D});
                    } else {
                        ::kill(pid, SIGTERM);
                    }
                });
            });
        typist.join();
        board.Join();
        EXPECT_TRUE(wasRaw);
        EXPECT_EQ(received, "x");
        termios after{};
        ASSERT_EQ(::tcgetattr(user.Board(), &after), 0);
        EXPECT_TRUE(SameSettings(before, after));
        termios lineAfter{};
        ASSERT_EQ(::tcgetattr(board.Line().Board(), &lineAfter), 0);
        EXPECT_TRUE(SameSettings(lineBefore, lineAfter));
        if (c.ending == Ending::kEndKey) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Contains(r.err, "Ctrl-] ends")) << r.err;
        } else {
            // The parent must see death by SIGTERM and not an ordinary exit, even though the
            // settings were put back first.
            EXPECT_EQ(r.signal, SIGTERM) << r.err;
        }
    }
}

}  // namespace
