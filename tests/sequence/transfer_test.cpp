// The transfer stopped on request: it ends before the next thing it would send, closes the port
// before it hides the bar, shows no box, and names the place in its reason.

#include <gtest/gtest.h>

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

TEST(TransferStop, StopEndsBeforeTheNextTransmissionAndClosesBeforeHiding) {
    struct Case {
        const char* name;
        std::size_t stopAfterWrites;  // the stop is requested once this many writes went out
        int unansweredData;           // transmissions of the data block the target ignores
        std::size_t written;          // writes that reach the port in all
        const char* reason;
    };
    const Case cases[] = {
        {"before the sync byte", 0, 0, 0,
         "stopped on request before the sync byte; nothing was sent."},
        {"before the data block", 2, 0, 2,
         "stopped on request while the data block 0000-003F was sent; the target holds part of "
         "the program."},
        {"before a repetition", 3, 5, 3,
         "stopped on request while the data block 0000-003F was sent; the target holds part of "
         "the program."},
    };
    CHexImage image;
    image.m_memory[0] = 0x12;
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        std::stop_source stop;
        int ignored = c.unansweredData;
        port.onWrite = [&](const Bytes& bytes) {
            if (bytes.size() == 67 && ignored > 0) {
                --ignored;
            } else {
                port.replies.push_back(kAcknowledgeByte);
            }
            if (port.written.size() >= c.stopAfterWrites) {
                stop.request_stop();
            }
        };
        if (c.stopAfterWrites == 0) {
            stop.request_stop();
        }
        CTransfer transfer(port, ui);
        transfer.SetStopToken(stop.get_token());
        const TransferOutcome outcome =
            transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
        const bool notified = !ui.failed.empty();
        EXPECT_EQ(outcome.end, TransferEnd::kInterrupted);
        EXPECT_EQ(port.written.size(), c.written);
        EXPECT_FALSE(notified) << "no failure box for a stop";
        EXPECT_TRUE(ui.boxes.empty());
        // The port, with its settings and lock, is put back before the bar goes.
        const std::vector<std::string> tail(ui.events.end() - 2, ui.events.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"close", "hide"}));
        EXPECT_EQ(port.releases, 1);
        EXPECT_STREQ(COutcomeTable::Name(outcome.end), "interrupted");
        const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
        EXPECT_FALSE(messages.box);
        EXPECT_EQ(messages.reason, c.reason);
    }
}

TEST(TransferStop, EveryTransmissionIsCountedAndAStopAfterTheLastBlockIsASuccess) {
    CHexImage image;
    image.m_memory[0] = 0x12;
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    RecordingUserInterface ui;
    FakeSerialPort port{&ui.events};
    std::stop_source stop;
    bool ignoredOnce = false;
    port.onWrite = [&](const Bytes& bytes) {
        if (bytes.size() == 67 && !ignoredOnce) {
            ignoredOnce = true;
            return;
        }
        port.replies.push_back(kAcknowledgeByte);
        if (bytes == plan.Blocks().back().bytes) {
            stop.request_stop();  // the final header is answered: nothing is left to stop
        }
    };
    CTransfer transfer(port, ui);
    transfer.SetStopToken(stop.get_token());
    const TransferOutcome outcome = transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
    EXPECT_EQ(outcome.end, TransferEnd::kSuccess);
    // Header, the data block twice, the final header.
    EXPECT_EQ(outcome.blockTransmissions, 4);
}

}  // namespace
