// z417-sim --run end to end: the example programs downloaded over the pseudo-terminal, then run on
// the 8051 simulator s51, their serial output read back on the same line and their port P1 lines
// read from the board's standard output.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/boot_block.h"
#include "sim/host_line.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRun = 64;
constexpr std::size_t kDownloadLimit = 0x2000;

// The first 8 KiB of an example's HEX file, 0xFF where it holds nothing.
Bytes ExampleImage(const std::string& name, std::vector<bool>& written) {
    Bytes image(kDownloadLimit, 0xFF);
    written.assign(kDownloadLimit, false);
    std::ifstream file(std::string(Z417_SOURCE_DIR) + "/examples/" + name);
    std::string line;
    while (std::getline(file, line)) {
        unsigned count = 0, address = 0, type = 0;
        if (line.empty() || line[0] != ':' ||
            std::sscanf(line.c_str() + 1, "%2x%4x%2x", &count, &address, &type) != 3 || type != 0) {
            continue;
        }
        for (unsigned i = 0; i < count && address + i < kDownloadLimit; ++i) {
            unsigned value = 0;
            std::sscanf(line.c_str() + 9 + 2 * i, "%2x", &value);
            image[address + i] = static_cast<std::uint8_t>(value);
            written[address + i] = true;
        }
    }
    return image;
}

// The wire blocks of a download of the example: the sync byte, a header and a data block for
// every 64-byte run that holds data, and the final header with the mode byte.
std::vector<Bytes> ExampleDownload(const std::string& name, std::uint8_t mode) {
    std::vector<bool> written;
    const Bytes image = ExampleImage(name, written);
    std::vector<Bytes> blocks{{kSyncByte}};
    CBootBlock block;
    for (std::size_t run = 0; run < kDownloadLimit; run += kRun) {
        bool used = false;
        for (std::size_t i = run; i < run + kRun; ++i) {
            used = used || written[i];
        }
        if (!used) {
            continue;
        }
        block.BuildHeader(static_cast<int>(run), kRun + 1);
        blocks.emplace_back(block.m_buffer, block.m_buffer + 8);
        block.BuildData(kRun, image.data() + run);
        blocks.emplace_back(block.m_buffer, block.m_buffer + kRun + 3);
    }
    block.BuildFinal(mode);
    blocks.emplace_back(block.m_buffer, block.m_buffer + 8);
    return blocks;
}

struct PortLine {
    std::uint8_t value;
    double seconds;
};

std::optional<PortLine> ParsePortLine(const std::string& line) {
    unsigned value = 0;
    double seconds = 0;
    char unit = 0;
    if (std::sscanf(line.c_str(), "P1 = %2x at %lf %c", &value, &seconds, &unit) != 3 ||
        unit != 's') {
        return std::nullopt;
    }
    return PortLine{static_cast<std::uint8_t>(value), seconds};
}

// The board's next P1 line within the limit, skipping other lines.
std::optional<PortLine> NextPortLine(SimProcess& sim, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const std::string line = sim.ReadLine(static_cast<int>(left.count()));
        if (const auto port = ParsePortLine(line)) {
            return port;
        }
    }
    return std::nullopt;
}

const std::string kGreeting = "Hello from the Z417!\r\nType something; it comes back.\r\n";

class SimRunTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(SimRunTest, HelloGreetsAfterItsDownloadAndEchoesWhatItReceives) {
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0"});
    ASSERT_FALSE(sim.Device().empty());
    HostLine host(sim.Device());
    ASSERT_TRUE(host.IsOpen());

    ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", GetParam())));
    EXPECT_EQ(sim.ReadLine(3000).rfind("dialogue complete: ", 0), 0u);
    ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8))) << host.Received();
    EXPECT_EQ(host.Received(), kGreeting);

    // A carriage return comes back with a line feed after it.
    host.Forget();
    ASSERT_TRUE(host.Send("Z417\r"));
    ASSERT_TRUE(host.ReadUntil("Z417\r\n", std::chrono::seconds(3))) << host.Received();
    EXPECT_EQ(host.Received(), "Z417\r\n");
}

