// The transfer stopped on request: it ends before the next thing it would send, closes the port
// before it hides the bar, shows no box, and names the place in its reason: before a block none
// of whose copies went out, while one that went out unanswered, and whether the target holds
// part of the program.

#include <gtest/gtest.h>

#include <algorithm>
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
        std::size_t stopAfterWrites;       // the stop is requested once this many writes went out
        std::vector<std::size_t> ignored;  // writes (counted from 1) the target leaves unanswered
        const char* reason;
    };
    // Two runs: header 0000, data 0000-003F, header 0100, data 0100-013F, final header.
    const Case cases[] = {
        {"before the sync byte",
         0,
         {},
         "stopped on request before the sync byte; nothing was sent."},
        {"before the first data block",
         2,
         {},
         "stopped on request before the data block 0000-003F was sent; the target holds none of "
         "the program."},
        {"before a repetition of a data block",
         3,
         {3},
         "stopped on request while the data block 0000-003F was sent; the target may hold part "
         "of the program."},
        {"before a header after data",
         3,
         {},
         "stopped on request before the header 0100 was sent; the target holds part of the "
         "program."},
        {"before a repetition of that header",
         4,
         {4},
         "stopped on request while the header 0100 was sent; the target holds part of the "
         "program."},
        {"before the final header",
         5,
         {},
         "stopped on request before the final header was sent; the target holds part of the "
         "program."},
    };
    CHexImage image;
    image.m_memory[0] = 0x12;
    image.m_memory[0x100] = 0x34;
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    ASSERT_EQ(plan.Blocks().size(), 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        std::stop_source stop;
        port.onWrite = [&](const Bytes&) {
            if (std::find(c.ignored.begin(), c.ignored.end(), port.written.size()) ==
                c.ignored.end()) {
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
        // Nothing goes out after the stop.
        EXPECT_EQ(port.written.size(), c.stopAfterWrites);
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
