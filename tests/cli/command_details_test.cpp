// The command line's smaller promises: the empty file name, standard input as FILE, a progress
// bar that fits the terminal and leaves a clean line when a signal ends the program, and trace
// lines in words.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <fstream>
#include <thread>

#include "cli/console_user_interface.h"
#include "cli_process.h"
#include "download/protocol.h"
#include "monitor_process.h"
#include "session/tracing_serial_port.h"
#include "support/child_process.h"
#include "support/sim_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandDetailsTest, EmptyFileNameGivesTheReadersTextAndFails) {
    TempDir config;
    const ProcessResult r = RunLoader({"-p", "/dev/z417-no-such-port", ""}, config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "   Can't load a file without the filename.  '?' for help\n");
    EXPECT_FALSE(Contains(r.err, "Communication Port")) << r.err;
}

// Runs the loader with standard input read from the file at input.
ProcessResult RunWithInput(std::vector<std::string> args, const std::string& input,
                           const std::string& configHome) {
    return RunProcess(Z417_LOAD_PATH, std::move(args), configHome, std::chrono::seconds(30),
                      [&input] {
                          const int fd = ::open(input.c_str(), O_RDONLY);
                          ::dup2(fd, STDIN_FILENO);
                      });
}

struct StandardInputCase {
    const char* file;
    std::vector<std::string> args;
    int status;
    const char* out;
};

TEST(CommandDetailsTest, DashReadsTheHexFileFromStandardInput) {
    const StandardInputCase cases[] = {
        {"one_byte.hex", {"-n", "-"}, 0, "   Loaded 1 bytes between: 0000 to 0000\n"},
        // The reader's texts name standard input as the user did.
        {"bad_line.hex",
         {"-n", "--force", "-"},
         0,
         "   Error: '-', line: 2\n   Loaded 3 bytes between: 0030 to 0032\n"},
        {"bad_line.hex", {"-p", "/dev/z417-no-such-port", "-"}, 1, "   Error: '-', line: 2\n"},
    };
    for (const StandardInputCase& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir config;
        const ProcessResult r = RunWithInput(c.args, DataFile(c.file), config.Path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out.rfind(c.out, 0) == 0) << r.out;
        if (c.status == 0) {
            EXPECT_TRUE(Contains(r.err, "Dry run of '-'")) << r.err;
        }
    }
}