INSTANTIATE_TEST_SUITE_P(SramAndEeprom, SimRunTest,
                         ::testing::Values(std::uint8_t{2}, std::uint8_t{1}));

// Keys typed right after Return, a send line's text with its line ending, a paste: in one write,
// so the bytes reach the board with no gap at all, the closest the line can carry them, or a
// byte a write a few milliseconds apart, as typed. Hello answers a CR with two characters while
// the next byte comes in; a board that hands the program the host's bytes faster than the line
// could carry them overruns its one-byte receiver and loses the byte after the CR. Every byte
// must come back, in order, however far apart the writes came.
TEST(SimRun, HelloEchoesEveryByteTypedOrPastedWithCarriageReturnsInIt) {
    std::string paste;
    for (int line = 0; line < 8; ++line) {
        paste += "line " + std::to_string(line) + " of a paste\r";
    }
    const auto echoOf = [](const std::string& sent) {
        std::string echo;
        for (const char c : sent) {
            echo += c;
            if (c == '\r') {
                echo += '\n';
            }
        }
        return echo;
    };
    const struct {
        const char* name;
        std::string sent;
        std::chrono::milliseconds gap;  // between one-byte writes; 0: all in one write
    } cases[] = {
        {"keys typed right after Return", "ab\rcdef", std::chrono::milliseconds(0)},
        {"a line ended with CR LF, then a key", "ab\r\nX", std::chrono::milliseconds(0)},
        {"Return pressed three times", "\r\r\r", std::chrono::milliseconds(0)},
        {"a paste of eight lines", paste, std::chrono::milliseconds(0)},
        {"keys typed 3 ms apart", "ab\rcdef", std::chrono::milliseconds(3)},
        {"a line and CR LF typed 1 ms apart", "ab\r\nX", std::chrono::milliseconds(1)},
    };
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0"});
    ASSERT_FALSE(sim.Device().empty());
    HostLine host(sim.Device());
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
    ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8))) << host.Received();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.Forget();
        if (c.gap.count() == 0) {
            ASSERT_TRUE(host.Send(c.sent));
        }
        for (std::size_t i = 0; c.gap.count() > 0 && i < c.sent.size(); ++i) {
            ASSERT_TRUE(host.Send(c.sent.substr(i, 1)));
            std::this_thread::sleep_for(c.gap);
        }
        const std::string expected = echoOf(c.sent);
        EXPECT_TRUE(host.ReadUntil(expected, std::chrono::seconds(5)));
        EXPECT_EQ(host.Received(), expected);
    }
}

// Hello sets its UART from timer 1 as a 12-clock 8051 divides the crystal: 9600 baud at the
// board's 11.0592 MHz, 4800 at half that crystal. Its greeting fits in one slice of the board's
// simulated time, so the rate shows in its echo: each byte of a long paste takes a whole frame
// of the receiver at that rate before hello can send it back. The board keeps the simulated
// clock from running ahead of the wall clock by more than a slice, so however fast the machine,
// the echo cannot come back sooner than the frames take; a processor model that clocks the UART
// faster than the program set it (or a crystal not passed on) brings it back in half the time.
// Only this lower bound is checked: a loaded machine makes the echo slower, never faster.
TEST(SimRun, HelloTalksAtTheRateItSetsFromTheCrystal) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        int baud;
    } cases[] = {
        {"the board's crystal: 9600 baud", {}, 9600},
        {"half the crystal: 4800 baud", {"--xtal", "5529600"}, 4800},
    };
    constexpr std::size_t kPasteBytes = 1200;
    constexpr int kBitsPerFrame = 10;
    // The simulated clock may be one slice (0.1 s) ahead when the paste arrives, and a little
    // more while host bytes wait.
    constexpr double kAheadSeconds = 0.15;
    std::string paste;
    for (std::size_t i = 0; i < kPasteBytes; ++i) {
        paste += static_cast<char>('a' + i % 26);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"--run", "--idle-timeout", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_FALSE(sim.Device().empty());
        HostLine host(sim.Device());
        ASSERT_TRUE(host.IsOpen());
        ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
        ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8))) << host.Received();
        EXPECT_EQ(host.Received(), kGreeting);

        host.Forget();
        const auto sent = Clock::now();
        ASSERT_TRUE(host.Send(paste));
        ASSERT_TRUE(host.ReadUntil(paste, std::chrono::seconds(30))) << host.Received().size();
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_EQ(host.Received(), paste);
        const double frames = static_cast<double>(kPasteBytes * kBitsPerFrame) / c.baud;
        EXPECT_GE(seconds, frames - kAheadSeconds)
            << "the echo came faster than " << c.baud << " baud carries it";
    }
}

