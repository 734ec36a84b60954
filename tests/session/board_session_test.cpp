// One board's session over the in-process line to a simulated board: the result and the record
// of each ending, the order of prompts and bar, and a stop on request.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stop_token>
#include <string>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_session_observer.h"
#include "session/board_session.h"
#include "sim/boot_target.h"
#include "sim/boot_target_link.h"

namespace {

const std::string kDevice = "/dev/sim-a";

// The image of the given bytes at the given addresses, planned for SRAM.
CDownloadPlan PlanOf(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    CHexImage image;
    for (const auto& [address, value] : bytes) {
        image.m_memory[address] = value;
    }
    return CDownloadPlan::Make(image, kSramDestination, kBlockSize);
}

BoardResult RunSession(IByteLink& link, ISessionObserver& observer, const CDownloadPlan& plan,
                       std::stop_token stop = {}) {
    BoardSessionOptions options;
    options.port = "sim-a";
    options.baudRate = 57600;
    options.stop = std::move(stop);
    return CBoardSession(link, options, FakePortProblemWording(), observer).Run([&plan] {
        return std::optional(plan);
    });
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) - events.begin();
}

TEST(BoardSession, SuccessGivesTheResultTheEventsAndTheRecord) {
    CBootTarget target;
    CBootTargetLink link(&target, kDevice);
    RecordingSessionObserver observer;
    const CDownloadPlan plan = PlanOf({{0x0000, 0x12}});
    const BoardResult result = RunSession(link, observer, plan);

    ASSERT_TRUE(result.Succeeded());
    EXPECT_EQ(result.port, "sim-a");
    EXPECT_EQ(result.devicePath, kDevice);
    EXPECT_EQ(result.wireBytes, plan.WireBytes());
    EXPECT_EQ(result.transmissions, 3);
    EXPECT_FALSE(result.messages.box);
    EXPECT_TRUE(result.messages.reason.empty());
    EXPECT_LE(result.started, result.ended);
    EXPECT_EQ(target.AcceptedBlocks(), 3u);
    EXPECT_EQ(target.Ram()[0], 0x12);
    EXPECT_EQ(target.Mode(), 2);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.BaudRate(), 57600u);

    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"started sim-a", "show", "hide", "finished"}));
    // Every scanned address but the 63 the run carries past its start, and the final header's.
    ASSERT_EQ(observer.positions.size(), 8192u - 63u + 1u);
    EXPECT_EQ(observer.positions.back(), kProgressTop);
    ASSERT_EQ(observer.results.size(), 1u);
    EXPECT_EQ(observer.results[0].wireBytes, result.wireBytes);

    const ReportRun run{"run-1", "station-7", "kim", "1.2.3"};
    const BoardRecord record =
        CBoardSession::Record(result, {"one_byte.hex", "/work/one_byte.hex", 26, "b9ce"},
                              plan.Destination(), "A50285BI", run);
    EXPECT_EQ(record.run.runId, "run-1");
    EXPECT_EQ(record.run.operatorName, "kim");
    EXPECT_EQ(record.filePath, "/work/one_byte.hex");
    EXPECT_EQ(record.transmissions, result.transmissions);
    EXPECT_EQ(record.port, kDevice);
    EXPECT_EQ(record.serialNumber, "A50285BI");
    EXPECT_EQ(record.file, "one_byte.hex");
    EXPECT_EQ(record.fileSize, 26u);
    EXPECT_EQ(record.sha256, "b9ce");
    EXPECT_EQ(record.destination, "SRAM");
    EXPECT_EQ(record.baudRate, 57600);
    EXPECT_EQ(record.outcome, "success");
    EXPECT_EQ(record.reason, "");
    EXPECT_EQ(record.wireBytes, 88u);
}

