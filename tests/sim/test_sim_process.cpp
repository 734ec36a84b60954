// The z417-sim executable over its pseudo-terminal, driven by plain termios code.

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
#include <optional>
#include <string>
#include <vector>

#include "download/boot_block.h"
#include "sim/host_line.h"

// Starts the simulator as a child process and plays the host side of a download against it.
// SimProcess launches it and reads its output by lines; the first line is the path that HostLine
// opens. The tests then send the sync byte and three blocks from SingleByteDownload, expecting an
// acknowledge for each. The summary line marks the end of a dialogue, and the tests look at the
// files or wait for the exit only after it. The declaration below lets the child inherit the
// test's environment.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The simulator as a child process whose standard output the test reads line by line.
class SimProcess {
public:
    // If the pipe or the spawn fails, m_pid ends up as -1, so callers check Started() before they
    // read.
    explicit SimProcess(const std::vector<std::string>& arguments) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        std::vector<std::string> all{Z417_SIM_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers refer into the strings of all, so that vector must stay unchanged until
        // posix_spawn has returned.
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, Z417_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's copy of the write end still open, read would not see end of file after
        // the child has gone.
        close(pipeEnds[1]);
        m_output = pipeEnds[0];
    }
    ~SimProcess() {
        // WaitForExit sets m_pid to -1 once it has reaped the child, so a process number that may
        // be in use again is not killed here.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) {
            close(m_output);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // The next line of standard output, or nothing within the limit.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            // One read may bring several lines or only part of one; what follows the newline stays
            // in m_buffered for the next call.
            const auto newline = m_buffered.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffered.substr(0, newline);
                m_buffered.erase(0, newline + 1);
                return line;
            }
            // Worked out anew on each pass, so output that arrives in pieces cannot stretch the
            // limit.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd output{m_output, POLLIN, 0};
            if (left.count() <= 0 || poll(&output, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[256];
            const ssize_t count = read(m_output, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            m_buffered.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // The exit status once the process has ended by itself within the limit.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // A child ended by a signal gives -1, which no real exit status (0 to 255) equals.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10'000);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffered;
};

Bytes Built(const CBootBlock& block, std::size_t count) {
    return Bytes(block.m_buffer, block.m_buffer + count);
}

// The wire bytes of a download of the single byte 0x12 at 0000 to SRAM.
std::vector<Bytes> SingleByteDownload() {
    CBootBlock block;
    std::vector<std::uint8_t> image(64, 0xFF);
    image[0] = 0x12;
    std::vector<Bytes> blocks{{kSyncByte}};
    // The header takes 65 for a run of 64 bytes. The blocks are 8, 67 and 8 bytes long, which
    // makes 84 on the wire with the sync byte.
    block.BuildHeader(0x0000, 65);
    blocks.push_back(Built(block, 8));
    block.BuildData(64, image.data());
    blocks.push_back(Built(block, 67));
    block.BuildFinal(2);
    blocks.push_back(Built(block, 8));
    return blocks;
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SimProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() / ("z417-sim-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
};

TEST_F(SimProcessTest, TwoDownloadsOnOneLineThenItEndsWhenIdle) {
    const auto capture = m_dir / "capture.bin";
    const auto ram = m_dir / "ram.bin";
    SimProcess sim({"--capture", capture.string(), "--ram", ram.string(), "--idle-timeout", "0.5"});
    ASSERT_TRUE(sim.Started());
    const auto path = sim.ReadLine();
    ASSERT_TRUE(path.has_value());

    const std::vector<Bytes> blocks = SingleByteDownload();
    Bytes wire;
    for (int download = 0; download < 2; ++download) {
        SCOPED_TRACE(download);
        // The host opens and closes the port for every download.
        HostLine host(*path);
        ASSERT_TRUE(host.IsOpen());
        for (const Bytes& bytes : blocks) {
            EXPECT_EQ(host.Exchange(bytes), kAcknowledgeByte);
            wire.insert(wire.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(sim.ReadLine(),
                  "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F");
    }

    // The capture runs on across both downloads, so it holds 2 * 84 = 168 bytes.
    EXPECT_EQ(ReadFile(capture), wire);
    const Bytes memory = ReadFile(ram);
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0x0000], 0x12);
    EXPECT_EQ(memory[0x0001], 0xFF);

    const auto start = Clock::now();
    EXPECT_EQ(sim.WaitForExit(std::chrono::seconds(5)), 0);
    // The idle timeout is 0.5 s; the bound of 3 s leaves room for a slow machine yet shows that
    // the exit did not take the whole wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(SimProcessTest, StrayByteWaitsBeforeTheSyncAndOnceEndsAfterTheDialogue) {
    SimProcess sim({"--stray", "0x13", "--once", "--idle-timeout", "10"});
    ASSERT_TRUE(sim.Started());
    const auto path = sim.ReadLine();
    ASSERT_TRUE(path.has_value());

    HostLine host(*path);
    ASSERT_TRUE(host.IsOpen());
    EXPECT_EQ(host.Read(), 0x13);
    for (const Bytes& bytes : SingleByteDownload()) {
        EXPECT_EQ(host.Exchange(bytes), kAcknowledgeByte);
    }
    EXPECT_EQ(sim.ReadLine(), "dialogue complete: 3 blocks accepted, mode 2, written 0000-003F");
    // The idle timeout is 10 s here, so an exit within 3 s has to come from --once.
    EXPECT_EQ(sim.WaitForExit(std::chrono::seconds(3)), 0);
}

}  // namespace