TEST(SimRun, BlinkTogglesP10AtItsDelayInSimulatedTime) {
    // -v: every change of P1, not only a few a second.
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0", "-v"});
    HostLine host(sim.Device());
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Download(ExampleDownload("blink.hex", 2)));

    std::vector<PortLine> lines;
    while (lines.size() < 8) {
        const auto line = NextPortLine(sim, std::chrono::seconds(5));
        ASSERT_TRUE(line.has_value()) << "after " << lines.size() << " P1 lines";
        lines.push_back(*line);
    }
    // Only P1.0 moves, and it moves every time. The program waits DelayMs(250) between toggles,
    // so the LED blinks twice a second as its description says: a toggle every 0.25 s, reported
    // at the end of the 0.1 s slice it falls in. The first lines show the start.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].value | 0x01, 0xFF);
        EXPECT_NE(lines[i].value, lines[i - 1].value);
        const double interval = lines[i].seconds - lines[i - 1].seconds;
        EXPECT_GT(interval, 0.15);
        EXPECT_LT(interval, 0.35);
    }
    const double mean =
        (lines.back().seconds - lines[2].seconds) / static_cast<double>(lines.size() - 3);
    EXPECT_NEAR(mean, 0.25, 0.04);
}

TEST(SimRun, ASecondDownloadWhileAProgramRunsReplacesIt) {
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0"});
    HostLine host(sim.Device());
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
    ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8)));
    EXPECT_EQ(sim.ReadLine(3000).rfind("dialogue complete: 11 blocks", 0), 0u);

    // The sync byte is the reset button: the bootstrap loader answers it, not the program.
    ASSERT_TRUE(host.Download(ExampleDownload("blink.hex", 2)));
    const auto toggled = NextPortLine(sim, std::chrono::seconds(5));
    ASSERT_TRUE(toggled.has_value());
    // Hello is gone: nothing echoes any more.
    host.Forget();
    ASSERT_TRUE(host.Send("x"));
    EXPECT_FALSE(host.ReadUntil("x", std::chrono::milliseconds(700))) << host.Received();
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

TEST(SimRun, TheSimulatorEndsWithTheBoardOnSigterm) {
    SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", "0"});
    HostLine host(sim.Device());
    ASSERT_TRUE(host.IsOpen());
    ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
    ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8)));
    const std::vector<pid_t> children = ChildrenOf(sim.Pid());
    ASSERT_EQ(children.size(), 1u);

    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
    EXPECT_EQ(sim.WaitForExit(3000), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (kill(children[0], 0) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(kill(children[0], 0), 0) << "s51 outlived the board";
}

// z417-sim --run with a PATH that holds no s51: a clear error naming the package, nothing on
// standard output, exit status 1.
TEST(SimRun, WithoutS51ItNamesThePackage) {
    int out[2];
    int err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::string path = Z417_SIM_PATH;
    std::string run = "--run";
    char* argv[] = {path.data(), run.data(), nullptr};
    std::string emptyPath = "PATH=/nonexistent";
    char* envp[] = {emptyPath.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);

    auto readAll = [](int fd) {
        std::string text;
        char chunk[512];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 5000) == 1) {
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(count));
        }
        close(fd);
        return text;
    };
    const std::string standardOutput = readAll(out[0]);
    const std::string standardError = readAll(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(standardOutput, "");
    EXPECT_NE(standardError.find("s51"), std::string::npos) << standardError;
    EXPECT_NE(standardError.find("sdcc-ucsim"), std::string::npos) << standardError;
}

}  // namespace

