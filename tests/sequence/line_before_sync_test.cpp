// What waits on the line before the sync byte, and how a failing read ends a transfer: a board
// whose program talked is loaded at the first try, and a read that finds the device gone ends as
// a write that finds it gone, not as a silent board.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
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

const std::string kGreeting = "Hello from the Z417!\r\nType something; it comes back.\r\n";

void Queue(FakeSerialPort& port, const std::string& text) {
    port.replies.insert(port.replies.end(), text.begin(), text.end());
}

CDownloadPlan OneBytePlan() {
    CHexImage image;
    image.m_memory[0] = 0x12;
    return CDownloadPlan::Make(image, kSramDestination, kBlockSize);
}

TransferOutcome Download(FakeSerialPort& port, RecordingUserInterface& ui,
                         const CDownloadPlan& plan) {
    CTransfer transfer(port, ui);
    return transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
}

// A target that acknowledges every write.
void Acknowledge(FakeSerialPort& port) {
    port.onWrite = [&port](const Bytes&) { port.replies.push_back(kAcknowledgeByte); };
}

TEST(LineBeforeSync, WhatWaitsBeforeTheSyncByteNeverAnswersIt) {
    struct Case {
        const char* name;
        std::string waiting;   // in the receive queue when the port opens
        std::string meantime;  // arrives after the queue was emptied, before the sync byte
        TransferEnd end;
        std::size_t discarded;
    };
    const Case cases[] = {
        {"a quiet line", "", "", TransferEnd::kSuccess, 0},
        {"one byte waiting", "e", "", TransferEnd::kSuccess, 1},
        {"a program's greeting waiting", kGreeting, "", TransferEnd::kSuccess, kGreeting.size()},
        {"one byte arriving in the moment before the sync byte", kGreeting, "\n",
         TransferEnd::kSuccess, kGreeting.size()},
        // The one-byte read takes a single byte: a second that comes in that moment answers.
        {"two bytes arriving in that moment", "", "\r\n", TransferEnd::kWrongAcknowledge, 0},
    };
    const CDownloadPlan plan = OneBytePlan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        Queue(port, c.waiting);
        port.onDiscard = [&] { Queue(port, c.meantime); };
        Acknowledge(port);
        const TransferOutcome outcome = Download(port, ui, plan);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(port.discarded.size(), c.discarded);
        if (c.end == TransferEnd::kSuccess) {
            // Every block went out once: no reply was shifted by what the program said.
            EXPECT_EQ(outcome.blockTransmissions, static_cast<int>(plan.Blocks().size()));
        }
        // The queue is emptied once the line is set up, before the stray-byte read and the
        // sync byte.
        const std::vector<std::string> setUp(ui.events.begin() + 1, ui.events.begin() + 6);
        EXPECT_EQ(setUp,
                  (std::vector<std::string>{"open", "configure", "timeouts", "discard", "write"}));
        EXPECT_EQ(port.written.front(), Bytes{kSyncByte});
    }
}

// The look for other holders of the device may outlast the stray-byte read on a busy machine;
// what the board's program says while it is awaited never answers the sync byte.
TEST(LineBeforeSync, WhatComesWhileTheHolderLookIsAwaitedNeverAnswersTheSyncByte) {
    const CDownloadPlan plan = OneBytePlan();
    RecordingUserInterface ui;
    FakeSerialPort port{&ui.events};
    port.recordSoleUse = true;
    port.recordReads = true;
    port.soleUseKnown = false;
    port.onSoleUseWait = [&] { Queue(port, kGreeting); };
    Acknowledge(port);
    const TransferOutcome outcome = Download(port, ui, plan);
    EXPECT_EQ(outcome.end, TransferEnd::kSuccess);
    EXPECT_EQ(outcome.blockTransmissions, static_cast<int>(plan.Blocks().size()));
    EXPECT_EQ(std::string(port.discarded.begin(), port.discarded.end()), kGreeting);
    const std::vector<std::string> setUp(ui.events.begin() + 1, ui.events.begin() + 8);
    EXPECT_EQ(setUp, (std::vector<std::string>{"open", "configure", "timeouts", "read", "sole use",
                                               "discard", "write"}));
}

