// z417-sim on a tty it is given and with its reset taken from outside: a test's own
// pseudo-terminal pair plays the line (the test is the host on its master), and a FIFO carries
// the modem line changes as a follower of an adapter would write them.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/pseudo_terminal.h"
#include "sim/host_line.h"
#include "sim/reset_follower.h"
#include "sim/single_byte_download.h"
#include "support/sim_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const char* const kSummary = "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F";

// The host on the master of the test's own pair: writes a block, takes one reply if it comes.
std::optional<std::uint8_t> Exchange(int master, const Bytes& bytes,
                                     std::chrono::milliseconds limit = 2s) {
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        return std::nullopt;
    }
    pollfd line{master, POLLIN, 0};
    std::uint8_t reply = 0;
    if (poll(&line, 1, static_cast<int>(limit.count())) != 1 || read(master, &reply, 1) != 1) {
        return std::nullopt;
    }
    return reply;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

TEST(SimLine, ATtyItIsGivenIsServedAndLeftAsFound) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool rawWhileServed;
    };
    const std::vector<Case> cases = {
        {"set raw while served", {}, true},
        {"--line-echoes keeps its settings", {"--line-echoes"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal's settings, echo and line editing on, as the board must not leave them.
        CPseudoTerminal pair;
        ASSERT_TRUE(pair.Open(false)) << pair.Error();
        termios found{};
        ASSERT_EQ(tcgetattr(pair.Slave(), &found), 0);
        ASSERT_NE(found.c_lflag & ECHO, 0u);

        std::vector<std::string> options = {"--tty", pair.SlavePath(), "--idle-timeout", "10"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_EQ(sim.Device(), pair.SlavePath());
        termios served{};
        ASSERT_EQ(tcgetattr(pair.Slave(), &served), 0);
        EXPECT_EQ(SameSettings(served, found), !c.rawWhileServed);
        if (c.rawWhileServed) {
            EXPECT_EQ(served.c_lflag & (ECHO | ICANON), 0u);
            for (const Bytes& block : SingleByteDownload()) {
                EXPECT_EQ(Exchange(pair.Master(), block), kAcknowledgeByte);
            }
            EXPECT_EQ(sim.ReadLine(5000), kSummary);
        }
        ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
        EXPECT_EQ(sim.WaitForExit(5000), 0);
        termios after{};
        ASSERT_EQ(tcgetattr(pair.Slave(), &after), 0);
        EXPECT_TRUE(SameSettings(after, found));
    }
}

// On a tty it is given the board cannot see the host close the line: after its one download
// (--once) it ends when the far end hangs up, or when nothing more has come for a while; either
// way the run went well, status 0.
TEST(SimLine, OnceOnATtyEndsCleanlyWhenTheFarEndHangsUpOrGoesQuiet) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "the far end hangs up" : "the far end goes quiet");
        CPseudoTerminal pair;
        ASSERT_TRUE(pair.Open(true)) << pair.Error();
        SimProcess sim(Z417_SIM_PATH,
                       {"--tty", pair.SlavePath(), "--once", "--idle-timeout", "20"});
        ASSERT_EQ(sim.Device(), pair.SlavePath());
        for (const Bytes& block : SingleByteDownload()) {
            EXPECT_EQ(Exchange(pair.Master(), block), kAcknowledgeByte);
        }
        EXPECT_EQ(sim.ReadLine(5000), kSummary);
        if (hangUp) {
            pair.CloseMaster();
        }
        EXPECT_EQ(sim.WaitForExit(5000), 0);
    }
}

TEST(SimLine, ATtyItCannotServeEndsItWithStatus1) {
    for (const char* path : {"/dev/null", "/nonexistent/tty"}) {
        SCOPED_TRACE(path);
        SimProcess sim(Z417_SIM_PATH, {"--tty", path});
        EXPECT_EQ(sim.Device(), "");
        EXPECT_EQ(sim.WaitForExit(5000), 1);
    }
}

