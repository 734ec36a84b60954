// The simulated boards in the port lists: a running z417-sim registers its pseudo-terminal, the
// catalog lists it, and it is gone once the board is; and what the list refuses to take from a
// registry that is not safe, or from an entry that is stale or not a board's terminal.

#include "serial/simulated_boards.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_catalog.h"
#include "serial/pseudo_terminal.h"
#include "support/hex_fixture.h"
#include "support/sim_process.h"

namespace {

using hexfixture::TempDir;

constexpr uid_t kOtherUser = 65534;  // nobody

// XDG_RUNTIME_DIR pointed at a folder of the test's own, for the test and the boards it starts.
class RuntimeDirectory {
public:
    RuntimeDirectory() {
        if (const char* found = std::getenv("XDG_RUNTIME_DIR")) {
            m_found = found;
        }
        ::setenv("XDG_RUNTIME_DIR", Path().c_str(), 1);
    }
    ~RuntimeDirectory() {
        if (m_found) {
            ::setenv("XDG_RUNTIME_DIR", m_found->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    std::string Path() const { return std::filesystem::path(m_dir.File("z417-sim")).parent_path(); }
    std::string Registry() const { return m_dir.File("z417-sim"); }

private:
    TempDir m_dir;
    std::optional<std::string> m_found;
};

std::optional<SerialPortInfo> Listed(const std::string& device) {
    std::vector<SerialPortInfo> ports;
    EXPECT_TRUE(CPortCatalog::List(ports));
    for (const SerialPortInfo& port : ports) {
        if (port.device == device) {
            return port;
        }
    }
    return std::nullopt;
}

// A process id that was in use a moment ago and is not now.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SimulatedBoardsTest, RegistryIsTheRuntimeDirectorysOrTheUsersOwnInTmp) {
    const RuntimeDirectory runtime;
    EXPECT_EQ(CSimulatedBoards::Directory(), runtime.Registry());
    for (const char* unusable : {"", "relative/dir"}) {
        ::setenv("XDG_RUNTIME_DIR", unusable, 1);
        EXPECT_EQ(CSimulatedBoards::Directory(), "/tmp/z417-sim-" + std::to_string(::geteuid()))
            << unusable;
    }
}

// The board registers before it names its device, the catalog lists it as a simulated board,
// and when it ends its entry goes: by its own end on a signal, or, killed outright, taken away by
// the next list as stale.
TEST(SimulatedBoardsTest, RunningBoardIsListedUntilItEnds) {
    for (const int stop : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(stop == SIGTERM ? "ends on SIGTERM" : "killed outright");
        const RuntimeDirectory runtime;
        SimProcess board(Z417_SIM_PATH, {"--idle-timeout", "20"});
        ASSERT_FALSE(board.Device().empty());

        const std::optional<SerialPortInfo> port = Listed(board.Device());
        ASSERT_TRUE(port);
        EXPECT_EQ(port->kind, SerialPortInfo::Kind::kPseudoTerminal);
        EXPECT_EQ(port->name, board.Device().substr(5));
        EXPECT_EQ(port->Label(), board.Device().substr(5) + " - simulated board (z417-sim " +
                                     std::to_string(board.Pid()) + ")");
        const std::string entry = runtime.Registry() + "/" + std::to_string(board.Pid());
        struct stat info {};
        ASSERT_EQ(::stat(runtime.Registry().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(entry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0077, 0u);

        ASSERT_EQ(::kill(board.Pid(), stop), 0);
        EXPECT_EQ(board.WaitForExit(5000), stop == SIGTERM ? 0 : 128 + SIGKILL);
        EXPECT_EQ(std::filesystem::exists(entry), stop == SIGKILL);
        EXPECT_FALSE(Listed(board.Device()));
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
}

// A registry the board may not trust is left alone: the board runs and is named, unlisted.
TEST(SimulatedBoardsTest, BoardWritesNoEntryInARegistryOthersMayWrite) {
    const RuntimeDirectory runtime;
    ASSERT_EQ(::mkdir(runtime.Registry().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(runtime.Registry().c_str(), 0777), 0);
    SimProcess board(Z417_SIM_PATH, {"--idle-timeout", "20"});
    ASSERT_FALSE(board.Device().empty());
    EXPECT_TRUE(std::filesystem::is_empty(runtime.Registry()));
    EXPECT_FALSE(Listed(board.Device()));
}

struct RefusalCase {
    const char* name;
    // Changes the registry dir, in which file is an entry of a live process (this test) naming
    // the test's own pseudo-terminal device.
    std::function<void(const std::string& dir, std::string& file, const std::string& device)> spoil;
    bool listed;
    bool fileStays;
    bool needsRoot = false;  // to give something to another user
};

TEST(SimulatedBoardsTest, ListTakesOnlyALiveBoardsTerminalFromASafeRegistry) {
    const RefusalCase cases[] = {
        {"a sound entry", [](auto&, auto&, auto&) {}, true, true},
        {"registry owned by another user",
         [](const std::string& dir, auto&, auto&) {
             ASSERT_EQ(::chown(dir.c_str(), kOtherUser, gid_t(-1)), 0);
         },
         false, true, true},
        {"registry writable by the group",
         [](const std::string& dir, auto&, auto&) { ASSERT_EQ(::chmod(dir.c_str(), 0770), 0); },
         false, true},
        {"registry writable by others",
         [](const std::string& dir, auto&, auto&) { ASSERT_EQ(::chmod(dir.c_str(), 0703), 0); },
         false, true},
        {"registry is a link to a sound one",
         [](const std::string& dir, auto&, auto&) {
             std::filesystem::rename(dir, dir + ".real");
             std::filesystem::create_directory_symlink(dir + ".real", dir);
         },
         false, true},
        {"the process is gone: the stale entry is removed",
         [](const std::string& dir, std::string& file, auto&) {
             const std::string stale = dir + "/" + std::to_string(DeadPid());
             std::filesystem::rename(file, stale);
             file = stale;
         },
         false, false},
        {"a device that is no terminal",
         [](auto&, const std::string& file, auto&) { WriteFile(file, "/dev/null\n"); }, false,
         true},
        {"a terminal that does not exist",
         [](auto&, const std::string& file, auto&) { WriteFile(file, "/dev/pts/999999\n"); }, false,
         true},
        {"a path out of /dev/pts",
         [](auto&, const std::string& file, auto&) { WriteFile(file, "/dev/pts/../tty\n"); }, false,
         true},
        {"a terminal of another user",
         [](auto&, auto&, const std::string& device) {
             ASSERT_EQ(::chown(device.c_str(), kOtherUser, gid_t(-1)), 0);
         },
         false, true, true},
        {"more than a device path",
         [](auto&, const std::string& file, const std::string& device) {
             WriteFile(file, device + "\n" + std::string(CSimulatedBoards::kMaxFileBytes, 'x'));
         },
         false, true},
        {"an entry that is a link",
         [](const std::string& dir, std::string& file, auto&) {
             std::filesystem::rename(file, dir + "/target");
             std::filesystem::create_symlink(dir + "/target", file);
         },
         false, true},
        {"a name that is no process id",
         [](const std::string& dir, std::string& file, auto&) {
             const std::string named = dir + "/0" + std::to_string(::getpid());
             std::filesystem::rename(file, named);
             file = named;
         },
         false, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped, needs root: %s\n", c.name);
            continue;
        }
        const TempDir parent;
        const std::string dir = parent.File("z417-sim");
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.Ready());
        std::string file = dir + "/" + std::to_string(::getpid());
        WriteFile(file, terminal.Path() + "\n");
        c.spoil(dir, file, terminal.Path());

        const std::vector<CSimulatedBoards::Board> boards = CSimulatedBoards::List(dir);
        EXPECT_EQ(boards.size(), c.listed ? 1u : 0u);
        if (c.listed && boards.size() == 1) {
            EXPECT_EQ(boards[0].device, terminal.Path());
            EXPECT_EQ(boards[0].pid, ::getpid());
        }
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file)), c.fileStays);
    }
}

}  // namespace