// Standard error of the board to a file, and more variables for its environment.
childprocess::Options ErrorsTo(const std::string& path,
                               std::vector<std::pair<std::string, std::string>> environment = {}) {
    childprocess::Options options;
    options.environment = std::move(environment);
    options.childSetup = [path] {
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file >= 0) {
            ::dup2(file, STDERR_FILENO);
            ::close(file);
        }
    };
    return options;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Fills the pipe behind readEnd to its last byte, through a description of its own that does
// not block, so that whoever else writes to the pipe finds no room.
bool FillPipe(int readEnd) {
    const int fd = ::open(("/proc/self/fd/" + std::to_string(readEnd)).c_str(),
                          O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> page(4096, 'x');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, page.data(), 1) > 0) {
    }
    const bool full = errno == EAGAIN;
    ::close(fd);
    return full;
}

// A board whose standard output nobody reads (a coproc whose pipe is left alone) must answer
// all the same: its summary, P1 and program lines are dropped rather than waited for, and it
// says at the end how many went.
TEST(SimRun, AnswersDownloadsWhileNobodyReadsItsStandardOutput) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool runs;
    } cases[] = {
        {"summary lines only", {"--idle-timeout", "0"}, false},
        {"running programs", {"--run", "--idle-timeout", "0"}, true},
        {"running programs, their output echoed",
         {"--run", "--echo-output", "--idle-timeout", "0"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir dir;
        const std::string errors = dir.File("stderr.txt");
        SimProcess sim(Z417_SIM_PATH, c.options, ErrorsTo(errors));
        ASSERT_FALSE(sim.Device().empty());
        ASSERT_TRUE(FillPipe(sim.OutputPipe()));
        HostLine host(sim.Device());
        ASSERT_TRUE(host.IsOpen());
        for (int download = 0; download < 2; ++download) {
            SCOPED_TRACE(download);
            ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
            if (c.runs) {
                ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8))) << host.Received();
            }
        }
        ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
        EXPECT_EQ(sim.WaitForExit(3000), 0);
        const std::string said = ReadText(errors);
        EXPECT_NE(said.find("lines of standard output dropped"), std::string::npos) << said;
    }
}

