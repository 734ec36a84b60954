#include <gtest/gtest.h>

#include <sys/file.h>

#include <fstream>
#include <iterator>

#include "cli_process.h"
#include "simulated_board.h"
#include "support/dialogue_match.h"
#include "support/flat_json.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DownloadTest, SingleByteReachesTheBoardByteForByte) {
    TempDir config;
    const std::string capture = config.Path() + "/wire.bin";
    SimulatedBoard board({"--once", "--capture", capture});
    ASSERT_FALSE(board.Device().empty());

    const ProcessResult r =
        RunLoader({"-p", board.Device(), "-b", "19200", DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "   Loaded 1 bytes between: 0000 to 0000\n");
    EXPECT_TRUE(Contains(r.err, "z417-load: sent '" + DataFile("one_byte.hex") + "' to SRAM"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "\r")) << "no progress bar when stderr is not a terminal";
    const std::string summary = board.ReadLine();

    std::vector<unsigned char> expected = {0x80, 0x00, 0x00, 0x00, 0x00, 0x43,
                                           0x00, 0x00, 0x43, 0x02, 0x40, 0x12};
    expected.insert(expected.end(), 63, 0xFF);
    expected.insert(expected.end(), {0xAF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
    // A block may have gone twice after a late reply; nothing else may differ.
    const DialogueMatch match(ReadBytes(capture), expected);
    EXPECT_EQ(match.Problem(), "");
    EXPECT_EQ(DialogueMatch::SummaryProblem(summary, match.AcceptedBlocks(),
                                            "mode 2, written 0000-003F", true),
              "");
}

TEST(DownloadTest, QuietSuccessPrintsNothingOnStandardError) {
    TempDir config;
    SimulatedBoard board({"--once"});
    const ProcessResult r =
        RunLoader({"-q", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(DownloadTest, VerboseTracesEveryBlockReplyAndRepeat) {
    TempDir config;
    // The data block goes unanswered twice, so it is sent three times.
    SimulatedBoard board({"--once", "--ignore-block", "2:2"});
    const ProcessResult r =
        RunLoader({"-v", "-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The header's answer may come late on a busy machine, and the header go again: its answer
    // is looked for after its last transmission.
    for (const char* line :
         {"low-latency mode: ", "<- nothing (stray-byte read, discarded)\n",
          "-> sync byte: 80\n<- 55\n", "-> header 0000: 00 00 00 00 43 00 00 43\n",
          "00 00 00 00 43 00 00 43\n<- 55\n", "-> data block 0000-003F: 02 40 12",
          "-> data block 0000-003F, 3rd time: 02 40 12",
          "-> final header: 00 02 00 00 00 00 00 02\n"}) {
        EXPECT_TRUE(Contains(r.err, line)) << line << "\n--- stderr:\n" << r.err;
    }
    // No fourth time after the third was answered.
    const std::size_t third = r.err.find(", 3rd time: ");
    const std::size_t reply = r.err.find("\n<- ", third);
    if (reply != std::string::npos && r.err.compare(reply, 6, "\n<- 55") == 0) {
        EXPECT_FALSE(Contains(r.err, "4th time")) << r.err;
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> board;  // nullptr-like: empty name means no board
    std::string port;                // used when there is no board
    const char* message;
    const char* reason;
};

TEST(DownloadTest, EachFailureShowsItsMessageThenTheReasonAndExitsOne) {
    const FailureCase cases[] = {
        {"silent board",
         {"--silent"},
         "",
         "Timeout: Timeout on getting Response. Please press reset on hardware \nand ensure that "
         "you have connected the hardware. Check setup.\n",
         "no reply to the sync byte"},
        {"wrong acknowledge",
         {"--wrong-ack", "0x12"},
         "",
         "Achnowledge: Wrong acknowledge byte received.\n",
         "the target answered 12 instead of 55"},
        {"board stops answering",
         {"--stop-after", "1"},
         "",
         "Error: Data trasmission failed.\n",
         "the target accepted none of 17 transmissions of the data block 0000-003F"},
        {"no such device",
         {},
         "/dev/z417-no-such-port",
         "Error: Cannot open Communication Port.\nPort probably occupied. Watch out for other "
         "applications.\n",
         "there is no device /dev/z417-no-such-port; 'z417-load --list-ports'"},
        {"not a serial device",
         {},
         "/dev/null",
         "Error: GetCommState Error\nError: Cannot Configure Communication Port\n",
         "/dev/null is not a serial device."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir config;
        // A board that answers may still answer the sync byte later than the loader's 100 ms on
        // a busy machine, and that run ends as a silent board: such a run is tried again on a
        // fresh board, so the row checks the ending it is about.
        const bool answers = !c.board.empty() && c.board.front() != "--silent";
        ProcessResult r;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::unique_ptr<SimulatedBoard> board;
            std::string port = c.port;
            if (!c.board.empty()) {
                board = std::make_unique<SimulatedBoard>(c.board);
                port = board->Device();
            }
            r = RunLoader({"-p", port, DataFile("one_byte.hex")}, config.Path());
            if (!answers || !Contains(r.err, "no reply to the sync byte")) {
                break;
            }
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(Contains(r.err, std::string(c.message) + "z417-load: " + c.reason)) << r.err;
    }
}

// --json gives a script the download's record as one JSON object on standard output, whatever
// the download came to; the reader's lines then go to standard error with the rest.
TEST(DownloadTest, JsonPutsTheDownloadsRecordAloneOnStandardOutput) {
    TempDir config;
    SimulatedBoard board({});
    ASSERT_FALSE(board.Device().empty());
    const struct {
        const char* name;
        std::string port;
        int status;
        const char* outcome;
    } cases[] = {
        {"loaded", board.Device(), 0, "success"},
        {"no such port", "/dev/z417-no-such-port", 1, "open-failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r =
            RunLoader({"--json", "-p", c.port, DataFile("one_byte.hex")}, config.Path());
        EXPECT_EQ(r.status, c.status) << r.err;
        ASSERT_FALSE(r.out.empty()) << r.err;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
        const auto record = FlatJson::Parse(r.out.substr(0, r.out.size() - 1));
        ASSERT_TRUE(record) << r.out;
        EXPECT_EQ(record->at("outcome"), c.outcome);
        EXPECT_EQ(record->at("port"), c.port);
        EXPECT_EQ(record->at("file"), DataFile("one_byte.hex"));
        EXPECT_EQ(record->at("sha256"),
                  "b9cee5aeabc55c581c004d7119634e559f3e48ff64921f18ab39134f84f40c38");
        EXPECT_EQ(record->at("reason").empty(), c.status == 0) << r.out;
        // The reader's lines come once the board has answered, as without --json.
        EXPECT_EQ(Contains(r.err, "   Loaded 1 bytes between: 0000 to 0000\n"), c.status == 0)
            << r.err;
    }
    // Nothing else can share standard output with it, and a dry run has no record.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "-n"},
                                                 {"--json", "--monitor", "-p", "a"},
                                                 {"--json", "--ports", "a,b"},
                                                 {"--json", "--report", "r.jsonl", "-p", "a"}}) {
        std::vector<std::string> all = args;
        all.push_back(DataFile("one_byte.hex"));
        const ProcessResult r = RunLoader(all, config.Path());
        EXPECT_EQ(r.status, 2) << args[1] << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "--json")) << r.err;
    }
}

TEST(DownloadTest, BusyPortNamesTheProcessThatHoldsIt) {
    TempDir config;
    SimulatedBoard board({});
    const int held = ::open(board.Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ProcessResult r =
        RunLoader({"-p", board.Device(), DataFile("one_byte.hex")}, config.Path());
    ::close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Cannot open Communication Port.")) << r.err;
    EXPECT_TRUE(Contains(r.err, "is in use by process " + std::to_string(::getpid()) + " ("))
        << r.err;
}

TEST(DownloadTest, FileThatCannotBeOpenedFailsBeforeThePortIsTouched) {
    TempDir config;
    const std::string missing = config.Path() + "/missing.hex";
    const ProcessResult r = RunLoader({"-p", "/dev/z417-no-such-port", missing}, config.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "Can't open file '" + missing + "' for reading.\n")) << r.err;
    EXPECT_FALSE(Contains(r.err, "Communication Port")) << r.err;
}

TEST(DownloadTest, TruncationWarningAlsoComesWithARealDownload) {
    TempDir config;
    SimulatedBoard board({"--once"});
    const ProcessResult r =
        RunLoader({"-p", board.Device(), DataFile("at_2040.hex")}, config.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "never sends:\n  2040-2040")) << r.err;
}

}  // namespace
