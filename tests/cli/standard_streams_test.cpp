// z417-load started with standard streams closed or failing: nothing but the protocol reaches
// the line, a lost write on standard output is a failure, and with both streams on one file the
// lines come out in the order in which they happened.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_process.h"
#include "support/dialogue_match.h"
#include "support/sim_process.h"

namespace {

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one_byte.hex puts on the line: sync, header, data block, final header.
std::vector<unsigned char> OneByteDialogue() {
    std::vector<unsigned char> bytes = {0x80, 0x00, 0x00, 0x00, 0x00, 0x43,
                                        0x00, 0x00, 0x43, 0x02, 0x40, 0x12};
    bytes.insert(bytes.end(), 63, 0xFF);
    bytes.insert(bytes.end(), {0xAF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    return bytes;
}

void Close(int fd) {
    ::close(fd);
}

void OnDevFull(int fd) {
    const int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, fd);
    ::close(full);
}

TEST(StandardStreamsTest, ClosedStreamsPutNothingButTheProtocolOnTheLine) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<int> closed;
    } cases[] = {
        {"standard output closed", {}, {STDOUT_FILENO}},
        {"standard error closed, verbose", {"-v"}, {STDERR_FILENO}},
        {"all three closed, verbose", {"-v"}, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        const std::string capture = config.Path() + "/wire.bin";
        SimProcess board(Z417_SIM_PATH, {"--capture", capture, "--idle-timeout", "20"});
        ASSERT_FALSE(board.Device().empty());

        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-p", board.Device(), DataFile("one_byte.hex")});
        const ProcessResult r =
            RunProcess(Z417_LOAD_PATH, args, config.Path(), std::chrono::seconds(30), [&c] {
                for (int fd : c.closed) {
                    Close(fd);
                }
            });
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        // Nothing but the protocol: the dialogue, a block again where a reply came late.
        const std::string summary = board.ReadLine(5000);
        const DialogueMatch match(ReadBytes(capture), OneByteDialogue());
        EXPECT_EQ(match.Problem(), "");
        EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(),
                                                "mode 2, written 0000-003F", true),
                  "");
    }
}

TEST(StandardStreamsTest, LostWriteOnStandardOutputIsAFailure) {
    TempDir config;
    SimProcess board(Z417_SIM_PATH, {"--idle-timeout", "20"});
    ASSERT_FALSE(board.Device().empty());
    std::vector<std::vector<std::string>> cases = {
        {"--version"},
        // The reader's line goes nowhere: the download itself went through.
        {"-q", "-p", board.Device(), DataFile("one_byte.hex")},
    };
    // A machine without serial ports lists nothing on standard output, which is no failure.
    if (!RunLoader({"--list-ports"}, config.Path()).out.empty()) {
        cases.push_back({"--list-ports"});
    }
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        const ProcessResult r =
            RunProcess(Z417_LOAD_PATH, args, config.Path(), std::chrono::seconds(30),
                       [] { OnDevFull(STDOUT_FILENO); });
        EXPECT_EQ(r.status, 1);
        // The system's reason comes along when the last write is the one that failed.
        EXPECT_NE(r.err.find("z417-load: error writing to standard output"), std::string::npos)
            << r.err;
    }
}

TEST(StandardStreamsTest, BothStreamsOnOneFileKeepTheOrderOfEvents) {
    TempDir config;
    SimProcess board(Z417_SIM_PATH, {"--idle-timeout", "20"});
    ASSERT_FALSE(board.Device().empty());
    // The file is read after the handshake and before the first block: its line on standard
    // output falls between the trace lines of the two on standard error.
    const ProcessResult r = RunProcess(
        Z417_LOAD_PATH, {"-v", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path(),
        std::chrono::seconds(30), [] { ::dup2(STDOUT_FILENO, STDERR_FILENO); });
    EXPECT_EQ(r.status, 0);
    const std::size_t sync = r.out.find("-> sync byte: 80\n");
    const std::size_t loaded = r.out.find("   Loaded 1 bytes between: 0000 to 0000\n");
    const std::size_t header = r.out.find("-> header 0000:");
    const std::size_t sent = r.out.find("z417-load: sent '");
    ASSERT_NE(sync, std::string::npos) << r.out;
    ASSERT_NE(loaded, std::string::npos) << r.out;
    ASSERT_NE(header, std::string::npos) << r.out;
    ASSERT_NE(sent, std::string::npos) << r.out;
    EXPECT_LT(sync, loaded) << r.out;
    EXPECT_LT(loaded, header) << r.out;
    EXPECT_LT(header, sent) << r.out;
}

}  // namespace