// What a follower of the adapter writes is what the reset input means: each line alone, and
// whole lines only, however the writes cut them.
TEST(ResetFollower, LinesAreLevelsOfTheWiredLine) {
    using EKind = CResetFollower::Event::EKind;
    using ELine = CResetFollower::ELine;
    struct Case {
        const char* name;
        CResetFollower::Wiring wiring;
        std::vector<std::string> writes;
        std::vector<EKind> events;
        bool inResetAfter;
    };
    const std::vector<Case> cases = {
        {"a pulse high on dtr",
         {ELine::kDtr, true},
         {"dtr 1\ndtr 0\n"},
         {EKind::kEnterReset, EKind::kLeaveReset},
         false},
        {"dtr held high, a line cut in two",
         {ELine::kDtr, true},
         {"dt", "r 1", "\n"},
         {EKind::kEnterReset},
         true},
        {"the same level again changes nothing",
         {ELine::kDtr, true},
         {"dtr 1\ndtr 1\n"},
         {EKind::kEnterReset},
         true},
        {"a board reset by rts low",
         {ELine::kRts, false},
         {"rts 0\r\n", "rts 1\n", "dtr 0\n"},
         {EKind::kEnterReset, EKind::kLeaveReset, EKind::kOtherLine},
         false},
        {"a low board sees dtr rise as no reset", {ELine::kDtr, false}, {"dtr 1\n"}, {}, false},
        {"text that is no change, and a line too long, are not taken",
         {ELine::kDtr, true},
         {"DTR 1\n", "dtr 1" + std::string(100, ' ') + "x\n", "dtr 2\n"},
         {EKind::kNotALineChange, EKind::kNotALineChange},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResetFollower follower(c.wiring);
        std::vector<EKind> events;
        for (const std::string& text : c.writes) {
            for (const auto& event : follower.Feed(text.data(), text.size())) {
                events.push_back(event.kind);
            }
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(follower.InReset(), c.inResetAfter);
    }
}

void WriteFifo(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// The board's reset from its FIFO in the middle of a dialogue: a reset sends the bootstrap loader
// back to waiting for the sync byte, and while held the board answers nothing at all.
TEST(SimLine, TheResetInputResetsAndHoldsTheBoard) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string change;   // written after the header has been accepted
        bool reset;           // the dialogue starts again
        std::string release;  // the board is held until this is written; empty: not held
    };
    const std::vector<Case> cases = {
        {"a pulse on dtr", {}, "dtr 1\ndtr 0\n", true, ""},
        {"dtr held high", {"--reset-level", "high"}, "dtr 1\n", true, "dtr 0\n"},
        {"rts is not wired", {}, "rts 1\nrts 0\n", false, ""},
        {"rts held low",
         {"--reset-line", "rts", "--reset-level", "low"},
         "rts 0\n",
         true,
         "rts 1\n"},
        {"dtr rising on a board reset by dtr low", {"--reset-level", "low"}, "dtr 1\n", false, ""},
    };
    const std::vector<Bytes> download = SingleByteDownload();
    const std::string fifo = (std::filesystem::temp_directory_path() /
                              ("z417-sim-reset-" + std::to_string(getpid()) + ".fifo"))
                                 .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"--reset-fifo", fifo, "--idle-timeout", "10"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SimProcess sim(Z417_SIM_PATH, options);
        ASSERT_FALSE(sim.Device().empty());
        struct stat info {};
        ASSERT_EQ(stat(fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        HostLine host(sim.Device());
        ASSERT_TRUE(host.IsOpen());
        EXPECT_EQ(host.Exchange(download[0]), kAcknowledgeByte);
        EXPECT_EQ(host.Exchange(download[1]), kAcknowledgeByte);

        WriteFifo(fifo, c.change);
        ASSERT_TRUE(host.Send(download[2]));
        if (c.reset) {
            EXPECT_EQ(host.ReadWithin(150ms), std::nullopt) << "the data block was taken";
        } else {
            EXPECT_EQ(host.ReadWithin(2s), kAcknowledgeByte);
            EXPECT_EQ(host.Exchange(download[3]), kAcknowledgeByte);
            EXPECT_EQ(sim.ReadLine(5000), kSummary);
        }
        if (!c.release.empty()) {
            ASSERT_TRUE(host.Send(download[0]));
            EXPECT_EQ(host.ReadWithin(150ms), std::nullopt) << "a board held in reset answered";
            WriteFifo(fifo, c.release);
        }
        // Out of reset, the bootstrap loader takes a whole download.
        EXPECT_TRUE(host.Download(download));
        EXPECT_EQ(sim.ReadLine(5000), kSummary);
        ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
        EXPECT_EQ(sim.WaitForExit(5000), 0);
        // The FIFO the board made goes with it.
        EXPECT_NE(stat(fifo.c_str(), &info), 0);
    }
}

}  // namespace
