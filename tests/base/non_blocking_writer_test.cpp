// Writing to streams that nobody reads: the writer never waits, and the open description it
// shares with others keeps its flags.

#include "base/non_blocking_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/pseudo_terminal.h"
#include "base/unique_fd.h"

namespace {

enum class Stream { kPipe, kTerminal, kSocket, kFile };

struct Case {
    const char* name;
    Stream stream;
    bool fills;  // a reader that reads nothing stops taking bytes; a file never does
};

TEST(NonBlockingWriter, NeverWaitsAndLeavesTheSharedStreamAlone) {
    const Case cases[] = {
        {"a pipe", Stream::kPipe, true},
        {"a terminal", Stream::kTerminal, true},
        {"a socket", Stream::kSocket, true},
        {"a regular file", Stream::kFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUniqueFd shared;  // blocking, as a shell hands it over
        CUniqueFd reader;  // the far end, read only if the writer should wait after all
        CPseudoTerminal terminal;
        std::string filePath;
        int ends[2] = {-1, -1};
        switch (c.stream) {
            case Stream::kPipe:
                ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
                reader = CUniqueFd(ends[0]);
                shared = CUniqueFd(ends[1]);
                break;
            case Stream::kTerminal:
                ASSERT_TRUE(terminal.Open()) << terminal.Error();
                shared = CUniqueFd(
                    ::open(terminal.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
                break;
            case Stream::kSocket:
                ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
                reader = CUniqueFd(ends[0]);
                shared = CUniqueFd(ends[1]);
                break;
            case Stream::kFile: {
                std::string pattern =
                    (std::filesystem::temp_directory_path() / "z417-writer-XXXXXX").string();
                shared = CUniqueFd(::mkstemp(pattern.data()));
                filePath = pattern;
                break;
            }
        }
        ASSERT_TRUE(shared.Valid());
        const int found = ::fcntl(shared.Get(), F_GETFL);
        ASSERT_EQ(found & O_NONBLOCK, 0);

        // Should a write wait after all, the far end is read after ten seconds so that the
        // case fails instead of hanging.
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        const int drain = c.stream == Stream::kTerminal ? terminal.Master() : reader.Get();
        std::thread watchdog([&] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            while (!done && drain >= 0) {
                rescued = true;
                char buffer[65536];
                if (::read(drain, buffer, sizeof buffer) <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
        bool refused = false;
        bool flagsChanged = false;  // while the writer wrote
        std::size_t taken = 0;
        {
            CNonBlockingWriter writer(shared.Get());
            const std::string chunk(4096, 'w');
            while (!refused && taken < 8 * 1024 * 1024) {
                const ssize_t written = writer.Write(chunk);
                if (written < 0) {
                    EXPECT_EQ(errno, EAGAIN);
                    refused = true;
                } else {
                    taken += static_cast<std::size_t>(written);
                }
                flagsChanged = flagsChanged || ::fcntl(shared.Get(), F_GETFL) != found;
            }
        }
        done = true;
        watchdog.join();
        EXPECT_FALSE(rescued) << "a write waited for the reader";
        EXPECT_FALSE(flagsChanged) << "the shared description was made non-blocking";
        EXPECT_EQ(refused, c.fills);
        EXPECT_GT(taken, 0u);
        EXPECT_EQ(::fcntl(shared.Get(), F_GETFL), found);
        if (!filePath.empty()) {
            EXPECT_EQ(std::filesystem::file_size(filePath), taken);
            std::filesystem::remove(filePath);
        }
    }
}

}  // namespace