// The reset asked for goes into the board's record and the report's lines, whether it was
// made or failed, and with it what the lines were to do after the download when that was not
// the line's own hang-up.
TEST(BoardSession, TheResetAskedForIsRecorded) {
    using After = ResetChoice::After;
    struct Case {
        const char* name;
        ResetChoice::Line line;
        const char* command;
        After after;
        const char* outcome;
        const char* described;
    };
    const Case cases[] = {
        {"none", ResetChoice::Line::kNone, "", After::kHangUp, "success", "none"},
        {"a pulse", ResetChoice::Line::kRts, "", After::kHangUp, "success",
         "rts pulse 1 ms (assert)"},
        {"a pulse and a command", ResetChoice::Line::kDtr, "true", After::kHangUp, "success",
         "dtr pulse 1 ms (assert), then command 'true'"},
        {"a command that fails", ResetChoice::Line::kNone, "exit 2", After::kHangUp, "reset-failed",
         "command 'exit 2'"},
        {"no reset, the lines left after it", ResetChoice::Line::kNone, "", After::kLeave,
         "success", "none, after: leave"},
        {"a pulse, and once more after it", ResetChoice::Line::kRts, "", After::kReset, "success",
         "rts pulse 1 ms (assert), after: reset"},
        {"a command that fails, the lines to be left", ResetChoice::Line::kNone, "exit 2",
         After::kLeave, "reset-failed", "command 'exit 2', after: leave"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBootTarget target;
        CBootTargetLink link(&target, kDevice);
        RecordingSessionObserver observer;
        const CDownloadPlan plan = PlanOf({{0x0000, 0x12}});
        BoardSessionOptions options;
        options.port = "sim-a";
        options.reset.line = c.line;
        options.reset.widthMs = 1;
        options.reset.command = c.command;
        options.reset.after = c.after;
        const BoardResult result =
            CBoardSession(link, options, FakePortProblemWording(), observer).Run([&plan] {
                return std::optional(plan);
            });
        EXPECT_EQ(target.AcceptedBlocks(), std::string(c.outcome) == "success" ? 3u : 0u);
        const BoardRecord record = CBoardSession::Record(
            result, {"one_byte.hex", "/work/one_byte.hex", 26, "b9ce"}, plan.Destination(), "", {});
        EXPECT_EQ(record.outcome, c.outcome);
        EXPECT_EQ(record.reset, c.described);
        const std::string csv = CBoardReport::CsvLine(record);
        const std::string quoted = std::string(c.described).find(',') != std::string::npos
                                       ? "\"" + std::string(c.described) + "\""
                                       : std::string(c.described);
        EXPECT_EQ(csv.substr(csv.size() - quoted.size() - 2), "," + quoted + "\n") << csv;
        const std::string json = CBoardReport::JsonLine(record);
        EXPECT_NE(json.find(",\"reset\":\"" + std::string(c.described) + "\"}\n"),
                  std::string::npos)
            << json;
    }
}

TEST(BoardSession, EachFailureAsksItsBoxWhileTheBarIsUpAndRecordsItsEnding) {
    struct Case {
        const char* name;
        bool board;  // false: the port leads to no device
        CBootTarget::Options target;
        const char* box;
        const char* outcome;
        const char* reason;  // part of the reason line
        int transmissions;
    };
    CBootTarget::Options silent;
    silent.silent = true;
    CBootTarget::Options wrongAck;
    wrongAck.syncReply = 0x12;
    CBootTarget::Options ignoring;
    ignoring.ignoredBlocks[2] = kTransmissionLimit;
    CBootTarget::Options hangingUp;
    hangingUp.hangUpAfter = 1;
    const Case cases[] = {
        {"no device", false, {}, "Cannot open Communication Port.", "open-failed", "", 0},
        {"silent", true, silent, "Timeout on getting Response.", "no-answer",
         "no reply to the sync byte on /dev/sim-a within 100 ms.", 0},
        {"wrong acknowledge", true, wrongAck, "Wrong acknowledge byte received.",
         "wrong-acknowledge", "the target answered 12 instead of 55", 0},
        {"data block ignored", true, ignoring, "Data trasmission failed.", "block-failed",
         "the target accepted none of 17 transmissions of the data block 0000-003F.", 18},
        {"board hangs up", true, hangingUp, "Data trasmission failed.", "block-failed",
         "the device went away while the data block 0000-003F was sent", 2},
    };
    const CDownloadPlan plan = PlanOf({{0x0000, 0x12}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBootTarget target(c.target);
        CBootTargetLink link(c.board ? &target : nullptr, kDevice);
        RecordingSessionObserver observer;
        const BoardResult result = RunSession(link, observer, plan);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.transmissions, c.transmissions);
        ASSERT_EQ(observer.prompts.size(), 1u);
        EXPECT_EQ(observer.prompts[0].kind, SessionPrompt::Kind::kFailureBox);
        EXPECT_EQ(observer.prompts[0].message.text.rfind(c.box, 0), 0u);
        EXPECT_EQ(observer.prompts[0].details, result.messages.reason);
        EXPECT_LT(IndexOf(observer.events, "ask:" + observer.prompts[0].message.text),
                  IndexOf(observer.events, "hide"));
        EXPECT_EQ(observer.events.back(), "finished");
        EXPECT_FALSE(link.IsOpen());
        const BoardRecord record = CBoardSession::Record(result, {}, kSramDestination, "", {});
        EXPECT_EQ(record.outcome, c.outcome);
        EXPECT_NE(record.reason.find(c.reason), std::string::npos) << record.reason;
        EXPECT_FALSE(record.reason.empty());
    }
}

// Asks for a stop as soon as the bar reaches an address.
class StoppingObserver : public RecordingSessionObserver {
public:
    StoppingObserver(std::stop_source& stop, int at) : m_stop(stop), m_at(at) {}
    void Notify(const SessionEvent& event) override {
        RecordingSessionObserver::Notify(event);
        const auto* moved = std::get_if<ProgressMoved>(&event);
        if (moved != nullptr && moved->position >= m_at) {
            m_stop.request_stop();
        }
    }

private:
    std::stop_source& m_stop;
    int m_at;
};

TEST(BoardSession, StopEndsTheSessionBeforeTheNextBlockAndIsRecorded) {
    CBootTarget target;
    CBootTargetLink link(&target, kDevice);
    std::stop_source stop;
    StoppingObserver observer(stop, 0x0100);
    const CDownloadPlan plan = PlanOf({{0x0000, 1}, {0x0100, 2}, {0x0200, 3}});
    const BoardResult result = RunSession(link, observer, plan, stop.get_token());
    EXPECT_EQ(result.outcome.end, TransferEnd::kInterrupted);
    EXPECT_EQ(target.AcceptedBlocks(), 2u) << "the first run only";
    EXPECT_EQ(target.Ram()[0x0100], 0xFF);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(observer.prompts.empty());
    const std::vector<std::string> tail(observer.events.end() - 2, observer.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"hide", "finished"}));
    const BoardRecord record = CBoardSession::Record(result, {}, kSramDestination, "", {});
    EXPECT_EQ(record.outcome, "interrupted");
    EXPECT_NE(record.reason.find("header 0100"), std::string::npos) << record.reason;
}

TEST(BoardSession, BoardThatCouldNotStartHasAFailedRecordWithTheReason) {
    const BoardResult result =
        CBoardSession::NotStarted("sim-b", 9600, EAGAIN, FakePortProblemWording());
    EXPECT_FALSE(result.Succeeded());
    const BoardRecord record = CBoardSession::Record(result, {}, kSramDestination, "", {});
    EXPECT_EQ(record.port, "sim-b");
    EXPECT_EQ(record.outcome, "not-started");
    EXPECT_EQ(record.reason,
              "the download could not be started: Resource temporarily unavailable.");
}

}  // namespace
