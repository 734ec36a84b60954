// The reset before the sync byte, end to end against the simulated board on a pseudo-terminal:
// a reset command reaches the board before the sync byte does, and a reset that fails sends
// nothing at all onto the line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli_process.h"
#include "monitor_process.h"
#include "simulated_board.h"
#include "support/dialogue_match.h"
#include "support/sim_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one-byte file's download: the sync byte, its header, its data block, the final header.
std::vector<std::uint8_t> OneByteDialogue() {
    std::vector<std::uint8_t> bytes = {0x80, 0x00, 0x00, 0x00, 0x00, 0x43,
                                       0x00, 0x00, 0x43, 0x02, 0x40, 0x12};
    bytes.insert(bytes.end(), 63, 0xFF);
    bytes.insert(bytes.end(), {0xAF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    return bytes;
}

TEST(ResetTest, TheResetCommandReachesTheBoardBeforeTheSyncByte) {
    TempDir config;
    // A board reset only by SIGUSR1 (not by the opening), its notes on the same pipe as its
    // lines, so that their order is the order of the events.
    childprocess::Options merged;
    merged.childSetup = [] { dup2(STDOUT_FILENO, STDERR_FILENO); };
    SimProcess sim(Z417_SIM_PATH, {"-v", "--no-open-reset", "--once", "--idle-timeout", "20"},
                   merged);
    ASSERT_FALSE(sim.Device().empty());

    const std::string command = "kill -USR1 " + std::to_string(sim.Pid());
    const ProcessResult r =
        RunLoader({"-v", "-p", sim.Device(), "--reset-command", command, DataFile("one_byte.hex")},
                  config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The loader's own trace: the command and its ending, then the stray-byte read and the sync.
    const std::size_t ran = r.err.find("reset command: " + command + "\n");
    const std::size_t ended = r.err.find("reset command exited with status 0\n");
    const std::size_t stray = r.err.find("(stray-byte read, discarded)");
    const std::size_t sync = r.err.find("-> sync byte");
    ASSERT_NE(ran, std::string::npos) << r.err;
    ASSERT_NE(ended, std::string::npos) << r.err;
    EXPECT_LT(ran, ended);
    EXPECT_LT(ended, stray);
    EXPECT_LT(stray, sync);

    int resetAt = -1;
    int syncAt = -1;
    std::string lines;
    for (int i = 0; i < 50; ++i) {
        const std::string line = sim.ReadLine(5000);
        if (line.empty()) {
            break;
        }
        lines += line + "\n";
        if (resetAt < 0 && Contains(line, "reset: reset signal")) {
            resetAt = i;
        }
        if (syncAt < 0 && Contains(line, "sync byte")) {
            syncAt = i;
        }
        if (Contains(line, "dialogue complete")) {
            EXPECT_EQ(OneByteSummaryProblem(line), "");
            break;
        }
    }
    ASSERT_GE(resetAt, 0) << "the board was never reset:\n" << lines;
    ASSERT_GE(syncAt, 0) << lines;
    EXPECT_LT(resetAt, syncAt) << lines;
}

TEST(ResetTest, AResetThatFailsSendsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* reason;
    };
    const Case cases[] = {
        {"the command fails",
         {"--reset-command", "false"},
         "z417-load: the reset command 'false' exited with status 1; nothing was sent.\n"},
        {"the command takes too long",
         {"--reset-command", "sleep 20", "--reset-timeout", "0.2"},
         "z417-load: the reset command 'sleep 20' did not end within 0.2 s; nothing was sent.\n"},
        // A pseudo-terminal has no modem lines: a pulse asked for cannot be made.
        {"the line has no DTR",
         {"--reset", "dtr"},
         ": cannot set DTR to reset the board (Inappropriate ioctl for device); nothing was "
         "sent.\n"},
        {"the pulse fails, so the command never runs",
         {"--reset", "rts", "--reset-width", "5", "--reset-command", "exit 7"},
         ": cannot set RTS to reset the board"},
    };
    TempDir config;
    const std::string capture = config.Path() + "/wire.bin";
    SimulatedBoard board({"--capture", capture});
    ASSERT_FALSE(board.Device().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-p", board.Device()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(DataFile("one_byte.hex"));
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "Error: Cannot reset the board.\n")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(r.out, "") << "the file's lines come only once the target has answered";
    }
    // One download that works, with its record: the board's wire holds its dialogue and not a
    // byte from before it.
    const std::string report = config.Path() + "/boards.jsonl";
    const ProcessResult good = RunLoader({"-p", board.Device(), "--reset-command", "true",
                                          "--report", report, DataFile("one_byte.hex")},
                                         config.Path());
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(OneByteSummaryProblem(board.ReadLine()), "");
    const DialogueMatch match(ReadBytes(capture), OneByteDialogue());
    EXPECT_EQ(match.Problem(), "");
    std::ifstream records(report);
    std::string record;
    ASSERT_TRUE(std::getline(records, record));
    EXPECT_TRUE(Contains(record, "\"outcome\":\"success\"")) << record;
    EXPECT_TRUE(Contains(record, "\"reset\":\"command 'true'\"")) << record;
}

// A signal that would end the loader while the reset command runs (Ctrl-C, Ctrl-\, SIGUSR1, ...):
// the command's whole group ends, nothing is sent, and the loader ends by the signal.
TEST(ResetTest, ASignalDuringTheResetCommandEndsItAndSendsNothing) {
    for (const int signalNumber : {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        const std::string capture = dir.Path() + "/wire.bin";
        const std::string marker = dir.Path() + "/sleeper";
        SimulatedBoard board({"--capture", capture});
        ASSERT_FALSE(board.Device().empty());
        const std::string command = "sleep 30 & echo $! > " + marker + "; wait";
        pid_t sleeper = 0;
        const MonitorRun r = RunMonitor(
            {"-p", board.Device(), "--reset-command", command, "--reset-timeout", "60",
             DataFile("one_byte.hex")},
            [] {
                StdinFromNull();
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
            },
            [&](pid_t pid, const std::string&) {
                // The command has started its sleep.
                for (int i = 0; i < 1000 && sleeper == 0; ++i) {
                    std::ifstream(marker) >> sleeper;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ::kill(pid, signalNumber);
            });
        ASSERT_GT(sleeper, 0) << r.err;
        EXPECT_EQ(r.signal, signalNumber) << r.err;
        // The sleep was ended with its group: gone, or a zombie waiting for init.
        const auto ended = [sleeper] {
            std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) {
                return true;
            }
            const std::size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() &&
                   (line[close + 2] == 'Z' || line[close + 2] == 'X');
        };
        for (int i = 0; i < 500 && !ended(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended()) << "the reset command's sleep " << sleeper << " outlived the loader";
        if (!ended()) {
            ::kill(sleeper, SIGKILL);
        }
        // Not a byte reached the board.
        EXPECT_EQ(std::filesystem::exists(capture) ? std::filesystem::file_size(capture) : 0u, 0u);
    }
}

TEST(ResetTest, VerboseNamesTheResetAndWhereItCameFrom) {
    TempDir config;
    {
        std::ofstream profile(config.Path() + "/z417-loader.INI");
        profile << "[Port]\nPort=/dev/null-board\n[Reset]\nLine=rts\nWidth=40\nPolarity=clear\n";
    }
    const ProcessResult profileOnly =
        RunLoader({"-v", "--dry-run", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(profileOnly.status, 0) << profileOnly.err;
    EXPECT_TRUE(Contains(profileOnly.err, "Reset: rts pulse 40 ms (clear) (profile)\n"))
        << profileOnly.err;

    const ProcessResult option = RunLoader({"-v", "--dry-run", "--reset", "none", "--reset-command",
                                            "relay on", DataFile("one_byte.hex")},
                                           config.Path());
    EXPECT_EQ(option.status, 0) << option.err;
    EXPECT_TRUE(Contains(option.err, "Reset: command 'relay on' (option)\n")) << option.err;
}

// What the lines do after the download is named where the reset is: -v names an --after given,
// with its source, and a board's record names a choice other than the line's own hang-up.
TEST(ResetTest, TheAfterChosenIsNamedInVerboseAndInTheRecord) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* verbose;  // the whole -v line
        const char* record;   // the record's reset field
    } cases[] = {
        {"not given", {}, "Reset: none (built-in default)\n", "none"},
        {"--after hangup",
         {"--after", "hangup"},
         "Reset: none (built-in default), after: hangup (option)\n",
         "none"},
        {"--after leave",
         {"--after", "leave"},
         "Reset: none (built-in default), after: leave (option)\n",
         "none, after: leave"},
        {"--after leave with a reset command",
         {"--reset-command", "true", "--after", "leave"},
         "Reset: command 'true' (option), after: leave (option)\n",
         "command 'true', after: leave"},
    };
    TempDir config;
    SimulatedBoard board({});
    ASSERT_FALSE(board.Device().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = config.Path() + "/boards.jsonl";
        std::filesystem::remove(report);
        std::vector<std::string> args = {"-v", "-p", board.Device(), "--report", report};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(DataFile("one_byte.hex"));
        const ProcessResult r = RunLoader(args, config.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(OneByteSummaryProblem(board.ReadLine()), "");
        EXPECT_TRUE(Contains(r.err, c.verbose)) << r.err;
        std::ifstream records(report);
        std::string record;
        ASSERT_TRUE(std::getline(records, record));
        EXPECT_TRUE(Contains(record, "\"reset\":\"" + std::string(c.record) + "\"}")) << record;
    }
}

}  // namespace
