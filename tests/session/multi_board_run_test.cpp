// Several boards at once over simulated boards in the test's own process: every board's ending
// and record, the reader's text once, a stop that reaches every board, and a board whose thread
// cannot start.

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "base/unique_fd.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_port_problem_wording.h"
#include "in_process_boards.h"
#include "session/board_report.h"
#include "session/multi_board_run.h"
#include "support/hex_fixture.h"

namespace {

// The words for the ports' problems that these boards' messages use.
const FakePortProblemWording kWording;

BoardRunJob Job(std::initializer_list<int> addresses) {
    CHexImage image;
    for (const int address : addresses) {
        image.m_memory[address] = 0x12;
    }
    BoardRunJob job;
    job.plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    job.file = {"prog.hex", "/work/prog.hex", 26, "ab12"};
    job.readerText = "   Loaded 1 bytes between: 0000 to 0000\n";
    job.baudRate = 57600;
    return job;
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = hexfixture::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(MultiBoardRun, EveryBoardEndsOnItsOwnAndIsRecordedOnce) {
    InProcessBoards boards;
    CBootTarget& good = boards.Plug("a");
    CBootTarget::Options silent;
    silent.silent = true;
    boards.Plug("b", silent);
    CBootTarget::Options wrongAck;
    wrongAck.syncReply = 0x12;
    boards.Plug("c", wrongAck);
    CBootTarget& alsoGood = boards.Plug("d");
    // "e" has no board: its port leads to no device.
    hexfixture::TempDir dir;
    CBoardReport report;
    std::string reason;
    ASSERT_TRUE(report.Open(dir.File("boards.csv"), reason)) << reason;

    BoardRunJob job = Job({0x0000});
    job.run = {"run-1", "station-7", "=op", "1.2.3"};
    RecordingRunObserver observer;
    CMultiBoardRun run(job, boards.Ports(), kWording, observer, &report);
    run.Run({"a", "b", "c", "d", "e"}, -1);

    EXPECT_EQ(observer.ports, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    std::vector<std::string> endings;
    for (const BoardResult& result : run.Results()) {
        endings.push_back(result.port + " " + COutcomeTable::Name(result.outcome.end));
    }
    EXPECT_EQ(endings, (std::vector<std::string>{"a success", "b no-answer", "c wrong-acknowledge",
                                                 "d success", "e open-failed"}));
    EXPECT_FALSE(run.Stopped());
    EXPECT_TRUE(run.ReportFailure().empty());
    EXPECT_EQ(good.Ram()[0], 0x12);
    EXPECT_EQ(alsoGood.Ram()[0], 0x12);
    // The reader's text once, however many boards answered.
    EXPECT_EQ(observer.readerTexts, std::vector<std::string>{job.readerText});

    const std::vector<std::string> records = Lines(ReadText(dir.File("boards.csv")));
    ASSERT_EQ(records.size(), 6u);
    for (const std::string& ending : endings) {
        const std::string port = ending.substr(0, ending.find(' '));
        const std::string outcome = ending.substr(ending.find(' ') + 1);
        const auto found = std::count_if(records.begin(), records.end(), [&](const auto& line) {
            return line.find("," + port + ",SN" + port +
                             ",prog.hex,/work/prog.hex,26,ab12,SRAM,57600," + outcome + ",") !=
                   std::string::npos;
        });
        EXPECT_EQ(found, 1) << ending;
    }
    // Every board of the run carries the run's facts, the operator's name as a text cell.
    for (std::size_t i = 1; i < records.size(); ++i) {
        EXPECT_NE(records[i].find(",run-1,station-7,'=op,1.2.3,"), std::string::npos) << records[i];
    }
}

// Stops the run through its descriptor once every board has reached an address, and holds each
// board there until the run has taken the stop, so that all of them meet it at the same block.
class StopAtAddress : public RecordingRunObserver {
public:
    StopAtAddress(int stopFd, int address, int boards)
        : m_stopFd(stopFd), m_address(address), m_boards(boards) {}
    void SetRun(const CMultiBoardRun* run) { m_run = run; }

    void BoardEvent(int board, const SessionEvent& event) override {
        RecordingRunObserver::BoardEvent(board, event);
        const auto* moved = std::get_if<ProgressMoved>(&event);
        if (moved == nullptr || moved->position < m_address || m_held[board].exchange(true)) {
            return;
        }
        if (++m_arrived == m_boards) {
            const std::uint64_t one = 1;
            ASSERT_EQ(::write(m_stopFd, &one, sizeof one), 8);
        }
        for (int i = 0; i < 500 && !m_run->Stopped(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    int m_stopFd;
    int m_address;
    int m_boards;
    const CMultiBoardRun* m_run = nullptr;
    std::atomic<int> m_arrived{0};
    std::atomic<bool> m_held[3] = {};
};

TEST(MultiBoardRun, StopEndsEveryBoardAtItsNextBlockAndEachIsRecorded) {
    InProcessBoards boards;
    std::vector<CBootTarget*> targets = {&boards.Plug("a"), &boards.Plug("b"), &boards.Plug("c")};
    hexfixture::TempDir dir;
    CBoardReport report;
    std::string reason;
    ASSERT_TRUE(report.Open(dir.File("boards.jsonl"), reason)) << reason;
    const CUniqueFd stop(::eventfd(0, EFD_CLOEXEC));
    const BoardRunJob job = Job({0x0000, 0x0100, 0x0200});
    StopAtAddress observer(stop.Get(), 0x0100, 3);
    CMultiBoardRun run(job, boards.Ports(), kWording, observer, &report);
    observer.SetRun(&run);
    run.Run({"a", "b", "c"}, stop.Get());

    EXPECT_TRUE(run.Stopped());
    for (const BoardResult& result : run.Results()) {
        SCOPED_TRACE(result.port);
        EXPECT_EQ(result.outcome.end, TransferEnd::kInterrupted);
        EXPECT_NE(result.messages.reason.find("header 0100"), std::string::npos);
    }
    for (CBootTarget* target : targets) {
        EXPECT_EQ(target->AcceptedBlocks(), 2u) << "the first run only";
    }
    // One record per board, each interrupted.
    const std::vector<std::string> records = Lines(ReadText(dir.File("boards.jsonl")));
    ASSERT_EQ(records.size(), 3u);
    for (const char* port : {"a", "b", "c"}) {
        const auto found = std::count_if(records.begin(), records.end(), [&](const auto& line) {
            return line.find(std::string("\"port\":\"") + port + "\"") != std::string::npos &&
                   line.find("\"outcome\":\"interrupted\"") != std::string::npos;
        });
        EXPECT_EQ(found, 1) << port;
    }
}

TEST(MultiBoardRun, BoardWhoseThreadCannotStartFailsAloneWithItsRecord) {
    InProcessBoards boards;
    boards.Plug("a");
    boards.Plug("b");
    boards.Plug("c");
    BoardPorts ports = boards.Ports();
    int starts = 0;
    ports.startThread = [&starts](std::function<void()> body) {
        if (++starts == 2) {
            throw std::system_error(EAGAIN, std::generic_category(), "thread");
        }
        return std::thread(std::move(body));
    };
    hexfixture::TempDir dir;
    CBoardReport report;
    std::string reason;
    ASSERT_TRUE(report.Open(dir.File("boards.csv"), reason)) << reason;
    const BoardRunJob job = Job({0x0000});
    RecordingRunObserver observer;
    CMultiBoardRun run(job, ports, kWording, observer, &report);
    run.Run({"a", "b", "c"}, -1);

    ASSERT_EQ(run.Results().size(), 3u);
    EXPECT_TRUE(run.Results()[0].Succeeded());
    EXPECT_EQ(run.Results()[1].outcome.end, TransferEnd::kNotStarted);
    EXPECT_EQ(run.Results()[1].port, "b");
    EXPECT_TRUE(run.Results()[2].Succeeded());
    // The display hears of it like of any board's end.
    EXPECT_EQ(observer.Endings().size(), 3u);
    const std::string records = ReadText(dir.File("boards.csv"));
    EXPECT_NE(records.find(",b,SNb,prog.hex,/work/prog.hex,26,ab12,SRAM,57600,not-started,the "
                           "download could not be started: Resource temporarily unavailable.,0,0,"),
              std::string::npos)
        << records;
}

}  // namespace
