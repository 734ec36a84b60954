// The reset before the sync byte: the modem line's changes and pauses in their exact order
// between the line's set-up and the stray-byte read, the command after the pulse, and a reset
// that fails or is stopped sending nothing at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/outcome_table.h"
#include "download/protocol.h"
#include "download/transfer.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/fake_serial_port.h"
#include "fakes/recording_user_interface.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

CDownloadPlan OneBytePlan() {
    CHexImage image;
    image.m_memory[0] = 0x12;
    return CDownloadPlan::Make(image, kSramDestination, kBlockSize);
}

// A port whose target acknowledges everything, every call, pause and command in one list.
struct Rig {
    RecordingUserInterface ui;
    FakeSerialPort port{&ui.events};
    CTransfer transfer{port, ui};
    std::vector<std::string> commands;
    ShellCommandEnd commandEnd{ShellCommandEnd::Kind::kExited, 0};

    explicit Rig(const ResetChoice& reset) {
        port.recordReads = true;
        port.onWrite = [this](const Bytes&) { port.replies.push_back(kAcknowledgeByte); };
        transfer.SetReset(reset);
        transfer.SetResetTools(
            [this](const std::string& command, std::chrono::milliseconds timeout, std::stop_token) {
                ui.events.push_back("command " + command + " within " +
                                    std::to_string(timeout.count()));
                return commandEnd;
            },
            [this](std::chrono::milliseconds time) {
                ui.events.push_back("pause " + std::to_string(time.count()));
            });
    }

    TransferOutcome Run() {
        const CDownloadPlan plan = OneBytePlan();
        return transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
    }

    // The events from the line's set-up up to the sync byte's write. What the board said before
    // or during its reset is dropped after the reset, just before the stray-byte read.
    Events UpToSync() const {
        Events events;
        bool started = false;
        for (const std::string& event : ui.events) {
            started = started || event == "timeouts";
            if (started) {
                events.push_back(event);
            }
            if (event == "write") {
                break;
            }
        }
        return events;
    }
};