// A board whose reset follows the adapter's DTR line restarts its bootstrap loader when the host
// opens the port; a pseudo-terminal has no DTR, so the simulated board takes the host's first
// opening of the line as that reset. SIGUSR1 is a reset from outside, such as a fixture's relay.
// Whether the program still runs shows in its echo.
TEST(SimRun, TheHostOpeningTheLineSigusr1OrTheResetInputResetsTheBoard) {
    enum class Action { kReopen, kOpenASecondTime, kSigusr1, kResetPulse };
    // The reset input: a FIFO that carries the adapter's modem lines.
    const std::string fifo = (std::filesystem::temp_directory_path() /
                              ("z417-sim-run-reset-" + std::to_string(getpid()) + ".fifo"))
                                 .string();
    const struct {
        const char* name;
        std::vector<std::string> options;
        Action action;
        bool reset;
    } cases[] = {
        {"the host opens the line again", {}, Action::kReopen, true},
        {"--no-open-reset: opening the line leaves the program",
         {"--no-open-reset"},
         Action::kReopen,
         false},
        {"a second opening while the line is open is no new reset",
         {},
         Action::kOpenASecondTime,
         false},
        {"SIGUSR1", {}, Action::kSigusr1, true},
        {"SIGUSR1 with --no-open-reset", {"--no-open-reset"}, Action::kSigusr1, true},
        {"a pulse on the reset input's DTR", {"--reset-fifo", fifo}, Action::kResetPulse, true},
        {"with a reset input, opening the line resets nothing",
         {"--reset-fifo", fifo},
         Action::kReopen,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"--run", "--idle-timeout", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_FALSE(sim.Device().empty());
        auto host = std::make_unique<HostLine>(sim.Device());
        ASSERT_TRUE(host->IsOpen());
        ASSERT_TRUE(host->Download(ExampleDownload("hello.hex", 2)));
        ASSERT_TRUE(host->ReadUntil(kGreeting, std::chrono::seconds(8))) << host->Received();

        std::unique_ptr<HostLine> second;
        switch (c.action) {
            case Action::kReopen:
                host.reset();
                host = std::make_unique<HostLine>(sim.Device());
                break;
            case Action::kOpenASecondTime:
                second = std::make_unique<HostLine>(sim.Device());
                ASSERT_TRUE(second->IsOpen());
                break;
            case Action::kSigusr1:
                ASSERT_EQ(kill(sim.Pid(), SIGUSR1), 0);
                break;
            case Action::kResetPulse: {
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(write(fd, "dtr 1\ndtr 0\n", 12), 12);
                close(fd);
                break;
            }
        }
        ASSERT_TRUE(host->IsOpen());
        host->Forget();
        ASSERT_TRUE(host->Send("z4\r"));
        if (c.reset) {
            EXPECT_FALSE(host->ReadUntil("z4", std::chrono::milliseconds(1000)))
                << host->Received();
        } else {
            EXPECT_TRUE(host->ReadUntil("z4\r\n", std::chrono::seconds(3))) << host->Received();
        }
        // Either way the bootstrap loader takes the next download.
        EXPECT_TRUE(host->Download(ExampleDownload("hello.hex", 2)));
        EXPECT_EQ(sim.WaitForExit(0), -1) << "the board ended";
    }
}

// The board writes the program for s51 into $TMPDIR; no way out leaves it there.
TEST(SimRun, EveryWayOutRemovesTheProgramFile) {
    const struct {
        const char* name;
        int signal;  // sent to the board; 0: s51 is killed and the board ends when idle
    } cases[] = {
        {"SIGINT", SIGINT},         {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT},       {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
        {"s51 dies, then idle", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hexfixture::TempDir tmp;
        const std::filesystem::path folder = std::filesystem::path(tmp.File("tmp"));
        std::filesystem::create_directory(folder);
        SimProcess sim(Z417_SIM_PATH, {"--run", "--idle-timeout", c.signal == 0 ? "1" : "0"},
                       ErrorsTo(tmp.File("stderr.txt"), {{"TMPDIR", folder.string()}}));
        ASSERT_FALSE(sim.Device().empty());
        HostLine host(sim.Device());
        ASSERT_TRUE(host.Download(ExampleDownload("hello.hex", 2)));
        ASSERT_TRUE(host.ReadUntil(kGreeting, std::chrono::seconds(8))) << host.Received();
        const auto entries = [&folder] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
            return names;
        };
        ASSERT_EQ(entries().size(), 1u);

        if (c.signal != 0) {
            ASSERT_EQ(kill(sim.Pid(), c.signal), 0);
        } else {
            const std::vector<pid_t> children = ChildrenOf(sim.Pid());
            ASSERT_EQ(children.size(), 1u);
            ASSERT_EQ(kill(children[0], SIGKILL), 0);
        }
        EXPECT_EQ(sim.WaitForExit(5000), 0);
        EXPECT_EQ(entries(), std::vector<std::string>{}) << ReadText(tmp.File("stderr.txt"));
    }
}
