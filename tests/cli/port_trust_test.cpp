// z417-load and the port it is given: its own terminal is refused, a port that another program
// holds is left to it, with the reason naming that program, and a device that goes away ends
// the download at the first failed write.

#include <gtest/gtest.h>

#include <termios.h>

#include <fstream>
#include <thread>

#include "cli_process.h"
#include "serial/pseudo_terminal.h"
#include "serial/uucp_lock.h"
#include "support/sim_process.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// `sleep` holding a device open, as a terminal program or a service does: no lock, no
// exclusive flag, just an open descriptor.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& device) {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) {
                ::_exit(126);
            }
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once the program has started, with the device already open.
        for (int i = 0; i < 500 && Name() != "sleep"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HoldingProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    std::string Name() const {
        std::ifstream comm("/proc/" + std::to_string(m_pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

private:
    pid_t m_pid = -1;
};

// A lock file of the kind terminal programs leave, removed with the object.
class LockFile {
public:
    LockFile(const std::string& device, pid_t pid)
        : m_path(CUucpLock::DefaultDirectories().front() + "/" + CUucpLock::LockName(device)) {
        std::ofstream file(m_path);
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
        file << text;
        m_written = static_cast<bool>(file);
    }
    ~LockFile() { ::unlink(m_path.c_str()); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool Written() const { return m_written; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_written = false;
};

pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(PortTrustTest, OwnTerminalIsRefusedAndLeftAsItWas) {
    const struct {
        const char* name;
        bool pathIsDevTty;
        bool controlling;  // else standard input is on the terminal
    } cases[] = {
        {"controlling terminal by its path", false, true},
        {"controlling terminal as /dev/tty", true, true},
        {"standard input on the terminal", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.Ready());
        termios before{};
        ASSERT_EQ(tcgetattr(pty.Board(), &before), 0);
        TempDir config;
        const std::string port = c.pathIsDevTty ? "/dev/tty" : pty.Path();
        const std::string path = pty.Path();
        const bool controlling = c.controlling;
        const ProcessResult r =
            RunProcess(Z417_LOAD_PATH, {"-p", port, DataFile("one_byte.hex")}, config.Path(),
                       std::chrono::seconds(30), [&path, controlling] {
                           if (controlling) {
                               // A new session takes the first terminal it opens as its controlling
                               // one.
                               ::setsid();
                               ::close(::open(path.c_str(), O_RDWR));
                           } else {
                               const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
                               ::dup2(fd, STDIN_FILENO);
                               ::close(fd);
                           }
                       });
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err,
                             "Port probably occupied. Watch out for other applications.\n"
                             "z417-load: " +
                                 port + " is the terminal this program runs in"))
            << r.err;
        termios after{};
        ASSERT_EQ(tcgetattr(pty.Board(), &after), 0);
        EXPECT_TRUE(SameSettings(before, after));
        EXPECT_TRUE(pty.Receive(1, 50).empty());
    }
}

TEST(PortTrustTest, PortHeldByAnotherProgramIsLeftToItAndTheReasonNamesIt) {
    const bool lockDirectoryWritable =
        ::access(CUucpLock::DefaultDirectories().front().c_str(), W_OK) == 0;
    for (const bool byLockFile : {false, true}) {
        SCOPED_TRACE(byLockFile ? "lock file" : "open descriptor");
        if (byLockFile && !lockDirectoryWritable) {
            continue;  // not this user's to write
        }
        TempDir config;
        const std::string capture = config.Path() + "/wire.bin";
        SimProcess board(Z417_SIM_PATH, {"--capture", capture, "--idle-timeout", "20"});
        ASSERT_FALSE(board.Device().empty());
        // The lock names a live process that does not have the device open.
        HoldingProcess holder(byLockFile ? "/dev/null" : board.Device());
        ASSERT_EQ(holder.Name(), "sleep");
        std::unique_ptr<LockFile> lock;
        if (byLockFile) {
            lock = std::make_unique<LockFile>(board.Device(), holder.Pid());
            ASSERT_TRUE(lock->Written());
        }

        const ProcessResult r =
            RunLoader({"-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "Error: Cannot open Communication Port.")) << r.err;
        EXPECT_TRUE(Contains(r.err, board.Device() + " is in use by process " +
                                        std::to_string(holder.Pid()) + " (sleep)"))
            << r.err;
        std::ifstream wire(capture, std::ios::binary);
        EXPECT_EQ(wire.peek(), std::ifstream::traits_type::eof()) << "nothing was sent";
    }
}

TEST(PortTrustTest, StaleLockFileIsTakenOverAndOursIsRemovedAfterwards) {
    if (::access(CUucpLock::DefaultDirectories().front().c_str(), W_OK) != 0) {
        GTEST_SKIP() << "the lock directory is not this user's to write";
    }
    TempDir config;
    SimProcess board(Z417_SIM_PATH, {"--idle-timeout", "20"});
    ASSERT_FALSE(board.Device().empty());
    LockFile stale(board.Device(), DeadPid());
    ASSERT_TRUE(stale.Written());
    const ProcessResult r =
        RunLoader({"-q", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(::access(stale.Path().c_str(), F_OK), 0) << "the lock outlived the download";
}

TEST(PortTrustTest, DeviceGoneEndsTheDownloadAtTheFirstFailedTransfer) {
    TempDir config;
    // The line closes once the header is accepted: the data block finds no device.
    SimProcess board(Z417_SIM_PATH, {"--hangup-after", "1", "--idle-timeout", "20"});
    ASSERT_FALSE(board.Device().empty());
    const ProcessResult r =
        RunLoader({"-v", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Error: Data trasmission failed.\n")) << r.err;
    EXPECT_TRUE(Contains(
        r.err, "z417-load: " + board.Device() + ": Input/output error; the device went away"))
        << r.err;
    // A write may still go into the line's buffer while the far end closes: then the read of
    // its answer finds the device gone. The first write or read that fails is the last.
    const std::size_t failed = r.err.find(" failed)");
    ASSERT_NE(failed, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" failed)", failed + 1), std::string::npos) << r.err;
    EXPECT_FALSE(Contains(r.err, "3rd time")) << r.err;
    EXPECT_FALSE(Contains(r.err, "accepted none of")) << r.err;
}

}  // namespace