TEST(LineBeforeSync, FiveDownloadsInARowToABoardWhoseProgramTalks) {
    const CDownloadPlan plan = OneBytePlan();
    RecordingUserInterface ui;
    FakeSerialPort port{&ui.events};
    // After each completed dialogue the board runs the program, which greets on the line while
    // nobody listens.
    port.onWrite = [&](const Bytes& bytes) {
        port.replies.push_back(kAcknowledgeByte);
        if (bytes == plan.Blocks().back().bytes) {
            Queue(port, kGreeting);
        }
    };
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        port.written.clear();
        const TransferOutcome outcome = Download(port, ui, plan);
        ASSERT_EQ(outcome.end, TransferEnd::kSuccess);
        EXPECT_EQ(port.written.size(), 1 + plan.Blocks().size());
    }
    EXPECT_TRUE(ui.boxes.empty());
}

// A failing read: the device gone ends as a write that finds it gone, a garbled answer as a
// wrong one, and only silence as no answer.
TEST(LineBeforeSync, AFailedReadIsToldFromATimeOut) {
    struct Case {
        const char* name;
        int readError;    // errno of the sync byte's answer; 0: it times out
        bool writeFails;  // the sync byte's write fails with EIO instead
        TransferEnd end;
        const char* reason;  // empty: as the write that finds the device gone
    };
    const Case cases[] = {
        {"the write finds the device gone", 0, true, TransferEnd::kSyncWriteFailed, ""},
        {"the read finds it gone (EIO)", EIO, false, TransferEnd::kSyncWriteFailed, ""},
        {"the read finds it gone (ENXIO)", ENXIO, false, TransferEnd::kSyncWriteFailed,
         "/dev/fake: No such device or address."},
        {"the read finds it gone (ENODEV)", ENODEV, false, TransferEnd::kSyncWriteFailed,
         "/dev/fake: No such device."},
        {"a line error stopped the read", EPROTO, false, TransferEnd::kWrongAcknowledge,
         "the target's answer arrived garbled (a framing, parity or overrun error on /dev/fake); "
         "a baud rate other than the target's often gives this."},
        {"nothing came", 0, false, TransferEnd::kNoAnswer,
         "no reply to the sync byte on /dev/fake within 100 ms."},
    };
    std::optional<OutcomeMessages> writeGone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        port.failWriteByte = c.writeFails;
        port.readError = c.readError;
        const TransferOutcome outcome = Download(port, ui, OneBytePlan());
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(port.written, std::vector<Bytes>{{kSyncByte}});
        EXPECT_EQ(port.releases, 1);
        const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
        if (c.writeFails) {
            writeGone = messages;
            EXPECT_EQ(messages.reason, "/dev/fake: Input/output error.");
        } else if (*c.reason == '\0') {
            ASSERT_TRUE(writeGone);
            ASSERT_TRUE(messages.box);
            EXPECT_EQ(messages.box->text, writeGone->box->text);
            EXPECT_EQ(messages.reason, writeGone->reason);
        } else {
            EXPECT_EQ(messages.reason, c.reason);
        }
    }
}

TEST(LineBeforeSync, ABlockWhoseAnswerFindsTheDeviceGoneIsNotSentAgain) {
    const struct {
        const char* name;
        int readError;
        int transmissions;
    } cases[] = {
        {"device gone", EIO, 1},
        {"silence", 0, kTransmissionLimit},
        {"line error", EPROTO, kTransmissionLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        // The sync byte is answered; from then on every read fails.
        port.onWrite = [&](const Bytes& bytes) {
            if (bytes.size() == 1) {
                port.replies.push_back(kAcknowledgeByte);
                port.readError = c.readError;
            }
        };
        const TransferOutcome outcome = Download(port, ui, OneBytePlan());
        EXPECT_EQ(outcome.end, TransferEnd::kBlockFailed);
        EXPECT_EQ(outcome.transmissions, c.transmissions);
        const std::string reason =
            COutcomeTable::Describe(outcome, FakePortProblemWording()).reason;
        EXPECT_EQ(reason.find("the device went away") != std::string::npos, c.readError == EIO)
            << reason;
    }
}

}  // namespace