TEST(CommandDetailsTest, DashDownloadsFromStandardInput) {
    TempDir config;
    SimProcess board(Z417_SIM_PATH, {"--once"});
    ASSERT_FALSE(board.Device().empty());
    const ProcessResult r =
        RunWithInput({"-p", board.Device(), "-"}, DataFile("one_byte.hex"), config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\n");
    EXPECT_TRUE(Contains(r.err, "z417-load: sent '-' to SRAM")) << r.err;
}

// Standard input is copied for the reader only as far as a file for the image can reach: an
// endless one (or 300 MB of zeros) ends at once with an error instead of filling memory.
TEST(CommandDetailsTest, EndlessStandardInputEndsWithAnError) {
    for (const char* source : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(source);
        TempDir config;
        const ProcessResult r = RunWithInput({"-n", "-"}, source, config.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "z417-load: standard input holds more than 16 MiB, more than any file for a 64 "
                  "KiB target; not read further\n");
    }
}

// On a terminal, "-" says what it waits for and how to end it, and then reads what is typed.
TEST(CommandDetailsTest, DashOnATerminalSaysItReadsTheFileFromThere) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const std::string note =
        "z417-load: reading the file from standard input, the terminal; Ctrl-D ends it\n";
    bool noted = false;
    const MonitorRun r = RunMonitor(
        {"-n", "-q", "-"},
        [&slave] {
            const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            ::dup2(fd, STDIN_FILENO);
        },
        [&](pid_t, const std::string& outPath) {
            const std::string errPath =
                std::filesystem::path(outPath).parent_path().string() + "/err";
            for (int i = 0; i < 1000 && !noted; ++i) {
                noted = ReadFile(errPath) == note;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The file as typed, then the end of input at the start of a line.
            const std::string typed = ":0100000012ED\n:00000001FF\n\x04";
            EXPECT_EQ(::write(master, typed.data(), typed.size()),
                      static_cast<ssize_t>(typed.size()));
        });
    ::close(master);
    EXPECT_TRUE(noted) << "said nothing while it waited";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\n");
    EXPECT_EQ(r.err.rfind(note, 0), 0u) << r.err;
}

TEST(CommandDetailsTest, ProgressBarIsShorterThanTheTerminal) {
    for (int columns : {0, 10, 20, 30, 50, 80, 200}) {
        for (int position : {0, kProgressTop / 2, kProgressTop}) {
            SCOPED_TRACE(std::to_string(columns) + " columns at " + std::to_string(position));
            const std::string bar = CConsoleUserInterface::FormatBar(
                position, 123456, 3725.0, position == 0 ? -1.0 : 61.0, columns);
            EXPECT_LT(static_cast<int>(bar.size()), columns > 0 ? columns : 80) << bar;
            EXPECT_TRUE(Contains(bar, std::to_string(position * 100 / kProgressTop) + "%")) << bar;
        }
    }
    // A wide terminal shows every figure.
    EXPECT_EQ(CConsoleUserInterface::FormatBar(kProgressTop / 2, 1234, 65.0, 30.0, 80),
              "[###############...............]  50%  1234 bytes  1:05 elapsed  0:30 left");
}

// What the loader wrote to its terminal on standard error, and how it ended.
struct TerminalRun {
    std::string text;
    int signal = 0;
};

// Runs the loader with standard error on a pseudo-terminal of the given width and sends it
// signalNumber (0: none) once the progress shows; environment adds to its environment.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, int columns, int signalNumber,
                          const Environment& environment = {}) {
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return run;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    ::ioctl(master, TIOCSWINSZ, &size);
    const std::string slave = ::ptsname(master);
    TempDir config;
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), Z417_LOAD_PATH);
    childprocess::Options options;
    options.environment = {{"XDG_CONFIG_HOME", config.Path()}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.childSetup = [&slave] {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(fd, STDERR_FILENO);
    };
    childprocess::Running loader(argv, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool signalled = false;
    int status = -1;
    // The terminal is read while the loader runs, so that it never blocks on a full buffer.
    while (status < 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        while (::poll(&fd, 1, 20) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0) {
            run.text.append(buffer, static_cast<std::size_t>(got));
        }
        if (!signalled && signalNumber != 0 && Contains(run.text, "%")) {
            ::kill(loader.Pid(), signalNumber);
            signalled = true;
        }
        status = loader.WaitForExit(20);
    }
    pollfd fd{master, POLLIN, 0};
    char buffer[4096];
    ssize_t got = 0;
    while (::poll(&fd, 1, 100) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0) {
        run.text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    run.signal = status > 128 ? status - 128 : 0;
    return run;
}

// On a 50-column terminal every redraw of the bar fits one line, and a signal that ends the
// program first clears the bar's line, says where the download stopped, then ends it as the
// signal would have.
TEST(CommandDetailsTest, BarFitsTheTerminalAndASignalLeavesACleanLine) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        // The board stops answering after the sync byte, so the download runs for a while.
        SimProcess board(Z417_SIM_PATH, {"--stop-after", "1"});
        ASSERT_FALSE(board.Device().empty());
        const TerminalRun run =
            RunOnTerminal({"-p", board.Device(), DataFile("one_byte.hex")}, 50, signalNumber);
        ASSERT_TRUE(Contains(run.text, "%")) << run.text;
        EXPECT_EQ(run.signal, signalNumber) << run.text;
        const std::string clear = "\r\033[K";
        const std::size_t last = run.text.rfind(clear);
        ASSERT_NE(last, std::string::npos) << run.text;
        // After the bar's line is cleared, only the reason for the stop follows, on a line of
        // its own.
        const std::string after = run.text.substr(last + clear.size());
        EXPECT_EQ(after.rfind("z417-load: stopped on request ", 0), 0u) << run.text;
        EXPECT_EQ(after.find_first_of("\r\n\033"), after.size() - 2) << run.text;
        EXPECT_EQ(after.substr(after.size() - 2), "\r\n") << run.text;
        for (std::size_t at = run.text.find(clear); at != last;) {
            const std::size_t next = run.text.find(clear, at + clear.size());
            const std::string drawn = run.text.substr(at + clear.size(), next - at - clear.size());
            EXPECT_LT(drawn.size(), 50u) << drawn;
            at = next;
        }
    }
}

// A program of 1 KiB, 0000-03FF: sixteen runs, each block a few hundredths of the wire.
std::string KilobyteProgram(const TempDir& dir) {
    const std::string path = dir.Path() + "/kilobyte.hex";
    std::ofstream out(path);
    for (int address = 0; address < 0x400; address += 16) {
        char line[64];
        int sum = 16 + (address >> 8) + (address & 0xFF);
        std::snprintf(line, sizeof line, ":10%04X00", address);
        out << line;
        for (int i = 0; i < 16; ++i) {
            const int value = (address + i) & 0x7F;
            sum += value;
            std::snprintf(line, sizeof line, "%02X", value);
            out << line;
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << line;
    }
    out << ":00000001FF\n";
    return path;
}

// The tenths in the progress lines of text, in the order they came.
std::vector<int> Tenths(const std::string& text) {
    std::vector<int> tenths;
    const std::string marker = "% sent, ";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + 1)) {
        const std::size_t start = text.rfind(' ', at) + 1;
        tenths.push_back(std::stoi(text.substr(start, at - start)) / 10);
    }
    return tenths;
}

