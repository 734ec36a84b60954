// Replies that do not answer the transmission the transfer waits for: a late reply to an earlier
// copy of a repeated block is taken before the next block goes out, and a byte that answers no
// transmission at all stops the download instead of being taken as the next block's reply.
// (Otherwise every reply after it is taken as the one before's, up to a final header taken as
// accepted on an earlier block's answer.)

#include <gtest/gtest.h>

#include <functional>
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

TEST(ReplyOrder, LateRepliesAreTakenAndUnaskedOnesStopTheDownload) {
    CHexImage image;
    image.m_memory[0] = 0x12;
    const CDownloadPlan plan = CDownloadPlan::Make(image, kSramDestination, kBlockSize);
    const Bytes header = plan.Blocks()[0].bytes;
    const Bytes data = plan.Blocks()[1].bytes;
    const Bytes final = plan.Blocks()[2].bytes;
    const Bytes sync = {kSyncByte};

    struct Case {
        const char* name;
        // The target's answers to the nth write (0: the sync byte); none for silence.
        std::function<Bytes(std::size_t write, const Bytes& bytes)> answer;
        TransferEnd end;
        std::vector<Bytes> written;
        const char* reason;  // part of the reason line; empty for success
    };
    const Case cases[] = {
        {"the sync byte answered twice",
         [](std::size_t write, const Bytes&) {
             return write == 0 ? Bytes{kAcknowledgeByte, kAcknowledgeByte}
                               : Bytes{kAcknowledgeByte};
         },
         TransferEnd::kWrongAcknowledge,
         {sync},
         "answered the sync byte with 55 and then 55, one byte more than its loader sends"},
        {"a byte after the header's answer",
         [](std::size_t write, const Bytes&) {
             return write == 1 ? Bytes{kAcknowledgeByte, 0x42} : Bytes{kAcknowledgeByte};
         },
         TransferEnd::kBlockFailed,
         {sync, header},
         "a byte (42) came before the data block 0000-003F was sent"},
        {"the header's first answer late",
         // The first copy's answer comes while the second copy waits, the second's after it.
         [](std::size_t write, const Bytes&) {
             if (write == 1) {
                 return Bytes{};
             }
             return write == 2 ? Bytes{kAcknowledgeByte, kAcknowledgeByte}
                               : Bytes{kAcknowledgeByte};
         },
         TransferEnd::kSuccess,
         {sync, header, header, data, final},
         ""},
        {"a late answer that refuses a copy",
         // One of the two copies was refused: the block goes once more.
         [](std::size_t write, const Bytes&) {
             if (write == 1) {
                 return Bytes{};
             }
             return write == 2 ? Bytes{kAcknowledgeByte, 0x00} : Bytes{kAcknowledgeByte};
         },
         TransferEnd::kSuccess,
         {sync, header, header, header, data, final},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUserInterface ui;
        FakeSerialPort port{&ui.events};
        // What the target sent is on the line at once: a byte nobody read is found waiting.
        port.repliesArrived = true;
        port.onWrite = [&](const Bytes& bytes) {
            for (const std::uint8_t reply : c.answer(port.written.size() - 1, bytes)) {
                port.replies.push_back(reply);
            }
        };
        CTransfer transfer(port, ui);
        const TransferOutcome outcome =
            transfer.Run("COM1", 9600, [&] { return std::optional(plan); });
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(port.written, c.written);
        const OutcomeMessages messages = COutcomeTable::Describe(outcome, FakePortProblemWording());
        if (c.end == TransferEnd::kSuccess) {
            EXPECT_TRUE(port.replies.empty()) << "every reply was taken";
        } else {
            EXPECT_NE(messages.reason.find(c.reason), std::string::npos) << messages.reason;
            EXPECT_EQ(port.releases, 1);
        }
    }
}

}  // namespace