TEST(Reset, PulseAndCommandComeInOrderBeforeTheStrayReadAndTheSyncByte) {
    struct Case {
        const char* name;
        ResetChoice::Line line;
        ResetChoice::Polarity polarity;
        std::uint32_t widthMs;
        const char* command;
        Events expected;
    };
    const Case cases[] = {
        {"no reset",
         ResetChoice::Line::kNone,
         ResetChoice::Polarity::kAssert,
         100,
         "",
         {"timeouts", "sole use", "discard", "read", "write"}},
        {"DTR asserted for the pulse",
         ResetChoice::Line::kDtr,
         ResetChoice::Polarity::kAssert,
         100,
         "",
         {"timeouts", "sole use", "dtr off", "dtr on", "pause 100", "dtr off", "pause 100",
          "discard", "read", "write"}},
        {"DTR cleared for the pulse",
         ResetChoice::Line::kDtr,
         ResetChoice::Polarity::kClear,
         250,
         "",
         {"timeouts", "sole use", "dtr on", "dtr off", "pause 250", "dtr on", "pause 250",
          "discard", "read", "write"}},
        {"RTS asserted for the pulse",
         ResetChoice::Line::kRts,
         ResetChoice::Polarity::kAssert,
         20,
         "",
         {"timeouts", "sole use", "rts off", "rts on", "pause 20", "rts off", "pause 20", "discard",
          "read", "write"}},
        {"a command alone",
         ResetChoice::Line::kNone,
         ResetChoice::Polarity::kAssert,
         100,
         "relay 1",
         {"timeouts", "sole use", "command relay 1 within 5000", "discard", "read", "write"}},
        {"the pulse, then the command",
         ResetChoice::Line::kRts,
         ResetChoice::Polarity::kClear,
         50,
         "relay 2",
         {"timeouts", "sole use", "rts on", "rts off", "pause 50", "rts on", "pause 50",
          "command relay 2 within 5000", "discard", "read", "write"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChoice reset;
        reset.line = c.line;
        reset.polarity = c.polarity;
        reset.widthMs = c.widthMs;
        reset.command = c.command;
        Rig rig(reset);
        rig.port.recordSoleUse = true;
        const TransferOutcome outcome = rig.Run();
        EXPECT_EQ(outcome.end, TransferEnd::kSuccess);
        EXPECT_EQ(rig.UpToSync(), c.expected);
        ASSERT_FALSE(rig.port.written.empty());
        EXPECT_EQ(rig.port.written.front(), Bytes{kSyncByte});
        EXPECT_EQ(outcome.reset.Describe(), reset.Describe());
    }
}

TEST(Reset, LineSetUpPutsTheResetLineAtItsIdleLevelAtOnce) {
    // Set up at any other level first, the line would reset the board before its pulse. The line
    // not chosen keeps the fixed level (DTR on, RTS off).
    struct Case {
        const char* name;
        ResetChoice::Line line;
        ResetChoice::Polarity polarity;
        FakeSerialPort::Lines expected;
    };
    const Case cases[] = {
        {"no reset", ResetChoice::Line::kNone, ResetChoice::Polarity::kClear, {true, false}},
        {"DTR asserted", ResetChoice::Line::kDtr, ResetChoice::Polarity::kAssert, {false, false}},
        {"DTR cleared", ResetChoice::Line::kDtr, ResetChoice::Polarity::kClear, {true, false}},
        {"RTS asserted", ResetChoice::Line::kRts, ResetChoice::Polarity::kAssert, {true, false}},
        {"RTS cleared", ResetChoice::Line::kRts, ResetChoice::Polarity::kClear, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChoice reset;
        reset.line = c.line;
        reset.polarity = c.polarity;
        reset.widthMs = 40;
        Rig rig(reset);
        rig.port.configuredLines = {!c.expected.dtrOn, !c.expected.rtsOn};
        EXPECT_EQ(rig.Run().end, TransferEnd::kSuccess);
        EXPECT_EQ(rig.port.configuredLines, c.expected);
    }
}

TEST(Reset, AFailedResetSendsNothingAndSaysWhy) {
    struct Case {
        const char* name;
        ResetChoice::Line line;
        int modemLineError;
        ShellCommandEnd commandEnd;
        Events expected;  // from the line's set-up on
        const char* reason;
    };
    using Kind = ShellCommandEnd::Kind;
    const Case cases[] = {
        {"the command exits with a status",
         ResetChoice::Line::kNone,
         0,
         {Kind::kExited, 3},
         {"timeouts", "command relay within 2500", "hide", "close"},
         "the reset command 'relay' exited with status 3; nothing was sent."},
        {"the command is not there",
         ResetChoice::Line::kNone,
         0,
         {Kind::kExited, 127},
         {"timeouts", "command relay within 2500", "hide", "close"},
         "the reset command 'relay' exited with status 127 (the shell found no such command); "
         "nothing was sent."},
        {"the command is killed",
         ResetChoice::Line::kNone,
         0,
         {Kind::kSignalled, 9},
         {"timeouts", "command relay within 2500", "hide", "close"},
         "the reset command 'relay' was ended by signal 9; nothing was sent."},
        {"the command takes too long",
         ResetChoice::Line::kNone,
         0,
         {Kind::kTimedOut, 0},
         {"timeouts", "command relay within 2500", "hide", "close"},
         "the reset command 'relay' did not end within 2.5 s; nothing was sent."},
        {"the line cannot be set",
         ResetChoice::Line::kDtr,
         ENOTTY,
         {Kind::kExited, 0},
         {"timeouts", "dtr off", "hide", "close"},
         "/dev/fake: cannot set DTR to reset the board (Inappropriate ioctl for device); nothing "
         "was sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChoice reset;
        reset.line = c.line;
        reset.command = "relay";
        reset.timeoutMs = 2500;
        Rig rig(reset);
        rig.port.modemLineError = c.modemLineError;
        rig.commandEnd = c.commandEnd;
        const CDownloadPlan plan = OneBytePlan();
        const TransferOutcome outcome =
            rig.transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
        const bool notified = !rig.ui.failed.empty();
        EXPECT_EQ(outcome.end, TransferEnd::kResetFailed);
        EXPECT_TRUE(rig.port.written.empty()) << "nothing reaches the line";
        EXPECT_EQ(rig.port.readCount, 0) << "not even the stray-byte read";
        EXPECT_EQ(rig.UpToSync(), c.expected);
        EXPECT_TRUE(notified);
        EXPECT_EQ(rig.port.releases, 1);
        EXPECT_STREQ(COutcomeTable::Name(outcome.end), "reset-failed");
        const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
        ASSERT_TRUE(messages.box);
        EXPECT_EQ(messages.box->text, "Cannot reset the board.");
        EXPECT_EQ(messages.reason, c.reason);
    }
}

// A device another program holds is found out before the reset touches a modem line or runs its
// command (which may open the port itself), or, without a reset, before the sync byte: the
// download ends as an open that finds the device held, with nothing sent.
TEST(Reset, AHeldDeviceIsRefusedBeforeTheResetAndTheSyncByte) {
    struct Case {
        const char* name;
        ResetChoice::Line line;
        const char* command;
        Events expected;  // from the line's set-up on
    };
    const Case cases[] = {
        {"no reset", ResetChoice::Line::kNone, "", {"timeouts", "sole use", "close", "hide"}},
        {"a pulse", ResetChoice::Line::kDtr, "", {"timeouts", "sole use", "close", "hide"}},
        {"a command", ResetChoice::Line::kNone, "relay", {"timeouts", "sole use", "close", "hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChoice reset;
        reset.line = c.line;
        reset.command = c.command;
        Rig rig(reset);
        rig.port.recordSoleUse = true;
        rig.port.heldBy = 4242;
        // Bytes the other program has not read yet stay for it.
        rig.port.replies = {0x41, 0x42, 0x43};
        const CDownloadPlan plan = OneBytePlan();
        const TransferOutcome outcome =
            rig.transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
        const bool notified = !rig.ui.failed.empty();
        EXPECT_EQ(outcome.end, TransferEnd::kOpenFailed);
        EXPECT_EQ(outcome.link.failure, LinkFailure::kOpen);
        EXPECT_EQ(outcome.link.error, EBUSY);
        EXPECT_TRUE(rig.port.written.empty()) << "nothing reaches the line";
        EXPECT_TRUE(rig.port.discarded.empty()) << "the holder's input was dropped";
        EXPECT_EQ(rig.port.replies.size(), 3u) << "the holder's input was read";
        EXPECT_EQ(rig.UpToSync(), c.expected);
        EXPECT_TRUE(notified);
        EXPECT_EQ(rig.port.releases, 1);
        EXPECT_STREQ(COutcomeTable::Name(outcome.end), "open-failed");
    }
}

TEST(Reset, AStopDuringTheCommandEndsTheDownloadAsStoppedWithNothingSent) {
    ResetChoice reset;
    reset.command = "relay";
    Rig rig(reset);
    rig.commandEnd = {ShellCommandEnd::Kind::kStopped, 0};
    const TransferOutcome outcome = rig.Run();
    EXPECT_EQ(outcome.end, TransferEnd::kInterrupted);
    EXPECT_TRUE(rig.port.written.empty());
    EXPECT_EQ(COutcomeTable::Describe(outcome, FakePortProblemWording()).reason,
              "stopped on request before the sync byte; nothing was sent.");
}

// What the lines do after the download: as the line's settings say, kept where they are at the
// close, or the reset pulse once more to start the program and then kept, so that the close
// does not put the board back in reset. Only a download that went through changes the close: a
// failed one closes as always.
TEST(Reset, AfterTheDownloadTheLinesHangUpStayOrPulseOnlyOnSuccess) {
    using After = ResetChoice::After;
    struct Case {
        const char* name;
        After after;
        bool boardAnswers;
        Events expected;  // after the last read
    };
    const Case cases[] = {
        {"hang up, loaded", After::kHangUp, true, {"close", "hide"}},
        {"leave, loaded", After::kLeave, true, {"keep lines", "close", "hide"}},
        {"reset, loaded",
         After::kReset,
         true,
         {"rts on", "rts off", "pause 30", "rts on", "pause 30", "keep lines", "close", "hide"}},
        {"hang up, refused", After::kHangUp, false, {"close", "hide"}},
        {"leave, refused", After::kLeave, false, {"close", "hide"}},
        {"reset, refused", After::kReset, false, {"close", "hide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetChoice reset;
        reset.line = ResetChoice::Line::kRts;
        reset.polarity = ResetChoice::Polarity::kClear;
        reset.widthMs = 30;
        reset.after = c.after;
        Rig rig(reset);
        // A refusing board answers the sync byte and nothing after it.
        rig.port.onWrite = [&rig, &c](const Bytes&) {
            if (c.boardAnswers || rig.port.written.size() == 1) {
                rig.port.replies.push_back(kAcknowledgeByte);
            }
        };
        const TransferOutcome outcome = rig.Run();
        EXPECT_EQ(outcome.end, c.boardAnswers ? TransferEnd::kSuccess : TransferEnd::kBlockFailed);
        const auto lastRead = std::find(rig.ui.events.rbegin(), rig.ui.events.rend(), "read");
        const Events tail(lastRead.base(), rig.ui.events.end());
        EXPECT_EQ(tail, c.expected);
        EXPECT_EQ(rig.port.releases, 1);
    }
}

TEST(Reset, ARestartPulseThatFailsAfterTheDownloadSaysTheProgramWasLoaded) {
    ResetChoice reset;
    reset.line = ResetChoice::Line::kDtr;
    reset.after = ResetChoice::After::kReset;
    Rig rig(reset);
    // The reset before the sync byte goes through; the line is refused once blocks are sent.
    rig.port.onWrite = [&rig](const Bytes&) {
        rig.port.replies.push_back(kAcknowledgeByte);
        rig.port.modemLineError = EIO;
    };
    const TransferOutcome outcome = rig.Run();
    EXPECT_EQ(outcome.end, TransferEnd::kResetFailed);
    EXPECT_TRUE(outcome.restartFailed);
    EXPECT_EQ(rig.port.written.back().front(), kHeaderBlockType) << "the final header went out";
    const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
    EXPECT_EQ(messages.reason,
              "/dev/fake: cannot set DTR to restart the board (Input/output error); the program "
              "was loaded.");
    EXPECT_EQ(rig.ui.events.back(), "close");
    EXPECT_EQ(rig.port.releases, 1);
}

TEST(Reset, ChoiceParsesAndDescribes) {
    EXPECT_EQ(ResetChoice::ParseLine("DTR"), ResetChoice::Line::kDtr);
    EXPECT_EQ(ResetChoice::ParseLine("rts"), ResetChoice::Line::kRts);
    EXPECT_EQ(ResetChoice::ParseLine("none"), ResetChoice::Line::kNone);
    EXPECT_FALSE(ResetChoice::ParseLine("dsr"));
    EXPECT_EQ(ResetChoice::ParsePolarity("Clear"), ResetChoice::Polarity::kClear);
    EXPECT_FALSE(ResetChoice::ParsePolarity("high"));
    EXPECT_EQ(ResetChoice::ParseAfter("Leave"), ResetChoice::After::kLeave);
    EXPECT_EQ(ResetChoice::ParseAfter("reset"), ResetChoice::After::kReset);
    EXPECT_EQ(ResetChoice::ParseAfter("hangup"), ResetChoice::After::kHangUp);
    EXPECT_FALSE(ResetChoice::ParseAfter("run"));
    struct Ms {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    for (const Ms& c : {Ms{"100", 100u}, Ms{"1", 1u}, Ms{"10000", 10000u}, Ms{"0", std::nullopt},
                        Ms{"10001", std::nullopt}, Ms{"-5", std::nullopt}, Ms{"5ms", std::nullopt},
                        Ms{"", std::nullopt}}) {
        EXPECT_EQ(ResetChoice::ParseMilliseconds(c.text, ResetChoice::kMaxWidthMs), c.value)
            << c.text;
    }
    for (const Ms& c :
         {Ms{"5", 5000u}, Ms{"0.25", 250u}, Ms{"600", 600000u}, Ms{"0", std::nullopt},
          Ms{"600.5", std::nullopt}, Ms{"1e3", std::nullopt}, Ms{"x", std::nullopt}}) {
        EXPECT_EQ(ResetChoice::ParseTimeout(c.text), c.value) << c.text;
    }
    EXPECT_EQ(ResetChoice::TimeoutText(5000), "5");
    EXPECT_EQ(ResetChoice::TimeoutText(2500), "2.5");
    EXPECT_EQ(ResetChoice::TimeoutText(1), "0.001");
    ResetChoice both;
    both.line = ResetChoice::Line::kRts;
    both.widthMs = 50;
    both.polarity = ResetChoice::Polarity::kClear;
    both.command = "relay 1";
    EXPECT_EQ(both.Describe(), "rts pulse 50 ms (clear), then command 'relay 1'");
    EXPECT_EQ(ResetChoice().Describe(), "none");
}

}  // namespace