// Off a terminal a download says how far it has come at each tenth of its bytes (and with
// --progress lines on a terminal too); -q and --progress none say nothing; a terminal whose
// TERM is dumb gets the lines and no cursor escape; --progress bar off a terminal overwrites its
// line with carriage returns alone.
TEST(CommandDetailsTest, ProgressLinesOffATerminalAndNoEscapesWhereTheyCannotShow) {
    TempDir dir;
    const std::string program = KilobyteProgram(dir);
    const std::vector<int> everyTenth = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool terminal;
        Environment environment;
        bool lines;
        bool carriageReturns;
    } cases[] = {
        {"a pipe", {}, false, {}, true, false},
        {"a pipe, --progress lines", {"--progress", "lines"}, false, {}, true, false},
        {"a pipe, -q", {"-q"}, false, {}, false, false},
        {"a pipe, --progress none", {"--progress", "none"}, false, {}, false, false},
        {"a pipe, --progress bar", {"--progress", "bar"}, false, {}, false, true},
        {"a dumb terminal", {}, true, {{"TERM", "dumb"}}, true, false},
        {"a terminal, --progress lines",
         {"--progress", "lines"},
         true,
         {{"TERM", "xterm"}},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess board(Z417_SIM_PATH, {"--once"});
        ASSERT_FALSE(board.Device().empty());
        std::vector<std::string> args = {"-p", board.Device()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(program);
        std::string err;
        if (c.terminal) {
            err = RunOnTerminal(args, 80, 0, c.environment).text;
        } else {
            const ProcessResult r = RunLoader(args, dir.Path(), c.environment);
            ASSERT_EQ(r.status, 0) << r.err;
            err = r.err;
        }
        EXPECT_EQ(Contains(err, "z417-load: sent '"), c.args != std::vector<std::string>{"-q"})
            << err;
        EXPECT_FALSE(Contains(err, "\033")) << err;
        // One line in each tenth, in order; the last tenth is the line of success.
        EXPECT_EQ(Tenths(err), c.lines ? everyTenth : std::vector<int>()) << err;
        if (c.lines) {
            EXPECT_TRUE(Contains(err, " of 1243 bytes, ")) << err;
        }
        EXPECT_EQ(Contains(err, "\r") && !c.terminal, c.carriageReturns) << err;
    }
}

// The bar shows the share of the bytes sent, as the window's does, not how far the scan of the
// addresses has come.
TEST(CommandDetailsTest, BarShowsTheShareOfTheBytesSent) {
    const struct {
        std::uint64_t bytes;
        std::uint64_t expected;
        int scanPosition;
        const char* percent;
    } cases[] = {
        {156, 244, 85, " 63%"},  // a small program sent mostly before the scan moves far
        {0, 244, 0, "  0%"},
        {244, 244, kProgressTop, "100%"},
        {300, 244, kProgressTop, "100%"},   // a resend beyond the plan's bytes
        {10, 0, kProgressTop / 4, " 25%"},  // no total known: the scan's position
    };
    for (const auto& c : cases) {
        const std::string bar = CConsoleUserInterface::FormatBar(
            CConsoleUserInterface::PositionOf(c.bytes, c.expected, c.scanPosition), c.bytes, 1.0,
            -1.0, 80);
        EXPECT_TRUE(Contains(bar, std::string("] ") + c.percent)) << bar;
    }
    EXPECT_EQ(CConsoleUserInterface::FormatLine(2556, 8521, 6.4),
              "29% sent, 2556 of 8521 bytes, 0:06 left");
    EXPECT_EQ(CConsoleUserInterface::FormatLine(0, 8521, -1),
              "0% sent, 0 of 8521 bytes, -:-- left");
}

struct LineCase {
    LineSettings settings;
    const char* text;
};

TEST(CommandDetailsTest, TraceDescribesTheLineInWords) {
    const LineCase cases[] = {
        {{19200, 8, false, Parity::kNone, StopBits::kOne},
         "19200 baud, 8 data bits, no parity, one stop bit"},
        {{1200, 7, true, Parity::kEven, StopBits::kTwo},
         "1200 baud, 7 data bits, even parity, two stop bits"},
        {{9600, 5, true, Parity::kOdd, StopBits::kOneAndHalf},
         "9600 baud, 5 data bits, odd parity, one and a half stop bits"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(CTracingSerialPort::DescribeLine(c.settings), c.text);
    }
    LineTimeouts timeouts;
    timeouts.readTotalConstant = 100;
    EXPECT_EQ(CTracingSerialPort::DescribeTimeouts(timeouts),
              "a read waits at most 0 ms a byte + 100 ms, writes without limit");
}

TEST(CommandDetailsTest, VerboseDownloadTracesTheLineInWords) {
    TempDir config;
    SimProcess board(Z417_SIM_PATH, {"--once"});
    ASSERT_FALSE(board.Device().empty());
    const ProcessResult r = RunLoader(
        {"-v", "-b", "19200", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "configure 19200 baud, 8 data bits, no parity, one stop bit\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "time-outs: a read waits at most")) << r.err;
}

}  // namespace
